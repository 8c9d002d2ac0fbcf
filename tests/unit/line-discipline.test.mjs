// SPDX-License-Identifier: MIT
// The terminal's line discipline against what Linux's canonical mode does
// with the same keys: what is echoed, and what each read(2) returns.
import assert from "node:assert/strict";
import { test } from "node:test";
import { LineDiscipline } from "../../web/line-discipline.js";

// A screen that keeps the echo as text, erases taking characters back.
function typedInto(keys, { reads = 8, room = 4096 } = {}) {
    let echo = "";
    let interrupted = false;
    const screen = {
        echo: (text) => (echo += text),
        erase: (count) => (echo = [...echo].slice(0, -count).join("")),
    };
    const discipline = new LineDiscipline({ screen, onInterrupt: () => (interrupted = true), onChange: () => {} });
    for (const piece of keys)
        discipline.receive(piece);
    const decoder = new TextDecoder();
    const got = [];
    for (let i = 0; i < reads && discipline.hasPendingInput(); i++)
        discipline.read(room).then((bytes) => got.push(decoder.decode(bytes)));
    return { echo, got, interrupted, discipline };
}

// Each case: the keys as the terminal sends them, in pieces; the echo; the
// reads, one string each ("" is an end of input).
const CASES = [
    // Enter hands the line over with its line end; so does a line feed.
    ["enter", ["12\r"], "12\n", ["12\n"]],
    ["line feed", ["7\n"], "7\n", ["7\n"]],
    // Backspace takes back one character, and nothing on an empty line.
    ["backspace", ["12\x7f3\r"], "13\n", ["13\n"]],
    ["backspace on an empty line", ["\x7f\x7f4\r"], "4\n", ["4\n"]],
    ["control-h", ["12\b\r"], "1\n", ["1\n"]],
    // Ctrl-U clears the line; Ctrl-W the last word and the blanks after it.
    ["kill", ["999\x157\r"], "7\n", ["7\n"]],
    ["word erase", ["1 2  \x17\x173\r"], "3\n", ["3\n"]],
    // Ctrl-D in mid-line hands over what was typed, with no line end; on an
    // empty line it is the end of input.
    ["ctrl-d in mid-line", ["12\x04"], "12", ["12"]],
    ["ctrl-d on an empty line", ["\x04"], "", [""]],
    ["ctrl-d twice", ["12\x04\x04"], "12", ["12", ""]],
    // A paste is many keys at once, and each line is read apart.
    ["paste", ["1 2\r3\r"], "1 2\n3\n", ["1 2\n", "3\n"]],
    ["keys in pieces", ["1", "2", "\r"], "12\n", ["12\n"]],
    // Arrow keys and other escape sequences edit nothing.
    ["arrow keys", ["1\x1b[D\x1b[A\x1bOP2\r"], "12\n", ["12\n"]],
    // Control characters other than the editing keys are not taken in.
    ["other controls", ["1\x01\x1a2\r"], "12\n", ["12\n"]],
    // A tab and letters beyond ASCII are taken as typed.
    ["tab and accents", ["a\tç€\r"], "a\tç€\n", ["a\tç€\n"]],
];

for (const [name, keys, echo, reads] of CASES) {
    test(`line discipline: ${name}`, async () => {
        const result = typedInto(keys);
        await null;
        assert.equal(result.echo, echo);
        assert.deepEqual(result.got, reads);
    });
}

test("line discipline: a read takes no more than its room, the rest stays for the next", async () => {
    const result = typedInto(["12345\r"], { room: 2 });
    await null;
    assert.deepEqual(result.got, ["12", "34", "5\n"]);
});

test("line discipline: a line holds at most 4095 bytes, as on Linux", async () => {
    const result = typedInto(["9".repeat(5000) + "\r"]);
    await null;
    assert.deepEqual(result.got, ["9".repeat(4095) + "\n"]);
    // A character of several bytes that would go past the limit is dropped whole.
    const wide = typedInto(["9".repeat(4093) + "€\r"]);
    await null;
    assert.deepEqual(wide.got, ["9".repeat(4093) + "\n"]);
});

test("line discipline: Ctrl-C drops what was typed and not yet read", async () => {
    const result = typedInto(["1\r23\x03"]);
    await null;
    assert.equal(result.interrupted, true);
    assert.equal(result.echo, "1\n23^C");
    assert.deepEqual(result.got, []);
});

test("line discipline: a read waits until a line is handed over", async () => {
    const { discipline } = typedInto([]);
    let got = null;
    discipline.read(10).then((bytes) => (got = new TextDecoder().decode(bytes)));
    await null;
    assert.equal(got, null);
    assert.equal(discipline.isReading(), true);
    discipline.receive("5\r");
    await null;
    assert.equal(got, "5\n");
    assert.equal(discipline.isReading(), false);
});

// The line being typed, which the page mirrors for screen readers, is the
// echo's last line: edits and arrows as the screen shows them.
test("line discipline: the line typed is the echo's last line", () => {
    for (const [keys, line] of [["12\x7f3", "13"], ["1\r45", "45"], ["99\x15", ""], ["ab\x1b[D\x1b[Hc", "abc"], ["1 2\x17", "1 "]]) {
        const { echo, discipline } = typedInto([keys], { reads: 0 });
        assert.equal(discipline.typed(), line, JSON.stringify(keys));
        assert.equal(echo.split("\n").pop(), line, JSON.stringify(keys));
    }
});
