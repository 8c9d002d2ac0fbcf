// SPDX-License-Identifier: MIT
// Test cases for Moodle's Virtual Programming Lab, vpl_evaluate.cases, made
// by the page's own programs: each case's expected output is what the
// program writes, stdout and stderr together in the order written, when it
// is run as VPL runs it, on a terminal with no echo and with the case's
// whole input there from the start. Nothing here writes an expected output
// of its own.
//
// The file keeps to what VPL's two evaluators, the built-in one and
// GIOTES, read alike:
//   Case = NAME
//   Expected exit code = -N     only when the status N is not 0
//   Input =FIRST LINE           none for a run with no input
//   FURTHER LINES
//   Output = "EXACT TEXT
//   "
// A statement is a line whose text before its first "=" names one. Within
// an Input or an Output every line but the first is read that way too, so
// a line there that names a statement would end the value: such a case is
// left out, with the reason. The built-in evaluator passes the text after
// "Input =" on as it stands and GIOTES drops one space, so nothing stands
// between "=" and the first line. An Output whose value begins and ends
// with a double quote is compared exactly, and both evaluators take what
// lies between the first quote and the last as it stands: a double quote
// inside needs no escape, and has none (a backslash would be taken as it
// is). A negative exit code makes GIOTES require the status and the
// output; a positive one would let a case pass on its status alone, and the
// built-in evaluator reads a negative one as "the output decides".

import { INTERRUPTED } from "../programs.js";
import { END, INTERRUPT } from "../line-discipline.js";
import { runWithInput } from "../fed-run.js";

export const CASES_FILE = "vpl_evaluate.cases";

// What a case needs in VPL: the programs take milliseconds, but each run
// has its own start-up, and the built-in evaluator wants at least 2 s a
// case (it divides the activity's maximum execution time among the cases
// and stops at once if a case would get 1 s or less).
export const SECONDS_PER_CASE = 2;

// Every statement name of the two evaluators (GIOTES's documentation also
// calls "program arguments" "program args").
const STATEMENTS = [
    "case", "input", "output", "input end", "output end", "multiline end", "grade reduction",
    "fail message", "fail output message", "pass message", "timeout message", "fail exit code message",
    "program to run", "program arguments", "program args", "expected exit code", "variation", "time limit",
    "final report message", "case title format", "fail mark", "pass mark", "error mark", "timeout mark",
];

// The built-in evaluator keeps only the ASCII letters before the "=", in
// lower case; GIOTES keeps all of it, with its spaces squeezed. Comparing
// letters alone catches both.
function letters(text) {
    return text.replace(/[^A-Za-z]/g, "").toLowerCase();
}
const STATEMENT_LETTERS = new Map(STATEMENTS.map((name) => [letters(name), name]));

// The statement name that VPL would read `line` as, or null.
export function statementIn(line) {
    const at = line.indexOf("=");
    return at < 0 ? null : STATEMENT_LETTERS.get(letters(line.slice(0, at))) ?? null;
}

// The cases every file of a program starts with, by their inputs' lines.
export const DEFAULT_CASES = {
    quadstat: [
        { name: "valores simples", lines: ["7", "3", "9", "5"] },
        { name: "valores negativos", lines: ["-5", "-10", "3", "-1"] },
        { name: "octal e hexadecimal", lines: ["010", "0x1F", "-012", "0XA"] },
        { name: "valor recusado e nova tentativa", lines: ["dois", "2", "4", "6", "8"] },
        { name: "dois valores numa linha", lines: ["1 2", "3", "4"] },
        { name: "extremos de 32 bits", lines: ["-2147483648", "2147483647", "-2147483648", "2147483647"] },
        { name: "entrada que acaba antes de quatro valores", lines: ["1", "2"] },
    ],
    initlist: [{ name: "sem entrada", lines: [] }],
    clearlist: [{ name: "sem entrada", lines: [] }],
};

// A case's name is one line.
function caseName(text) {
    return String(text).replace(/[\x00-\x1f\x7f]+/g, " ").trim() || "sessão";
}

// The lines that checked session `result` handed over, as VPL would send
// them: { lines }, or { reason } when VPL cannot send them.
export function sessionInput(result) {
    const keys = result.handOvers.map((handOver) => handOver.keys);
    if (result.status === INTERRUPTED || keys.some((text) => text.includes(INTERRUPT)))
        return { reason: "foi interrompida com Ctrl-C, que o VPL não tem como enviar" };
    // Ctrl-D hands over what was typed with no line end, or ends the input;
    // VPL ends every line and then the input.
    const text = keys.join("").replaceAll(END, "");
    if (text === "")
        return { lines: [] };
    const lines = text.split("\n");
    if (lines[lines.length - 1] === "")
        lines.pop();
    return { lines };
}

// Runs `program` as VPL would: the input's lines, each ended, one to a
// read as a terminal in canonical mode gives them, then the end of the
// input at every read after. Resolves with { output, status }, or with
// { error } for a run that cannot stand for the program.
export async function runAsVpl(runner, program, lines) {
    const encoder = new TextEncoder();
    const run = await runWithInput(runner, program, lines.map((line) => encoder.encode(line + "\n")));
    if (run === null)
        return { error: "o programa não terminou" };
    try {
        return { status: run.status, output: new TextDecoder("utf-8", { fatal: true }).decode(run.output) };
    } catch {
        return { error: "a saída do programa não é texto em UTF-8" };
    }
}

// Why a case of these input lines and this output cannot be written so
// that VPL reads it back as it is, or null.
function unreadable(lines, output) {
    for (const [index, line] of lines.entries()) {
        const name = index > 0 && statementIn(line);
        if (name)
            return `a linha ${index + 1} da entrada, “${line}”, seria lida pelo VPL como a instrução “${name} =”`;
    }
    for (const line of output.split("\n").slice(1)) {
        const name = statementIn(line);
        if (name)
            return `a saída tem uma linha, “${line}”, que o VPL leria como a instrução “${name} =”`;
    }
    return null;
}

// The text of one case.
export function formatCase({ name, lines, output, status }) {
    let text = `Case = ${caseName(name)}\n`;
    if (status !== 0)
        text += `Expected exit code = -${status}\n`;
    if (lines.length > 0)
        text += `Input =${lines.join("\n")}\n`;
    return text + `Output = "${output}"\n`;
}

// Makes one case, or says why there is none: { text } or { reason }.
async function makeCase(runner, program, { name, lines }) {
    const run = await runAsVpl(runner, program, lines);
    if (run.error)
        return { reason: run.error };
    const reason = unreadable(lines, run.output);
    if (reason)
        return { reason };
    // The built-in evaluator sends a first line's leading space, GIOTES
    // drops it: the case holds only if the program answers both alike.
    if (lines.length > 0 && lines[0].startsWith(" ")) {
        const other = await runAsVpl(runner, program, [lines[0].slice(1), ...lines.slice(1)]);
        if (other.error || other.output !== run.output || other.status !== run.status)
            return { reason: "a primeira linha da entrada começa com um espaço, que só um dos avaliadores do VPL mantém" };
    }
    return { text: formatCase({ name, lines, output: run.output, status: run.status }) };
}

// The cases file of `program` (a name): `defaults` ({ name, lines }), then
// one case per session in `sessions` (checked results, in the table's
// order) that is of this program and agrees, named after its file.
// Resolves with { text, count, left }, where `left` lists the sessions (and
// any default case) left out: { name, reason }.
export async function makeCasesFile({ program, defaults, sessions, runner }) {
    const wanted = [
        ...defaults,
        ...sessions
            .filter((result) => result.verdict === "confere" && result.program === program)
            .map((result) => ({ name: result.file ?? "link", ...sessionInput(result) })),
    ];
    const texts = [];
    const left = [];
    for (const entry of wanted) {
        const made = entry.reason ? entry : await makeCase(runner, program, entry);
        if (made.reason)
            left.push({ name: entry.name, reason: made.reason });
        else
            texts.push(made.text);
    }
    return { text: texts.join("\n"), count: texts.length, left };
}
