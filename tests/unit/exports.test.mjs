// SPDX-License-Identifier: MIT
// The teacher's exports that need no browser: conferencia.csv's fields,
// quoting and formula guard; vpl_evaluate.cases's syntax, its exit-code
// rule and the lines VPL would misread, with a stand-in program run as VPL
// runs one.
import assert from "node:assert/strict";
import { test } from "node:test";

import { verdictsCsv } from "../../web/export/csv-model.js";
import { formatCase, makeCasesFile, sessionInput, statementIn } from "../../web/export/vpl-cases.js";
import { runner } from "./fake-program.mjs";

const AGREES = "O programa, com as mesmas entradas, escreve exatamente esta sessão.";
const HEAD = "\ufeffarquivo;programa;resultado;linha;detalhe\r\n";

function agreeing(file) {
    return { file, verdict: "confere", program: "fakestat", line: null, handOvers: [], status: 0 };
}

// Each: a file's name, the row it must make.
const CSV_ROWS = [
    // Plain: no quotes.
    ["ana.txt", `ana.txt;fakestat;confere;;${AGREES}`],
    // The separator, a quote, a line end: quoted, the quote doubled.
    ["a;b.txt", `"a;b.txt";fakestat;confere;;${AGREES}`],
    ['o "x".txt', `"o ""x"".txt";fakestat;confere;;${AGREES}`],
    ["a\nb.txt", `"a\nb.txt";fakestat;confere;;${AGREES}`],
    // What a spreadsheet would run as a formula gets a quote before it, inside quotes.
    ["=1+1.txt", `"'=1+1.txt";fakestat;confere;;${AGREES}`],
    ["+1.txt", `"'+1.txt";fakestat;confere;;${AGREES}`],
    ["-1.txt", `"'-1.txt";fakestat;confere;;${AGREES}`],
    ["@SOMA.txt", `"'@SOMA.txt";fakestat;confere;;${AGREES}`],
    ["\t=1.txt", `"'\t=1.txt";fakestat;confere;;${AGREES}`],
    ["\r=1.txt", `"'\r=1.txt";fakestat;confere;;${AGREES}`],
    ['="a";b', `"'=""a"";b";fakestat;confere;;${AGREES}`],
    // Accents stay as they are.
    ["Conceição.txt", `Conceição.txt;fakestat;confere;;${AGREES}`],
];

for (const [file, row] of CSV_ROWS) {
    test(`conferencia.csv: the row of ${JSON.stringify(file)}`, () => {
        assert.equal(verdictsCsv([agreeing(file)]), HEAD + row + "\r\n");
    });
}

test("conferencia.csv: a difference, a session left waiting and a file that is no session, in order", () => {
    const results = [
        { file: "b.txt", verdict: "difere", program: "fakestat", line: 3, handedIn: "Soma = 4", written: "Soma = 3", waiting: false },
        { file: "c.txt", verdict: "difere", program: "fakestat", line: 2, handedIn: "", written: null, waiting: false },
        { file: "d.txt", verdict: "difere", program: "fakestat", line: 4, handedIn: "", written: "", waiting: true },
        { file: "a.txt", verdict: null, message: "O arquivo não é de texto: não é uma sessão destes programas." },
        { file: null, verdict: "confere", program: "fakestat", line: null },
    ];
    assert.equal(
        verdictsCsv(results),
        HEAD +
            "b.txt;fakestat;difere;3;Na sessão entregue: “Soma = 4”. O programa escreve: “Soma = 3”.\r\n" +
            "c.txt;fakestat;difere;2;Na sessão entregue: (linha vazia). O programa escreve: (nenhuma linha: o programa não escreve esta).\r\n" +
            "d.txt;fakestat;difere;4;A sessão para na linha 4 com o programa ainda esperando uma entrada: a execução não chegou ao fim.\r\n" +
            "a.txt;;não é sessão;;O arquivo não é de texto: não é uma sessão destes programas.\r\n" +
            `(link);fakestat;confere;;${AGREES}\r\n`,
    );
});

// Each: a line, the statement VPL reads it as (null: none).
const STATEMENT_LINES = [
    ["case = 1", "case"],
    ["  OutPut  = 2", "output"],
    ["INPUT=", "input"],
    ["Expected exit code = 3", "expected exit code"],
    ["expectedexitcode=3", "expected exit code"],
    ["time limit = 1", "time limit"],
    ["multiline end = X", "multiline end"],
    // The built-in evaluator keeps only the letters before the "=".
    ["1 case = 2", "case"],
    ["[output] = 2", "output"],
    // Not statements: no "=", another name, the name after the "=".
    ["output 2", null],
    ["cases = 2", null],
    ["x = output =", null],
    ["=== A soma dos valores eh = 10 ===", null],
    ["Vetor valores[0]=1", null],
];

for (const [line, name] of STATEMENT_LINES) {
    test(`VPL reads ${JSON.stringify(line)} as ${name ?? "no statement"}`, () => {
        assert.equal(statementIn(line), name);
    });
}

// Each: a case, its text.
const CASE_TEXTS = [
    // Status 0: no exit code; the first input line right after "=".
    [{ name: "a", lines: ["1", "2"], output: "x\n", status: 0 }, 'Case = a\nInput =1\n2\nOutput = "x\n"\n'],
    // Any other status: stated, negative.
    [{ name: "b", lines: ["1"], output: "e\n", status: 1 }, 'Case = b\nExpected exit code = -1\nInput =1\nOutput = "e\n"\n'],
    // No input: no Input statement. A quote inside the output stays as it is.
    [{ name: "c", lines: [], output: 'd "x"\n', status: 0 }, 'Case = c\nOutput = "d "x"\n"\n'],
    // An empty input line is a line.
    [{ name: "d", lines: ["", "1"], output: "", status: 0 }, 'Case = d\nInput =\n1\nOutput = ""\n'],
    // A name is one line.
    [{ name: "e\nf", lines: [], output: "", status: 0 }, 'Case = e f\nOutput = ""\n'],
];

for (const [entry, text] of CASE_TEXTS) {
    test(`a case's text: ${JSON.stringify(entry.name)}`, () => {
        assert.equal(formatCase(entry), text);
    });
}

// Each: the keys a session handed over, the lines VPL would send, or null for none.
const SESSION_INPUTS = [
    [["1\n", "2\n"], ["1", "2"]],
    // Ctrl-D in mid-line: the text, with no line end; VPL ends it.
    [["1 \x04", "2\n"], ["1 2"]],
    [["12\x04", "\x04"], ["12"]],
    // The end of the input at once: no input.
    [["\x04"], []],
    // Ctrl-C: VPL cannot send it.
    [["1\n", "2\x03"], null],
];

for (const [keys, lines] of SESSION_INPUTS) {
    test(`a session's input: ${JSON.stringify(keys)}`, () => {
        const input = sessionInput({ handOvers: keys.map((text) => ({ keys: text })), status: 0 });
        if (lines === null)
            assert.match(input.reason, /Ctrl-C/);
        else
            assert.deepEqual(input, { lines });
    });
}

test("a cases file: the program's own output, the exit-code rule, and sessions left out with the reason", async () => {
    const sessions = [
        { ...agreeing("ok.txt"), handOvers: [{ keys: "3\n" }, { keys: "4\n" }] },
        { ...agreeing("lido.txt"), handOvers: [{ keys: "5\n" }, { keys: "case = 1\n" }, { keys: "6\n" }] },
        { ...agreeing("parado.txt"), handOvers: [{ keys: "\x03" }], status: 130 },
        { ...agreeing("difere.txt"), verdict: "difere" },
        { ...agreeing("outro.txt"), program: "fakelist" },
    ];
    const made = await makeCasesFile({
        program: "fakestat",
        defaults: [{ name: "curta", lines: ["1"] }],
        sessions,
        runner,
    });
    assert.equal(
        made.text,
        "Case = curta\nExpected exit code = -1\nInput =1\n" +
            'Output = "Digite um valor\nVoce digitou: 1\nDigite um valor\nfakestat: a entrada acabou antes do valor 2\n"\n' +
            "\nCase = ok.txt\nInput =3\n4\n" +
            'Output = "Digite um valor\nVoce digitou: 3\nDigite um valor\nVoce digitou: 4\nSoma = 7\n"\n',
    );
    assert.equal(made.count, 2);
    assert.deepEqual(
        made.left.map((entry) => entry.name),
        ["lido.txt", "parado.txt"],
    );
    assert.match(made.left[0].reason, /linha 2 .*case =/);
});

test("a first input line that begins with a space is kept only if both evaluators' readings agree", async () => {
    const made = await makeCasesFile({ program: "fakestat", defaults: [{ name: "espaço", lines: [" 1", "2"] }], sessions: [], runner });
    assert.equal(made.count, 1);
    assert.match(made.text, /^Case = espaço\nInput = 1\n2\n/);
});
