// SPDX-License-Identifier: MIT
// The session's text: what a Linux terminal shows of a run.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Session, visible } from "../../web/session.js";

// Each case: writes ("w", text) and erases ("e", count), and the text.
const CASES = [
    ["lines as written", [["w", "a\nb\n"], ["w", "c"]], "a\nb\nc"],
    // A terminal keeps no trailing blanks.
    ["trailing blanks", [["w", "a  \t\nb "]], "a\nb"],
    ["an erase takes characters back", [["w", "12"], ["e", 1], ["w", "3"]], "13"],
    ["an erase stops at the line's start", [["w", "x\n1"], ["e", 5]], "x\n"],
];

for (const [name, steps, text] of CASES) {
    test(`session: ${name}`, () => {
        const session = new Session();
        for (const [kind, value] of steps) {
            if (kind === "w")
                session.write(value);
            else
                session.erase(value);
        }
        assert.equal(session.text(), text);
    });
}

test("session: an erased tab gives back the columns it took", () => {
    const session = new Session();
    session.write("ab\t");
    assert.equal(session.erase(1), 6);
});

test("session: a fresh run starts from nothing", () => {
    const session = new Session();
    session.write("old\nrun");
    session.clear();
    session.write("new");
    assert.equal(session.text(), "new");
});

// Control characters that a program writes are shown, never obeyed: ^X for
// C0 and DEL, U+FFFD for C1; line ends and tabs stay.
const CONTROLS = [
    ["\x1b]0;x\x07", "^[]0;x^G"],
    ["\x9b2J", "\ufffd2J"],
    ["\x7f", "^?"],
    ["\x00\r", "^@^M"],
    ["a\tb\n", "a\tb\n"],
    ["ção", "ção"],
];

for (const [written, shown] of CONTROLS) {
    test(`session: ${JSON.stringify(written)} is shown as ${JSON.stringify(shown)}`, () => {
        assert.equal(visible(written), shown);
    });
}
