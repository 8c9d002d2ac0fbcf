// SPDX-License-Identifier: MIT
// The check of a handed-in session, against a stand-in program through the
// page's own line discipline: genuine sessions, made by a run as the page
// makes them, verify whatever keys the transcript hides; altered ones are
// caught at their line; a file that is no session gets no verdict.
import assert from "node:assert/strict";
import { test } from "node:test";

import { checkSession, checkSessionFile, identifyProgram, replayKeys } from "../../web/review/session-check.js";
import { sessionSteps } from "../../web/review/session-steps.js";
import { fakelist, fakestat, runner } from "./fake-program.mjs";

const PROGRAMS = [fakestat, fakelist];

// A genuine session: the page's screen after these hand-overs.
async function session(keys, program = "fakestat") {
    return (await replayKeys(program, keys, runner)).screen;
}

const GENUINE = [
    // The plain path, one value a line.
    ["values", ["1\n", "2\n"]],
    // Two values on one line: the program waits only once.
    ["one line", ["3 4\n"]],
    // A refused word on stderr, and the value asked for again.
    ["refused", ["dois\n", "5\n", "6\n"]],
    // An empty line is no value: the program goes on waiting.
    ["empty line", ["\n", "7\n", "8\n"]],
    // Ctrl-D on an empty line: the end of the input before the second value.
    ["end of input", ["1\n", "\x04"]],
    ["end at once", ["\x04"]],
    // Ctrl-D in mid-line, the number going on in the next line.
    ["mid-line, digits go on", ["12\x04", "3\n", "4\n"]],
    // Ctrl-D in mid-line after a whole value: the answer on the same line.
    ["mid-line, answer follows", ["1 \x04", "2\n"]],
    ["mid-line after two", ["1 2 \x04"]],
    // Ctrl-D twice: the piece, then the end of the input.
    ["mid-line, then the end", ["12\x04", "\x04"]],
    // Ctrl-C, with a line being typed and with none.
    ["interrupt", ["1\n", "23\x03"]],
    ["interrupt at once", ["\x03"]],
    // A paste: its lines show before the answers, one left over.
    ["paste", ["1\n2\n9\n"]],
    ["paste at the second wait", ["1\n", "2\n9\n"]],
];

for (const [name, keys] of GENUINE) {
    test(`a genuine session verifies: ${name}`, async () => {
        const text = await session(keys);
        const result = await checkSession(text, fakestat, runner);
        assert.equal(result.verdict, "confere", JSON.stringify({ text, result: { ...result, log: undefined } }));
        assert.equal(result.screen, text);
    });
}

test("a program that reads nothing verifies", async () => {
    const text = await session([], "fakelist");
    assert.equal((await checkSession(text, fakelist, runner)).verdict, "confere");
});

// Copies of `lines` with one replaced, and with some taken out or put in.
function replaced(lines, index, text) {
    return lines.map((line, at) => (at === index ? text : line));
}

function spliced(lines, start, count, ...added) {
    const copy = [...lines];
    copy.splice(start, count, ...added);
    return copy;
}

const BASE = ["1\n", "dois\n", "2\n"];
// Lines of BASE's session:
// 1 Digite um valor / 2 1 / 3 Voce digitou: 1 / 4 Digite um valor / 5 dois /
// 6 fakestat: valor invalido / 7 Digite um valor / 8 2 / 9 Voce digitou: 2 /
// 10 Soma = 3 / 11 (the cursor's line)
const ALTERATIONS = [
    // A digit changed in a result.
    ["result digit", (lines) => replaced(lines, 9, "Soma = 4"), 10, "Soma = 4", "Soma = 3"],
    // A result line removed.
    ["result removed", (lines) => spliced(lines, 9, 1), 10, "", "Soma = 3"],
    // An echo line added.
    ["extra echo", (lines) => spliced(lines, 3, 0, "Voce digitou: 1"), 4, "Voce digitou: 1", "Digite um valor"],
    // A typed value changed while its echo stays.
    ["typed value", (lines) => replaced(lines, 7, "7"), 9, "Voce digitou: 2", "Voce digitou: 7"],
    // An error line taken out.
    ["refusal removed", (lines) => spliced(lines, 5, 1), 6, "Digite um valor", "fakestat: valor invalido"],
    // Cut short in mid-output, and cut where the program waits.
    ["cut in the output", (lines) => [...lines.slice(0, 9), ""], 10, "", "Soma = 3"],
    ["cut at a wait", (lines) => [...lines.slice(0, 7), ""], 8, "", ""],
    // A line ending added after the end.
    ["extra line end", (lines) => [...lines, ""], 12, "", null],
];

for (const [name, alter, line, handedIn, written] of ALTERATIONS) {
    test(`an alteration is caught at its line: ${name}`, async () => {
        const text = alter((await session(BASE)).split("\n")).join("\n");
        const result = await checkSession(text, fakestat, runner);
        assert.deepEqual(
            [result.verdict, result.line, result.handedIn, result.written],
            ["difere", line, handedIn, written],
            text,
        );
    });
}

test("a session saved while the program waits does not verify, at its last line", async () => {
    for (const keys of [["1\n"], ["1\n", "2"]]) {
        const text = await session(keys);
        const result = await checkSession(text, fakestat, runner);
        assert.equal(result.verdict, "difere");
        assert.equal(result.waiting, true);
        assert.equal(result.line, text.split("\n").length);
    }
});

test("the program is known by its lines, and by the file's name in a tie", async () => {
    const text = await session(["1\n", "2\n"]);
    assert.equal(identifyProgram(text, "x.txt", PROGRAMS), fakestat);
    assert.equal(identifyProgram(await session([], "fakelist"), "fakestat-sessao.txt", PROGRAMS), fakelist);
    const both = "item[0] = 1\nSoma = 3\n";
    assert.equal(identifyProgram(both, "fakelist-sessao (1).txt", PROGRAMS), fakelist);
    assert.equal(identifyProgram(both, "fakestat-sessao.txt", PROGRAMS), fakestat);
});

test("a file that is no session gets a plain message and no verdict", async () => {
    for (const [name, text] of [
        ["notas.txt", "Prova de segunda-feira\n"],
        ["vazio.txt", ""],
        ["fakestat-sessao.txt", "Lista de presença\n"],
        ["binario.txt", "Digite um valor\n\0\0"],
        ["grande.txt", "Digite um valor\n".repeat(20000)],
    ]) {
        const result = await checkSessionFile(name, text, PROGRAMS, runner);
        assert.equal(result.verdict, null, name);
        assert.match(result.message, /sessão/, name);
    }
});

test("a session re-saved with CRLF line ends still verifies", async () => {
    const text = await session(["1\n", "2\n"]);
    assert.equal((await checkSession(text.replace(/\n/g, "\r\n"), fakestat, runner)).verdict, "confere");
});

test("the check stays bounded on a long file of junk and prompts", async () => {
    const lines = [];
    for (let i = 0; i < 400; i++)
        lines.push("Digite um valor", `${i} ${i}${"x".repeat(i % 7)}Voce digitou: ${i}`);
    const begun = performance.now();
    const result = await checkSession(lines.join("\n"), fakestat, runner);
    assert.equal(result.verdict, "difere");
    assert.ok(performance.now() - begun < 2000, `${performance.now() - begun} ms`);
});

// An unbounded search: every wait of a long session of refused values has
// ways left to try, so only the bound ends it.
test("the check gives up after its bound of runs", async () => {
    const keys = [...Array(200).fill("dois\n"), "1\n", "2\n"];
    const text = (await session(keys)).replace("Soma = 3", "Soma = 4");
    let runs = 0;
    const counting = { start: (...start) => (runs++, runner.start(...start)) };
    assert.equal((await checkSession(text, fakestat, counting)).verdict, "difere");
    assert.ok(runs <= 120, `${runs} runs`);
});

test("step K shows the run after its K-th hand-over", async () => {
    const keys = ["1\n", "dois\n", "12\x04", "\x04"];
    const result = await checkSession(await session(keys), fakestat, runner);
    assert.equal(result.verdict, "confere");
    const steps = sessionSteps(result);
    assert.equal(steps.count, keys.length);
    for (let k = 0; k <= keys.length; k++) {
        // What a live run shows after k hand-overs: the screen then.
        const partial = await replayKeys("fakestat", keys.slice(0, k), runner);
        const shown = steps
            .step(k)
            .events.filter(([kind]) => kind === "output" || kind === "echo")
            .map((event) => event[event.length - 1])
            .join("");
        assert.equal(shown, partial.screen, `step ${k}`);
        assert.equal(steps.step(k).ended, k === keys.length);
        assert.equal(steps.step(k).handOver?.keys ?? null, k > 0 ? keys[k - 1] : null);
    }
    assert.equal(steps.step(99).index, keys.length);
    assert.equal(steps.step(-3).index, 0);
});
