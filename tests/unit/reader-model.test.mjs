// SPDX-License-Identifier: MIT
// What the page's reader says of a run, and keeps to read back.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ReaderModel } from "../../web/reader/reader-model.js";

// Each case: steps ("out", text), ("echo", text), ("erase", count) and
// ("rest") for a wait or an end, and the lines said, in order.
const CASES = [
    // A line is said once it is whole, as often as it is written.
    ["whole lines", [["out", "a\nb\na\n"]], ["a", "b", "a"]],
    // A line written in pieces is said once, whole.
    ["a line in pieces", [["out", "Vo"], ["out", "ce\n"]], ["Voce"]],
    // A prompt with no line end is said when the program waits, and the
    // rest of its line only later, not the prompt again.
    ["a prompt that waits", [["out", "valor: "], ["rest"], ["out", "x\n"]], ["valor:", "x"]],
    // Nothing is said twice at a wait, and a blank line is not said.
    ["rest once, blanks never", [["out", "\n  \nz"], ["rest"], ["rest"]], ["z"]],
    // The echo is not said: the screen reader says the keys itself. An
    // echoed line end says what of the output's line was not said yet.
    ["echo", [["out", "n: "], ["echo", "12"], ["erase", 1], ["echo", "\n"], ["out", "ok\n"]], ["n:", "ok"]],
    // A control character is said as the terminal shows it.
    ["control characters", [["out", "a\x07b\n"]], ["a^Gb"]],
];

for (const [name, steps, said] of CASES) {
    test(`reader: ${name}`, () => {
        const model = new ReaderModel();
        const heard = [];
        for (const [kind, value] of steps) {
            if (kind === "out")
                heard.push(...model.output(value));
            else if (kind === "echo")
                heard.push(...model.echo(value));
            else if (kind === "erase")
                model.erase(value);
            else
                heard.push(...model.rest());
        }
        assert.deepEqual(heard, said);
    });
}

// The copy to read back is the screen: output and echo, erases applied.
test("reader: the copy holds the echo with the output", () => {
    const model = new ReaderModel();
    model.output("n: ");
    model.echo("125");
    model.erase(1);
    model.echo("\n");
    model.output("ok\n");
    assert.deepEqual(model.copy(), { lines: ["n: 12", "ok"], current: "" });
});
