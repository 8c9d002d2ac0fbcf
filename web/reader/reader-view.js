// SPDX-License-Identifier: MIT
// The reader's view: the page's one live region for a run's output
// (role="log", polite), and the session as text, line by line, for
// reading back. Both take the lines as textContent, so no output is ever
// read as markup. The terminal's own rows are kept out of the tree by
// xterm.js (aria-hidden): this copy is the one that screen readers read.

import { element } from "../element.js";

// The live region is emptied once it has been quiet this long, so that a
// reading of the page from the top meets each line once, in the copy;
// what it held was said long before.
const QUIET_BEFORE_EMPTYING = 3000; // ms

export class ReaderView {
    constructor() {
        this.log = document.getElementById("live-output");
        this.copyElement = document.getElementById("session-lines");
        this.emptying = 0;
        this.clear();
    }

    // A fresh run: nothing said yet, nothing to read back.
    clear() {
        clearTimeout(this.emptying);
        this.log.replaceChildren();
        this.copyElement.replaceChildren();
        this.copiedLines = 0;
        this.currentLine = null;
    }

    // Says each line, in order, once.
    say(lines) {
        if (lines.length === 0)
            return;
        this.log.append(...lines.map((line) => element("p", "live-line", line)));
        clearTimeout(this.emptying);
        this.emptying = setTimeout(() => this.log.replaceChildren(), QUIET_BEFORE_EMPTYING);
    }

    // The copy: lines finished stay as they are; only new ones and the
    // one being written change.
    showCopy({ lines, current }) {
        if (this.currentLine === null)
            this.currentLine = this.addLine();
        while (this.copiedLines < lines.length) {
            this.currentLine.textContent = lines[this.copiedLines++];
            this.currentLine = this.addLine();
        }
        if (this.currentLine.textContent !== current)
            this.currentLine.textContent = current;
    }

    addLine() {
        const line = element("div", "session-line");
        this.copyElement.append(line);
        return line;
    }
}
