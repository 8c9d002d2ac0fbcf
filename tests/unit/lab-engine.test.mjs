// SPDX-License-Identifier: MIT
// The laboratory's engine: a learner's main.cpp compiled by LabCompiler
// (clang++ from @yowasp/clang, Asyncify from binaryen) and run by
// LabRunner, each in its worker (a worker thread here, web-worker.mjs),
// as the page uses them. The compiler and binaryen come from the web
// build's npm ci, on NODE_PATH; an edit's output is checked against the
// same source built natively with g++.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { WebWorker } from "./web-worker.mjs";

globalThis.Worker = WebWorker;
const { COMPILE_FLAGS, LabCompiler, LabError, SOURCE_LIMIT } = await import("../../web/lab/compiler.js");
const { LabRunner } = await import("../../web/lab/lab-runner.js");
const { ABORTED } = await import("../../web/programs.js");

const LAB = new URL("../../web/lab/", import.meta.url);
const QUADSTAT = fs.readFileSync(fileURLToPath(new URL("../../quadstat/main.cpp", import.meta.url)), "utf8");
const STORE = "valores[controle] = entrada;";
const lineOf = (text) => QUADSTAT.slice(0, QUADSTAT.indexOf(text)).split("\n").length;
const STORE_LINE = lineOf(STORE);
const encoder = new TextEncoder();
const decoder = new TextDecoder();

const modules = (process.env.NODE_PATH ?? "").split(path.delimiter).find((folder) =>
    fs.existsSync(path.join(folder, "@yowasp/clang/gen/bundle.js")),
);
const gxx = spawnSync("g++", ["--version"]).status === 0;
const missing = modules ? false : "NODE_PATH names no node_modules with @yowasp/clang (the web build's npm ci installs it)";

let compiler;
before(async () => {
    if (missing)
        return;
    compiler = new LabCompiler(LAB, {
        clang: pathToFileURL(path.join(modules, "@yowasp/clang/gen/bundle.js")),
        binaryen: pathToFileURL(path.join(modules, "binaryen/index.js")),
    });
    // With a warm-up, as the page loads it: the compiles below queue after it.
    await compiler.load({ warmUp: QUADSTAT });
});
after(() => compiler?.close());

function edit(from, to) {
    assert.ok(QUADSTAT.includes(from), `quadstat's main.cpp has ${from}`);
    return QUADSTAT.replace(from, to);
}

async function build(source) {
    const result = await compiler.compile(source);
    assert.ok(result.ok, result.output);
    return result.program;
}

// Runs `program` on `lines`, one read each, as the terminal hands them
// over, then the end of input: { stdout, stderr, status }.
async function run(program, lines, observe = {}) {
    const input = lines.map((line) => encoder.encode(line));
    const streams = { stdout: [], stderr: [] };
    const process = new LabRunner(new URL("program-worker.js", LAB)).start(program, {
        read: async (room) => {
            const next = input.shift() ?? new Uint8Array(0);
            assert.ok(next.length <= room);
            return next;
        },
        write: (stream, bytes) => streams[stream].push(decoder.decode(bytes)),
        ...observe,
    });
    const status = await process.status;
    return { stdout: streams.stdout.join(""), stderr: streams.stderr.join(""), status };
}

// The same source, built with g++ and run on the same input.
function native(source, input) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "lab-engine-"));
    try {
        const file = path.join(folder, "main.cpp");
        fs.writeFileSync(file, source);
        execFileSync("g++", [...COMPILE_FLAGS, file, "-o", path.join(folder, "main")]);
        const ran = spawnSync(path.join(folder, "main"), { input, encoding: "utf8" });
        return { stdout: ran.stdout, stderr: ran.stderr, status: ran.status };
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
}

const settledWithin = (promise, ms) =>
    Promise.race([promise.then(() => true), new Promise((resolve) => setTimeout(() => resolve(false), ms))]);

// An edit run on typed input, against g++'s build of the same text.
const RUNS = [
    // The edit: a wrong value stored, or output lost at a wait.
    ["entrada * 2, four values", edit(STORE, "valores[controle] = entrada * 2;"), ["1\n", "-2\n", "30\n", "4\n"]],
    // Ctrl-D in mid-run: a read of nothing must be the end of input, not a
    // hang or a read of stale bytes.
    ["end of input after one value", QUADSTAT, ["7\n"]],
    // Two values in one line, and a refused word: input left over from one
    // read must feed the next without a wait.
    ["two values in one read, and a word", QUADSTAT, ["1 2\n", "x\n", "3\n", "4\n"]],
];

for (const [name, source, lines] of RUNS) {
    test(`run: ${name}`, { skip: missing || (!gxx && "g++ is missing") }, async () => {
        const lab = await run(await build(source), lines);
        assert.deepEqual(lab, native(source, lines.join("")));
    });
}

// What the compiler says, and whether there is a program.
const DIAGNOSES = [
    // A syntax error: its line, as in the editor, and no program to run.
    ["missing ;", edit(STORE, "valores[controle] = entrada"), { ok: false, severity: "error", line: STORE_LINE }],
    // A header that is not there: clang's fatal error, at the #include.
    ["missing header", edit("#include <cinttypes>", "#include <cintypes>"), { ok: false, severity: "fatal error", line: lineOf("#include <cinttypes>") }],
    // A -Wconversion warning: heard at its line, and the program still built.
    ["double into int", edit(STORE, "valores[controle] = entrada * 1.5;"), { ok: true, severity: "warning", line: STORE_LINE, message: /-Wfloat-conversion/ }],
    // A function declared and never defined: only the linker sees it, and
    // it is the learner's error, not the compiler's.
    ["undefined function", "int twice(int);\nint main() { return twice(2); }\n", { ok: false, severity: "error", line: null, message: /^undefined symbol: twice\(int\)$/ }],
];

for (const [name, source, expected] of DIAGNOSES) {
    test(`diagnostics: ${name}`, { skip: missing }, async () => {
        const result = await compiler.compile(source);
        assert.equal(result.ok, expected.ok, result.output);
        assert.equal(result.program === undefined, !expected.ok);
        const found = result.diagnostics.find(({ severity }) => severity === expected.severity);
        assert.ok(found, result.output);
        assert.equal(found.line, expected.line, found.text);
        if (expected.line !== null) {
            assert.ok(found.column > 0);
            assert.ok(found.text.startsWith(`main.cpp:${expected.line}:${found.column}: ${expected.severity}: ${found.message}`));
            assert.ok(found.text.includes("^"), "the caret line is in its text");
        }
        if (expected.message)
            assert.match(found.message, expected.message);
        assert.ok(result.output.includes(found.message));
    });
}

// Compiles that are refused, and the compiler still of use after each.
const REFUSALS = [
    // A huge paste: refused before any work, not compiled for long.
    ["source over the limit", () => compiler.compile(`int main() {}\n//${"x".repeat(SOURCE_LIMIT)}\n`), /256 KiB/],
    // One byte over the limit in UTF-8, though under it in characters.
    ["limit counted in UTF-8 bytes", () => compiler.compile(`//${"é".repeat(SOURCE_LIMIT / 2)}`), /limite/],
    // A compile past its time: given up, its worker ended, the next compile
    // on a fresh one.
    ["compile past its timeout", () => compiler.compile(QUADSTAT, { timeout: 1 }), /passou de 0,001 s/],
];

for (const [name, refused, message] of REFUSALS) {
    test(`refused: ${name}`, { skip: missing }, async () => {
        await assert.rejects(refused(), (error) => error instanceof LabError && message.test(error.message));
        assert.ok((await compiler.compile("int main() { return 0; }")).ok);
    });
}

test("a compiler that cannot load says so, and leaves no worker behind", { skip: missing }, async () => {
    // A cut download or a missing file must be a message and a retry, not a
    // load that never ends.
    const broken = new LabCompiler(LAB, {
        clang: pathToFileURL(path.join(os.tmpdir(), "lab-engine-none", "bundle.js")),
        binaryen: pathToFileURL(path.join(modules, "binaryen/index.js")),
    });
    await assert.rejects(broken.load(), (error) => error instanceof LabError && /carregar o compilador/.test(error.message));
    assert.equal(broken.worker, null);
    await assert.rejects(broken.compile("int main() {}"), LabError);
});

// Small programs for what quadstat never does.
const EXITS = [
    // main's value is the status, not 0.
    ["return from main", "int main() { return 5; }", 5],
    // exit() ends the program at once, with its status.
    ["exit()", "#include <cstdlib>\nint main() { std::exit(3); }", 3],
    // A trap is an abort, as a shell reports it, not a success.
    ["abort()", "#include <cstdlib>\nint main() { std::abort(); }", ABORTED],
    // An allocation without end fails at the lab's bound, soon, and aborts,
    // before it takes the browser's memory.
    [
        "new without end",
        "static char* volatile kept;\nint main() { for (;;) { char* block = new char[1 << 20]; block[0] = 1; kept = block; } }",
        ABORTED,
    ],
    // No file can be opened: the program reaches nothing but its streams.
    [
        "no files",
        '#include <cstdio>\nint main() { return std::fopen("/etc/passwd", "r") == nullptr && std::fopen("x", "w") == nullptr ? 7 : 1; }',
        7,
    ],
];

// A main that cannot be marked: inline asm (a statement the marks do not
// follow). The edit must still compile and run, unmarked, with a note at
// that line, not fail as an error of the compiler.
test("a main that cannot be marked runs unmarked, with a note", { skip: missing || (!gxx && "g++ is missing") }, async () => {
    const source = edit(STORE, `${STORE} __asm__ volatile("");`);
    const result = await compiler.compile(source);
    assert.ok(result.ok, result.output);
    const notes = result.diagnostics.filter(({ severity }) => severity === "note");
    assert.equal(notes.length, 1, JSON.stringify(result.diagnostics));
    assert.equal(notes[0].line, STORE_LINE);
    assert.match(notes[0].text, /não serão marcadas/);
    assert.deepEqual(result.program.lines, []);
    const lines = ["1\n", "2\n", "3\n", "4\n"];
    assert.deepEqual(await run(result.program, lines), native(source, lines.join("")));
});

// The same text compiled twice: the second gets the same program (the
// first's, kept), and each its own copy of it, so that a run of one does
// not take the other's away.
test("the same text compiled again gets its own copy of the same program", { skip: missing }, async () => {
    const source = edit(STORE, "valores[controle] = entrada + 1;");
    const [first, second] = await Promise.all([compiler.compile(source), compiler.compile(source)]);
    assert.ok(first.ok && second.ok, first.output);
    assert.notEqual(first.program.wasm, second.program.wasm);
    assert.deepEqual(new Uint8Array(first.program.wasm), new Uint8Array(second.program.wasm));
    assert.deepEqual(first.program.lines, second.program.lines);
    const third = await compiler.compile(source);
    // The kept compile's own step times: two compiles never time alike.
    assert.deepEqual(third.times, first.times);
    assert.ok(third.timeMs < first.timeMs, `${third.timeMs} ms, after ${first.timeMs} ms`);
});

for (const [name, source, status] of EXITS) {
    test(`exit status: ${name}`, { skip: missing }, async () => {
        assert.equal((await run(await build(source), [])).status, status);
    });
}

test("marked lines: told once each, after the output before them, and waited for", { skip: missing }, async () => {
    // What the marked copy's prelude does at each mark: flush, then tell;
    // here by hand, at lines of its own, outside main, which the marker
    // marks as well.
    const source = `#include <cstdio>
extern "C" __attribute__((import_module("vetores"), import_name("line"))) void tell(int);
static void mark(int line) { std::fflush(nullptr); tell(line); }
static void steps() {
    std::printf("a");
    mark(1000);
    mark(1000);
    std::printf("b");
    mark(1001);
    std::printf("c");
}
int main() {
    steps();
    return 0;
}
`;
    const heard = [];
    let written = "";
    const result = await run(await build(source), [], {
        write: (stream, bytes) => (written += decoder.decode(bytes)),
        // Each pause is a wait that the program must seem to sit out: what
        // it writes after the line must not show before the pause ends.
        line: (line) => {
            if (line < 1000)
                return undefined;
            const before = written;
            return new Promise((resolve) => setTimeout(resolve, 50)).then(() => heard.push([line, before, written]));
        },
    });
    assert.deepEqual(heard, [
        [1000, "a", "a"],
        [1001, "ab", "ab"],
    ]);
    assert.equal(written, "abc");
    assert.equal(result.status, 0);
});

test("an endless loop is cancelled: no status, nothing more written", { skip: missing }, async () => {
    // It writes all the time, far more than the page is let fall behind by,
    // so that output after cancel() would show, and output lost or told
    // twice at the waits for the page would break the count.
    const program = await build('#include <cstdio>\nint main() { for (unsigned i = 0;; i++) std::printf("%u\\n", i); }');
    let text = "";
    const running = new LabRunner(new URL("program-worker.js", LAB)).start(program, {
        read: async () => new Uint8Array(0),
        write: (stream, bytes) => (text += decoder.decode(bytes)),
    });
    assert.equal(await settledWithin(running.status, 500), false);
    running.cancel();
    const atCancel = text;
    assert.ok(atCancel.length > 256 * 1024, `${atCancel.length} bytes written`);
    assert.equal(await settledWithin(running.status, 300), false);
    assert.equal(text, atCancel);
    const numbers = atCancel.split("\n").slice(0, -1);
    assert.deepEqual(numbers, numbers.map((_, i) => String(i)));
});

test("the site's list of the compiler's files is whole", { skip: missing }, async () => {
    const { COMPILER_FILES, COMPILER_LICENCES, LAB_WORKER_FILES } = await import("../../web/tools/lab-files.js");
    for (const { from } of [...COMPILER_FILES, ...COMPILER_LICENCES])
        assert.ok(fs.existsSync(path.join(modules, from)), from);
    for (const name of LAB_WORKER_FILES)
        assert.ok(fs.existsSync(new URL(name, LAB)), name);
    // A new version of @yowasp/clang that loads one more file beside its
    // bundle would fail only on the site, offline, without it in the list.
    const bundle = fs.readFileSync(path.join(modules, "@yowasp/clang/gen/bundle.js"), "utf8");
    const loaded = [...bundle.matchAll(/new URL\("\.\/([^"$`]+)", import\.meta\.url\)/g)].map((found) => found[1]);
    assert.ok(loaded.length > 0);
    const listed = COMPILER_FILES.map(({ name }) => name);
    for (const name of loaded)
        assert.ok(listed.includes(name), name);
});
