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
        this.burst = undefined;
        this.log.replaceChildren();
        this.copyElement.replaceChildren();
        this.copiedLines = 0;
        this.currentLine = null;
    }

    // Says each line, in order, once. The lines of one burst of output
    // (all that a program writes before it waits, or ends, with the status
    // line after it) go in as one entry, a line each: Orca says entries
    // that come close together in an order of its own. A burst ends with
    // the task: the program's writes, its end and the status line all come
    // in the microtasks of one task.
    say(lines) {
        if (lines.length === 0)
            return;
        if (this.burst === undefined) {
            this.burst = [];
            setTimeout(() => this.sayBurst(), 0);
        }
        this.burst.push(...lines);
    }

    sayBurst() {
        const lines = this.burst;
        if (lines === undefined) // a fresh run came first
            return;
        this.burst = undefined;
        this.log.append(element("p", "live-lines", lines.join("\n")));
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
