// SPDX-License-Identifier: MIT
// The terminal's line discipline: what Linux does between the keyboard and a
// program that reads a terminal in canonical mode (stty's defaults: icanon,
// echo, echoe, echok, echoke, echoctl, isig, icrnl). Keys are edited into a
// line, which the program gets only at Enter or Ctrl-D; every key is echoed
// as it arrives, whether or not the program is reading yet.

// The keys, as a terminal sends them; the rest of the page names them from
// here.
export const ENTER = "\r";
export const LINE_FEED = "\n";
export const ERASE = "\x7f"; // Backspace
const CONTROL_H = "\b"; // also Backspace, on some keyboards
export const KILL = "\x15"; // Ctrl-U
export const WORD_ERASE = "\x17"; // Ctrl-W
export const END = "\x04"; // Ctrl-D
export const INTERRUPT = "\x03"; // Ctrl-C
export const INTERRUPT_ECHO = "^C"; // how Ctrl-C is echoed (echoctl)
const ESCAPE = "\x1b";

// Linux's limit for one line in canonical mode: 4096 bytes with its
// line end. Keys past it are dropped, so a line takes bounded memory.
const MAX_LINE_BYTES = 4095;

const encoder = new TextEncoder();

// Arrow and function keys arrive as escape sequences: ESC, then [ or O,
// then parameters, then a final letter or ~. They edit nothing here.
const ESCAPE_SEQUENCE = /^\x1b(?:\[[0-?]*[ -/]*[@-~]|O.|.)?/s;

function isPrintable(character) {
    const code = character.codePointAt(0);
    return (code >= 0x20 && code < 0x7f) || code >= 0xa0 || character === "\t";
}

export class LineDiscipline {
    // screen: { echo(text), erase(count) }, where the keys show;
    // onInterrupt(): Ctrl-C was typed;
    // onChange(): the pending input or the waiting reader changed.
    constructor({ screen, onInterrupt, onChange }) {
        this.screen = screen;
        this.onInterrupt = onInterrupt;
        this.onChange = onChange;
        this.line = []; // characters of the line being typed
        this.lineBytes = 0; // its length in UTF-8
        this.ready = []; // byte arrays handed over, each read apart; empty: end of input
        this.reader = null; // { room, resolve } of a read that waits
    }

    // Takes keys as the terminal sends them: typed one at a time, or
    // pasted many at once; both mean the same.
    receive(data) {
        let rest = data;
        while (rest.length > 0) {
            if (rest[0] === ESCAPE) {
                rest = rest.slice(rest.match(ESCAPE_SEQUENCE)[0].length);
                continue;
            }
            const character = String.fromCodePoint(rest.codePointAt(0));
            rest = rest.slice(character.length);
            this.key(character);
        }
        this.deliver();
    }

    key(character) {
        switch (character) {
            case ENTER:
            case LINE_FEED:
                this.line.push(LINE_FEED);
                this.screen.echo(LINE_FEED);
                this.handOver();
                break;
            case END:
                // On an empty line, the end of input: the read returns
                // nothing. In mid-line, the line so far, with no line end.
                this.handOver();
                break;
            case ERASE:
            case CONTROL_H:
                this.erase(1);
                break;
            case KILL:
                this.erase(this.line.length);
                break;
            case WORD_ERASE: {
                let count = 0;
                while (count < this.line.length && /\s/.test(this.line[this.line.length - 1 - count]))
                    count++;
                while (count < this.line.length && !/\s/.test(this.line[this.line.length - 1 - count]))
                    count++;
                this.erase(count);
                break;
            }
            case INTERRUPT:
                // The signal flushes whatever was typed and not yet read.
                this.line = [];
                this.lineBytes = 0;
                this.ready = [];
                this.screen.echo(INTERRUPT_ECHO);
                this.onInterrupt();
                break;
            default: {
                const bytes = encoder.encode(character).length;
                if (isPrintable(character) && this.lineBytes + bytes <= MAX_LINE_BYTES) {
                    this.line.push(character);
                    this.lineBytes += bytes;
                    this.screen.echo(character);
                }
            }
        }
    }

    erase(count) {
        if (count <= 0 || this.line.length === 0)
            return;
        for (const character of this.line.splice(this.line.length - count))
            this.lineBytes -= encoder.encode(character).length;
        this.screen.erase(count);
    }

    handOver() {
        this.ready.push(encoder.encode(this.line.join("")));
        this.line = [];
        this.lineBytes = 0;
    }

    // The line being typed, as its echo shows it.
    typed() {
        return this.line.join("");
    }

    // Whether typed input waits to be read: a line, or an end of input.
    hasPendingInput() {
        return this.ready.length > 0;
    }

    // Whether the program is blocked, reading.
    isReading() {
        return this.reader !== null;
    }

    // One read(2) of at most `room` bytes: resolves with part or all of
    // the first line handed over, never more than one line, and with no
    // bytes for an end of input. Waits while there is none.
    read(room) {
        return new Promise((resolve) => {
            this.reader = { room, resolve };
            this.deliver();
        });
    }

    deliver() {
        if (this.reader !== null && this.ready.length > 0) {
            const { room, resolve } = this.reader;
            const line = this.ready[0];
            const taken = line.subarray(0, Math.min(room, line.length));
            if (taken.length === line.length)
                this.ready.shift();
            else
                this.ready[0] = line.subarray(taken.length);
            this.reader = null;
            resolve(taken);
        }
        this.onChange();
    }
}
