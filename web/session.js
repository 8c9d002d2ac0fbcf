// SPDX-License-Identifier: MIT
// The session as text: what a Linux terminal shows of one run, stdout and
// stderr in the order written and the keys as echoed, with "\n" line ends,
// and nothing else. It is what a learner hands in.

const TAB_STOP = 8;

// A control character the program writes is shown, never obeyed, the
// way `cat -v` shows it: ^X for C0 and DEL, and U+FFFD for C1. So no
// escape sequence of the program's can reach the terminal.
export function visible(text) {
    return text.replace(/[\x00-\x08\x0b-\x1f\x7f\x80-\x9f]/g, (control) => {
        const code = control.charCodeAt(0);
        if (code === 0x7f)
            return "^?";
        if (code >= 0x80)
            return "\ufffd";
        return "^" + String.fromCharCode(code + 0x40);
    });
}

// A line as a terminal keeps it, with no blanks at its end.
export function withoutTrailingBlanks(line) {
    return line.replace(/[ \t]+$/, "");
}

export class Session {
    constructor() {
        this.clear();
    }

    clear() {
        this.lines = []; // finished lines
        this.current = []; // characters of the line the cursor is on
    }

    // Adds text to the screen; "\n" ends a line.
    write(text) {
        for (const character of text) {
            if (character === "\n") {
                this.lines.push(this.current.join(""));
                this.current = [];
            } else {
                this.current.push(character);
            }
        }
    }

    // Takes the last `count` characters off the cursor's line, as the
    // echo of an erase does; returns how many columns they took.
    erase(count) {
        const before = this.columns(this.current);
        this.current.length = Math.max(0, this.current.length - count);
        return before - this.columns(this.current);
    }

    columns(characters) {
        let column = 0;
        for (const character of characters)
            column = character === "\t" ? (Math.floor(column / TAB_STOP) + 1) * TAB_STOP : column + 1;
        return column;
    }

    // The screen as text. A terminal keeps no trailing blanks: a line
    // ends where its last visible character does.
    text() {
        return [...this.lines, this.current.join("")].map(withoutTrailingBlanks).join("\n");
    }
}
