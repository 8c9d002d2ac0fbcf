// SPDX-License-Identifier: MIT
// The laboratory's compiler workers (see compiler.js), two of this one
// script: one runs clang++ from @yowasp/clang, on a file system of its own
// in memory; the other, binaryen's Asyncify, which lets the compiled
// program wait for its input, and at its marked lines, without blocking
// its own worker (program-worker.js). Apart, the two load at once, each on
// its own thread: binaryen.js alone holds a thread for some 0.4 s, which
// on clang's thread came before the first compile. Each is loaded once
// and serves every compile after; clang's worker hands each program to
// the other's through a MessageChannel of their own.
//
// Messages in, to clang's: { id, type: "load", clang, flags, warmUp,
// listening, port } (the URL of clang's bundle, clang's options,
// COMPILE_FLAGS of compiler.js, a source to compile once after, or none:
// its result is kept for a compile of the same text; whether the page
// hears the download; the channel's port to binaryen's) and { id, type:
// "compile", source, flags }; to binaryen's: { type: "asyncifier",
// binaryen, port } (binaryen.js's URL, the channel's other port). Out,
// from clang's: { type: "progress", loaded, total } while loading, then
// { id, type: "done", result } or { id, type: "failed", message }.
import { AST_ARGUMENTS, MARK_IMPORT, MarkError, markStatements } from "./mark-statements.js";

const SOURCE = "main.cpp";
const PROGRAM = "main.wasm";
// Diagnostics as plain text, whatever the compiler takes its stderr for.
const DIAGNOSTIC_FLAGS = ["-fno-color-diagnostics"];
// The most memory the program may take: without a bound, a loop that
// allocates without end takes 4 GiB before it fails, and a phone's browser
// closes the page first. Past it, new fails, and the program aborts.
const MEMORY_LIMIT = 128 * 1024 * 1024;
const LINK_FLAGS = [`-Wl,--max-memory=${MEMORY_LIMIT}`];
// The imports at which the program waits for the page: a read of stdin,
// a marked line, and a write when the page has not yet taken much of what
// came before (program-worker.js).
const WAITING_IMPORTS = [
    "wasi_snapshot_preview1.fd_read",
    "wasi_snapshot_preview1.fd_write",
    `${MARK_IMPORT.module}.${MARK_IMPORT.name}`,
];

let clang = null; // { runClang, runLLVM, Exit }, in clang's worker
let asyncifier = null; // connect(port)'s, in clang's worker
let binaryen = null; // in binaryen's worker

const decoder = new TextDecoder();

// A diagnostic's first line: `file:line:column: severity: message`, or a
// severity with no place (a fatal error about the command line), or with
// the tool's name for a place (the linker's: an undefined function).
const DIAGNOSTIC = /^(?:(.+?):(\d+):(\d+): |[\w.+-]+: )?(fatal error|error|warning|note): (.*)$/;
// The linker names the compiler's object file, a temporary one, that the
// learner never saw.
const OBJECT_FILE = /^\/tmp\/[^:]*\.o: /;
// Lines that belong to the diagnostic after them, and clang's last line.
const INCLUDED_FROM = /^In file included from |^ {16}from /;
const SUMMARY = /^\d+ (?:warnings?|errors?)(?: and \d+ (?:warnings?|errors?))? generated\.$/;

// Clang's stderr, one entry per diagnostic, its text with the lines under
// it (the source line, the caret, the fix-it). Line and column are the
// editor's for diagnostics in main.cpp; for those in a header, they are
// null, and `file` says where.
function parseDiagnostics(output) {
    const diagnostics = [];
    let context = [];
    let current = null;
    for (const text of output.split("\n")) {
        const found = DIAGNOSTIC.exec(text);
        if (found) {
            const [, file = null, line, column, severity, said] = found;
            const message = said.replace(OBJECT_FILE, "");
            const own = file === SOURCE;
            current = {
                line: own ? Number(line) : null,
                column: own ? Number(column) : null,
                severity,
                message,
                file,
                text: [...context, text].join("\n"),
            };
            diagnostics.push(current);
            context = [];
        } else if (INCLUDED_FROM.test(text)) {
            context.push(text);
            current = null;
        } else if (SUMMARY.test(text) || text === "") {
            current = null;
        } else if (current) {
            current.text += `\n${text}`;
        }
    }
    return diagnostics;
}

function collector() {
    const chunks = [];
    return {
        take: (bytes) => {
            if (bytes)
                chunks.push(bytes.slice());
        },
        text: () => chunks.map((bytes) => decoder.decode(bytes, { stream: true })).join("") + decoder.decode(),
    };
}

// clang++ asks its own driver first, with -###, which commands it is to
// run (cc1, then wasm-ld), then runs them, each a new instance of the
// compiler's module: the driver's run costs some 40 ms a compile. For the
// same arguments on main.cpp they are the same commands (the temporary
// files' names too: the runtime's random numbers start from one seed), so
// they are asked for once. The driver's answer is read as the runtime
// reads it: after its header, one quoted command a line, then a blank.
const DRIVER_HEADER = /^(?:clang|Target:|Thread model:|InstalledDir:|Build config:)/;
const commandsFor = new Map(); // JSON of the arguments -> [[...command]] or null
const QUOTED = / (?:([^ "]+)|"((?:[^"\\$]|\\["\\$])+)")/g;

function unquote(line) {
    return Array.from(line.matchAll(QUOTED), ([, plain, quoted]) => plain ?? quoted.replaceAll(/\\["$\\]/g, (escaped) => escaped[1]));
}

function driverCommands(said) {
    const commands = [];
    const lines = said.split("\n");
    let at = 0;
    while (at < lines.length && DRIVER_HEADER.test(lines[at]))
        at++;
    for (; at < lines.length; at++) {
        const line = lines[at];
        if (line === " (in-process)")
            continue;
        if (line === "")
            return commands;
        if (!line.startsWith(' "'))
            return null;
        commands.push(unquote(line));
    }
    return null;
}

async function commandsOf(args, source) {
    const key = JSON.stringify(args);
    if (!commandsFor.has(key)) {
        const said = collector();
        try {
            await clang.runLLVM(["clang++", "-###", ...args], { [SOURCE]: source }, { stdout: said.take, stderr: said.take });
            commandsFor.set(key, driverCommands(said.text()));
        } catch (error) {
            if (!(error instanceof clang.Exit))
                throw error;
            commandsFor.set(key, null);
        }
    }
    return commandsFor.get(key);
}

// Runs clang++ with `args` on `source` as main.cpp: { status, stdout,
// stderr, files }; a failure of clang itself is a status, not a throw.
// Where the driver's commands are not known (it refused the arguments),
// clang++ runs whole, and says why itself.
async function runClang(args, source) {
    const stdout = collector();
    const stderr = collector();
    const streams = { stdout: stdout.take, stderr: stderr.take };
    const commands = await commandsOf(args, source);
    let files = { [SOURCE]: source };
    let status = 0;
    try {
        if (commands === null) {
            files = await clang.runClang(["clang++", ...args], files, streams);
        } else {
            for (const command of commands)
                files = await clang.runLLVM(command, files, streams);
        }
    } catch (error) {
        if (!(error instanceof clang.Exit))
            throw error;
        status = error.code;
        files = error.files ?? {};
    }
    delete files.tmp;
    return { status, stdout: stdout.text(), stderr: stderr.text(), files };
}

// Chromium keeps the machine code that it made of a wasm module beside the
// module's response in its cache, and takes it up again at the next load
// (the functions that ran hot, optimised), but only for a module compiled
// straight from a fetch's own Response. The runtime compiles a copy that
// it makes to count the download's bytes, which has no URL: so each
// opening compiled clang's 72 MB afresh, and its first compile ran cold.
// When no one hears the download (the files are in the site's cache), the
// modules are compiled here from their own responses, and the runtime's
// fetch of one gets a stand-in that names it. Undone by the function
// returned, once the runtime has its modules.
const MODULE_HEADER = "X-Vetores-Modulo";
function compileFromResponses() {
    const fetchFirst = self.fetch;
    const compileFirst = WebAssembly.compileStreaming;
    const modules = new Map();
    self.fetch = (input, init) => {
        const url = String(input instanceof Request ? input.url : input);
        if (!new URL(url).pathname.endsWith(".wasm"))
            return fetchFirst(input, init);
        modules.set(url, compileFirst.call(WebAssembly, fetchFirst(input, init)));
        return Promise.resolve(new Response(new Uint8Array(0), { headers: { [MODULE_HEADER]: url } }));
    };
    WebAssembly.compileStreaming = async (source) => {
        const response = await source;
        const url = response.headers.get(MODULE_HEADER);
        return url !== null && modules.has(url) ? modules.get(url) : compileFirst.call(WebAssembly, response);
    };
    return () => {
        self.fetch = fetchFirst;
        WebAssembly.compileStreaming = compileFirst;
    };
}

async function load({ clang: clangURL, flags, warmUp, listening, port }) {
    asyncifier = connect(port);
    const start = performance.now();
    const undo = listening ? () => {} : compileFromResponses();
    try {
        clang = await import(clangURL);
        // A run with no arguments only fetches and compiles the compiler's files.
        await clang.runClang(null, {}, {
            fetchProgress: ({ totalLength, doneLength }) => postMessage({ type: "progress", loaded: doneLength, total: totalLength }),
        });
    } catch (error) {
        clang = null;
        throw error;
    } finally {
        undo();
    }
    const clangMs = performance.now() - start;
    const binaryenMs = await asyncifier.ready;
    // The first compile runs much of the compiler's code for the first
    // time, which the engine compiles then: in Chromium it takes 2 s where
    // the next takes 0.7. Compiled now, while the learner reads, on the
    // text that is in the editor, its result is what a press of "Compilar
    // e rodar" on that same text gets: the press waits only for what is
    // left of it.
    if (warmUp !== undefined)
        compileOnce({ source: warmUp, flags }).catch((error) => console.warn(error));
    return { clangMs, binaryenMs };
}

// Clang's side of the channel: asyncify(wasm) resolves with the program
// that binaryen's worker made of it; ready, once binaryen is loaded there,
// with the milliseconds that took.
function connect(port) {
    const waiting = new Map();
    let nextId = 1;
    let settle;
    const ready = new Promise((resolve, reject) => (settle = { resolve, reject }));
    // Heard by load, unless clang's own load failed first.
    ready.catch(() => {});
    port.onmessage = ({ data }) => {
        if (data.type === "ready")
            return settle.resolve(data.binaryenMs);
        if (data.type === "failed")
            return settle.reject(new Error(data.message));
        const waiter = waiting.get(data.id);
        waiting.delete(data.id);
        if (data.wasm)
            waiter?.resolve(new Uint8Array(data.wasm));
        else
            waiter?.reject(new Error(data.message));
    };
    return {
        ready,
        asyncify(wasm) {
            const id = nextId++;
            const copy = wasm.slice();
            return new Promise((resolve, reject) => {
                waiting.set(id, { resolve, reject });
                port.postMessage({ id, wasm: copy.buffer }, [copy.buffer]);
            });
        },
    };
}

// Binaryen's worker: binaryen.js loaded, warmed up on a small program of
// its own (the first Asyncify runs binaryen's code cold: 0.35 s where the
// next takes 0.15), then each program that comes on the port asyncified.
async function asyncifierLoad({ binaryen: binaryenURL, port }) {
    const start = performance.now();
    try {
        binaryen = (await import(binaryenURL)).default;
        const binaryenMs = performance.now() - start;
        asyncify(warmUpProgram());
        port.postMessage({ type: "ready", binaryenMs });
    } catch (error) {
        port.postMessage({ type: "failed", message: String(error?.message ?? error) });
        return;
    }
    port.onmessage = ({ data: { id, wasm } }) => {
        try {
            const program = asyncify(new Uint8Array(wasm));
            const buffer = program.buffer.slice(program.byteOffset, program.byteOffset + program.byteLength);
            port.postMessage({ id, wasm: buffer }, [buffer]);
        } catch (error) {
            port.postMessage({ id, message: String(error?.message ?? error) });
        }
    };
}

// A loop that reads, writes and tells a line, as a learner's program does:
// enough for Asyncify to go through each of its passes' paths once.
function warmUpProgram() {
    const module = new binaryen.Module();
    try {
        const { i32, none } = binaryen;
        const four = binaryen.createType([i32, i32, i32, i32]);
        module.setMemory(1, 1, "memory");
        module.addFunctionImport("read", "wasi_snapshot_preview1", "fd_read", four, i32);
        module.addFunctionImport("write", "wasi_snapshot_preview1", "fd_write", four, i32);
        module.addFunctionImport("line", MARK_IMPORT.module, MARK_IMPORT.name, i32, none);
        const io = (name) => module.drop(module.call(name, [0, 0, 0, 0].map((value) => module.i32.const(value)), i32));
        const step = module.block(null, [
            module.call("line", [module.local.get(0, i32)], none),
            io("read"),
            io("write"),
            module.local.set(0, module.i32.add(module.local.get(0, i32), module.i32.const(1))),
            module.br("again", module.i32.lt_s(module.local.get(0, i32), module.i32.const(4))),
        ]);
        module.addFunction("_start", none, none, [i32], module.loop("again", step));
        module.addFunctionExport("_start", "_start");
        return module.emitBinary();
    } finally {
        module.dispose();
    }
}

// Lets the program's worker pause the program at WAITING_IMPORTS and pick
// it up again where it was (program-worker.js drives it). Asyncify's own
// optimisation of what it adds (at binaryen's -O2) takes two thirds of its
// time, some 200 ms a compile; these few passes after a plain Asyncify
// take half as long, and leave loops in main as fast as -O2 leaves them
// (a program's size grows by about a quarter).
const AFTER_ASYNCIFY = ["simplify-locals-nostructure", "vacuum", "reorder-locals", "coalesce-locals", "merge-blocks"];

function asyncify(wasm) {
    const module = binaryen.readBinary(wasm);
    try {
        binaryen.setPassArgument("asyncify-imports", WAITING_IMPORTS.join(","));
        binaryen.setOptimizeLevel(0);
        module.runPasses(["asyncify"]);
        binaryen.setOptimizeLevel(2);
        module.runPasses(AFTER_ASYNCIFY);
        return module.emitBinary();
    } finally {
        module.dispose();
    }
}

// The marked copy of the learner's text; for a main that cannot be
// followed line by line (inline asm, a statement from another file, no
// main), the text itself, with no lines, and a note that says why: the
// edit still runs, only unmarked.
function markedOrPlain(source, ast, diagnostics) {
    try {
        return markStatements(source, ast);
    } catch (error) {
        if (!(error instanceof MarkError))
            throw error;
        const said = `${error.message}; nesta execução, as linhas não serão marcadas.`;
        diagnostics.push({
            line: error.line || null,
            column: null,
            severity: "note",
            message: said.replace(/^[^:]+:(?:\d+:)? /, ""),
            file: SOURCE,
            text: said,
        });
        return { source, lines: [] };
    }
}

async function compile({ source, flags }) {
    const start = performance.now();
    const times = {};
    let mark = performance.now();
    const lap = (name) => {
        const now = performance.now();
        times[name] = now - mark;
        mark = now;
    };
    // The learner's own text first: its diagnostics are at the editor's
    // lines, and its syntax tree says which lines to mark.
    const checked = await runClang([...flags, ...DIAGNOSTIC_FLAGS, "-fsyntax-only", ...AST_ARGUMENTS, SOURCE], source);
    lap("checkMs");
    const diagnostics = parseDiagnostics(checked.stderr);
    const failed = checked.status !== 0 || diagnostics.some(({ severity }) => severity.endsWith("error"));
    const result = { ok: !failed, diagnostics, output: checked.stderr, program: undefined, timeMs: 0, times };
    if (failed) {
        result.timeMs = performance.now() - start;
        return result;
    }
    const marked = markedOrPlain(source, checked.stdout, result.diagnostics);
    lap("markMs");
    // Its warnings are the learner's own, heard above.
    const built = await runClang([...flags, ...DIAGNOSTIC_FLAGS, "-w", ...LINK_FLAGS, SOURCE, "-o", PROGRAM], marked.source);
    lap("buildMs");
    // What only the build finds, the linker's undefined function above all,
    // is the learner's too: an error, with no program.
    const wasm = built.files[PROGRAM];
    if (built.status !== 0 || !(wasm instanceof Uint8Array)) {
        const found = parseDiagnostics(built.stderr);
        if (found.length === 0)
            found.push({ line: null, column: null, severity: "error", message: "o programa não foi gerado", file: null, text: built.stderr });
        result.ok = false;
        result.diagnostics.push(...found);
        result.output += built.stderr;
        result.timeMs = performance.now() - start;
        return result;
    }
    const program = await asyncifier.asyncify(wasm);
    lap("asyncifyMs");
    result.program = { wasm: program.buffer.slice(program.byteOffset, program.byteOffset + program.byteLength), lines: marked.lines };
    result.timeMs = performance.now() - start;
    return result;
}

// Compiles run one after another, the warm-up's first.
let queue = Promise.resolve();
function serially(task) {
    const done = queue.then(task);
    queue = done.catch(() => {});
    return done;
}

// The last compile asked for, by its flags and source, and the promise of
// its result: the same text compiled again gets the same program, so a
// press on the text that the warm-up compiles waits for that compile, not
// for one more after it. Its wasm is kept here: each answer takes a copy.
let last = null; // { key, result }
function compileOnce(message) {
    const key = JSON.stringify([message.flags, message.source]);
    if (last?.key !== key) {
        const result = serially(() => compile(message));
        const kept = { key, result };
        last = kept;
        result.catch(() => {
            if (last === kept)
                last = null;
        });
    }
    return last.result;
}

// What the page hears of a compile: its own copy of the program, and the
// time that this request took, which for a text compiled before (or while
// it waited) is less than the compile's own.
async function answerCompile(message) {
    const arrived = performance.now();
    const result = await compileOnce(message);
    const waited = performance.now() - arrived;
    const program = result.program && { ...result.program, wasm: result.program.wasm.slice(0) };
    return { ...result, program, timeMs: Math.min(result.timeMs, waited) };
}

const HANDLERS = { load, compile: answerCompile, asyncifier: asyncifierLoad };

self.onmessage = async ({ data }) => {
    try {
        const result = await HANDLERS[data.type](data);
        const transfer = result?.program ? [result.program.wasm] : [];
        postMessage({ id: data.id, type: "done", result }, transfer);
    } catch (error) {
        console.error(error);
        const what = data.type === "load" ? "Não foi possível carregar o compilador" : "Erro interno do compilador";
        postMessage({ id: data.id, type: "failed", message: `${what}: ${error?.message ?? error}` });
    }
};
