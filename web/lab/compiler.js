// SPDX-License-Identifier: MIT
// The laboratory's compiler, as the page sees it: clang++ from
// @yowasp/clang and binaryen's Asyncify, in two Workers of their own
// (compiler-worker.js), so that neither the download of about 100 MB nor a
// compile ever holds the page up. The workers keep the compiler loaded
// between compiles; close() ends them, and with them the compiler's memory.

// The web build's own warnings and standard (web/CMakeLists.txt), at -O2:
// a learner's edit is held to what the built programs are held to.
export const COMPILE_FLAGS = Object.freeze(["-std=c++20", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Wshadow"]);

// The biggest main.cpp taken, in UTF-8: the programs are a few kilobytes,
// and a paste of something else should fail at once, not after a long compile.
export const SOURCE_LIMIT = 256 * 1024;

// How long a compile may take before it is given up, in milliseconds.
export const COMPILE_TIMEOUT = 30000;

// A failure that the learner reads: its message is Portuguese.
export class LabError extends Error {
    constructor(message) {
        super(message);
        this.name = "LabError";
    }
}

const encoder = new TextEncoder();

function kibibytes(bytes) {
    return `${Math.ceil(bytes / 1024)} KiB`;
}

export class LabCompiler {
    // base: the URL of the lab's folder, where compiler-worker.js is, with
    // the compiler's files under compiler/. files overrides where the
    // worker and the two libraries are (the unit tests take them from
    // node_modules).
    constructor(base, files = {}) {
        this.files = {
            worker: String(files.worker ?? new URL("compiler-worker.js", base)),
            clang: String(files.clang ?? new URL("compiler/bundle.js", base)),
            binaryen: String(files.binaryen ?? new URL("compiler/binaryen.js", base)),
        };
        this.worker = null; // clang's
        this.asyncifier = null; // binaryen's
        this.loaded = null; // the promise of the worker's load
        this.waiting = new Map(); // request id -> { resolve, reject }
        this.nextId = 1;
        this.queue = Promise.resolve(); // compiles run one after another
    }

    // Starts the worker and has it instantiate clang and binaryen, once;
    // resolves with the time each took, in milliseconds ({ clangMs,
    // binaryenMs }). progress({ loaded, total }), if given, hears the
    // download of the compiler's files, in bytes. warmUp, a source (the
    // text in the editor), is compiled once after the load, unseen: the
    // engine then has compiled the compiler's code that a compile runs, and
    // the learner's first compile of another text takes 0.7 s, not 2
    // (Chromium); a compile of that same text gets the warm-up's result,
    // at once or as soon as it is there. A source over SOURCE_LIMIT is no
    // warm-up: its compile is refused before any work. A failed
    // load leaves no worker behind: the next call tries again from the
    // start.
    load({ progress, warmUp } = {}) {
        if (this.loaded)
            return this.loaded;
        // Clang's worker, and binaryen's beside it, joined by a channel
        // of their own.
        const worker = new Worker(this.files.worker, { type: "module" });
        const asyncifier = new Worker(this.files.worker, { type: "module" });
        this.worker = worker;
        this.asyncifier = asyncifier;
        worker.onmessage = ({ data }) => this.receive(data);
        for (const each of [worker, asyncifier]) {
            each.onerror = (event) => {
                event.preventDefault?.();
                if (this.worker === worker)
                    this.close(new LabError(`O compilador parou com um erro: ${event.message ?? event}`));
            };
        }
        const channel = new MessageChannel();
        asyncifier.postMessage({ type: "asyncifier", binaryen: this.files.binaryen, port: channel.port2 }, [channel.port2]);
        this.progress = progress;
        if (warmUp !== undefined && encoder.encode(warmUp).length > SOURCE_LIMIT)
            warmUp = undefined;
        this.loaded = this.request(
            { type: "load", clang: this.files.clang, flags: [...COMPILE_FLAGS], warmUp, listening: progress !== undefined, port: channel.port1 },
            [channel.port1],
        );
        this.loaded.catch(() => {
            if (this.worker === worker)
                this.close();
        });
        return this.loaded;
    }

    // Compiles the learner's main.cpp; see LAB-API.md for the result. It
    // rejects with a LabError, before any work, for a source over
    // SOURCE_LIMIT bytes, and for a compile past `timeout` milliseconds,
    // whose worker is then ended (the next compile loads a fresh one).
    compile(source, { timeout = COMPILE_TIMEOUT } = {}) {
        const bytes = encoder.encode(source).length;
        if (bytes > SOURCE_LIMIT)
            return Promise.reject(
                new LabError(`O programa tem ${kibibytes(bytes)}, mais que o limite de ${kibibytes(SOURCE_LIMIT)}: não foi compilado.`),
            );
        const compiled = this.queue.then(async () => {
            await this.load();
            const worker = this.worker;
            let timer;
            const expired = new Promise((resolve, reject) => {
                timer = setTimeout(() => {
                    const error = new LabError(`A compilação passou de ${(timeout / 1000).toLocaleString("pt-BR")} s e foi interrompida.`);
                    reject(error);
                    if (this.worker === worker)
                        this.close(error);
                }, timeout);
            });
            try {
                return await Promise.race([this.request({ type: "compile", source, flags: [...COMPILE_FLAGS] }), expired]);
            } finally {
                clearTimeout(timer);
            }
        });
        this.queue = compiled.catch(() => {});
        return compiled;
    }

    // Ends the worker: the compiler's memory goes with it. What waits on it
    // is refused; a later load() or compile() starts afresh.
    close(reason = new LabError("O compilador foi fechado.")) {
        if (!this.worker)
            return;
        this.worker.terminate();
        this.asyncifier.terminate();
        this.worker = null;
        this.asyncifier = null;
        this.loaded = null;
        this.fail(reason);
    }

    request(message, transfer = []) {
        const id = this.nextId++;
        return new Promise((resolve, reject) => {
            this.waiting.set(id, { resolve, reject });
            this.worker.postMessage({ ...message, id }, transfer);
        });
    }

    receive(data) {
        if (data.type === "progress") {
            this.progress?.({ loaded: data.loaded, total: data.total });
            return;
        }
        const waiter = this.waiting.get(data.id);
        if (!waiter)
            return;
        this.waiting.delete(data.id);
        if (data.type === "failed")
            waiter.reject(new LabError(data.message));
        else
            waiter.resolve(data.result);
    }

    fail(error) {
        const waiting = [...this.waiting.values()];
        this.waiting.clear();
        for (const waiter of waiting)
            waiter.reject(error);
    }
}
