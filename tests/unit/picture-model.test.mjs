// SPDX-License-Identifier: MIT
// The picture's model: what it makes of program output lines. The native
// programs' real output comes first (their paths in VETORES_QUADSTAT,
// VETORES_INITLIST and VETORES_CLEARLIST): in a run that ends with status
// 0, every stdout line must be one the model knows, and the cells must
// hold the values the run was given; and program_lines.json, which the
// picture's browser tests read the output through, must still be what the
// programs print.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { PictureModel } from "../../web/picture/picture-model.js";
import { PROGRAMS, programDescription } from "../../web/programs.js";

const LINES = JSON.parse(readFileSync(new URL("../program_lines.json", import.meta.url), "utf8"));

// The pattern of a line written as in program_lines.json.
function linePattern(text, arrays) {
    const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const names = Object.keys(arrays).join("|");
    return new RegExp(
        "^" + escaped.replaceAll("%i", "-?\\d+").replaceAll("%\\.3f", "-?\\d+\\.\\d{3}").replaceAll("%a", `(?:${names})`) + "$",
    );
}

function knownLines(program) {
    const { arrays, prompt, echo, listing, results } = LINES[program];
    return [prompt, echo, listing, ...Object.values(results)].filter((text) => text !== undefined).map((text) => linePattern(text, arrays));
}

// Each run: its stdin, its exit status, and the cells and results it must
// leave. The values are the ones typed, as "%i" writes them, and the ones
// that initlist's and clearlist's sources give.
const NATIVE_RUNS = [
    ["quadstat", "1\n2\n3\n4\n", 0, { valores: ["1", "2", "3", "4"] }, { soma: "10", media: "2.500", variancia: "1.250" }],
    ["quadstat", "-5 0 010 0x10\n", 0, { valores: ["-5", "0", "8", "16"] }, { soma: "19", media: "4.750" }],
    ["quadstat", "dois\n1\n99999999999\n2\n3 4\n", 0, { valores: ["1", "2", "3", "4"] }, { soma: "10" }],
    ["quadstat", "-2147483648 2147483647 -2147483648 2147483647\n", 0, { valores: ["-2147483648", "2147483647", "-2147483648", "2147483647"] }, { soma: "-2" }],
    ["quadstat", "1\n2\n", 1, { valores: ["1", "2", "", ""] }, { soma: "" }],
    ["initlist", "", 0, { valorZero: ["0", "0", "0", "0"], valor: ["10", "20", "30", "40", "50"], semInicializador: ["33", "44", "55"] }, {}],
    ["clearlist", "", 0, { valor: ["0", "0", "0", "0"] }, {}],
];

for (const [program, stdin, status, cells, results] of NATIVE_RUNS) {
    const native = process.env[`VETORES_${program.toUpperCase()}`];
    test(`picture model: native ${program} on ${JSON.stringify(stdin)}`, { skip: native ? false : `VETORES_${program.toUpperCase()} names no native ${program}` }, () => {
        const run = spawnSync(native, { input: stdin, encoding: "utf8", timeout: 30000 });
        assert.equal(run.status, status, run.stderr);
        const lines = run.stdout.replace(/\n$/, "").split(/\r?\n/);
        const known = knownLines(program);
        assert.deepEqual(lines.filter((line) => line !== "" && !known.some((pattern) => pattern.test(line))), [], "lines that program_lines.json does not have");
        const model = new PictureModel(programDescription(program));
        model.output("stdout", run.stdout);
        model.output("stderr", run.stderr);
        model.end(run.status);
        if (status === 0)
            assert.deepEqual(model.unrecognised, [], "stdout lines that the picture does not know");
        assert.deepEqual(Object.fromEntries(model.arrays.map((array) => [array.name, array.cells])), cells);
        for (const [key, value] of Object.entries(results))
            assert.equal(model.results[key], value, key);
    });
}

// The description and program_lines.json name the same arrays.
for (const program of Object.keys(PROGRAMS)) {
    test(`picture model: ${program}'s arrays as program_lines.json has them`, () => {
        const arrays = Object.fromEntries(PROGRAMS[program].arrays.map((array) => [array.name, array.length]));
        assert.deepEqual(arrays, LINES[program].arrays);
        assert.deepEqual(PROGRAMS[program].results.map((result) => result.key), Object.keys(LINES[program].results));
    });
}

// Fed in steps: each a list of [stream, text] written, then what the
// model must hold: asking (-1 for none), rejected, and some cells.
function fed(program, writes, status) {
    const model = new PictureModel(programDescription(program));
    for (const [stream, text] of writes)
        model.output(stream, text);
    if (status !== undefined)
        model.end(status);
    return model;
}

const PROMPT = "Digite o valor e tecle 'Enter'\n";
const STEPS = [
    // The prompt asks for the next cell; its echo fills it.
    ["prompt asks", "quadstat", [["stdout", PROMPT]], undefined, { asking: 0, cells: ["", "", "", ""] }],
    ["echo fills", "quadstat", [["stdout", PROMPT + "Voce teclou: 7\n" + PROMPT]], undefined, { asking: 1, cells: ["7", "", "", ""] }],
    // A complaint while a cell is asked for marks it refused, until its echo.
    ["refused", "quadstat", [["stdout", PROMPT], ["stderr", 'quadstat: valor invalido: "x" (digite um numero inteiro)\n'], ["stdout", PROMPT]], undefined,
        { asking: 0, rejected: 'quadstat: valor invalido: "x" (digite um numero inteiro)' }],
    ["refused, then echoed", "quadstat", [["stdout", PROMPT], ["stderr", "quadstat: x\n"], ["stdout", PROMPT + "Voce teclou: 1\n"]], undefined, { asking: -1, rejected: "", cells: ["1", "", "", ""] }],
    // Lines come in pieces, cut anywhere; a CR before the line end goes.
    ["in pieces", "quadstat", [["stdout", "Voce te"], ["stdout", "clou: -1"], ["stdout", "2\r\n"]], undefined, { cells: ["-12", "", "", ""] }],
    // What is left without a line end is read at the end.
    ["last line unfinished", "clearlist", [["stdout", "valor do vetor[3] = 0"]], 1, { cells: ["", "", "", "0"], ended: true, status: 1 }],
    // An index past the array is no cell of it.
    ["index past the end", "clearlist", [["stdout", "valor do vetor[4] = 0\n"]], undefined, { cells: ["", "", "", ""] }],
    // The end asks for nothing more.
    ["end", "quadstat", [["stdout", PROMPT]], 130, { asking: -1, ended: true, status: 130 }],
    // A line of another program, or a changed text, is none of its lines.
    ["foreign line", "clearlist", [["stdout", "Você teclou: 1\nvetor valor[0] = 10\n"]], 0, { unrecognised: ["Você teclou: 1", "vetor valor[0] = 10"] }],
];

for (const [name, program, writes, status, want] of STEPS) {
    test(`picture model: ${name}`, () => {
        const model = fed(program, writes, status);
        for (const [key, value] of Object.entries(want)) {
            const got = key === "cells" ? model.arrays[0].cells : model[key];
            assert.deepEqual(got, value, key);
        }
    });
}

test("picture model: before any run there are no arrays", () => {
    const model = new PictureModel(undefined);
    model.output("stdout", "anything\n");
    assert.deepEqual(model.arrays, []);
});
