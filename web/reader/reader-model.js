// SPDX-License-Identifier: MIT
// What a screen reader is to hear of a run, and what it can read back.
// Heard: each line that the program writes, once, as soon as it is whole;
// a part of a line (a prompt with no line end) once the program waits for
// input or ends, and only the rest of that line if it goes on later.
// Read back: the session as the terminal shows it, the typed keys' echo
// with the output (session.js), line by line.

import { Session, visible, withoutTrailingBlanks } from "../session.js";

const LINE_END = "\n";

// Whether a line has anything to say: a blank line has not.
function sayable(line) {
    return line.trim() !== "";
}

export class ReaderModel {
    constructor() {
        this.session = new Session();
        this.clear();
    }

    clear() {
        this.session.clear();
        this.unsaid = ""; // the start of a line written, not yet heard
    }

    // The output's lines to be heard now, in order.
    output(text) {
        const shown = visible(text);
        this.session.write(shown);
        const lines = (this.unsaid + shown).split(LINE_END);
        this.unsaid = lines.pop();
        return lines.map(withoutTrailingBlanks).filter(sayable);
    }

    // The part of a line not heard yet, now that nothing more comes for a
    // while (the program waits, or has ended); [] for none.
    rest() {
        const line = withoutTrailingBlanks(this.unsaid);
        this.unsaid = "";
        return sayable(line) ? [line] : [];
    }

    // The typed keys' echo and its erase show in the copy, and are not
    // heard: the screen reader says the keys itself, from the input they
    // go to. An echoed line end ends the line of output it is on: what of
    // that line was not heard yet is heard now.
    echo(text) {
        this.session.write(text);
        return text.includes(LINE_END) ? this.rest() : [];
    }

    erase(count) {
        this.session.erase(count);
    }

    // The copy: { lines, current }, the finished lines and the one being
    // written.
    copy() {
        return { lines: this.session.lines, current: this.session.current.join("") };
    }
}
