// SPDX-License-Identifier: MIT
// Runs one compiled edit (lab-runner.js starts a fresh worker for each
// run) under a WASI preview1 of its own that gives the program its stdin,
// stdout and stderr, the clocks and random bytes, and nothing else: no
// files, no network, no page.
//
// What the program does that the page sees goes to the page as messages,
// in order: what it writes, the marked lines it reaches, its reads, its
// end. The page takes them one after another, and stops taking them while
// it pauses at a line (lab-runner.js): to the page, the program stopped
// there, though it may have run on a little, unseen. So a marked line
// costs a message, not a round trip, and the program waits for the page
// only to read, and when the page has not yet taken OUTPUT_WINDOW of what
// it sent, which bounds how far the program runs ahead. The program was
// made able to wait by binaryen's Asyncify (see compiler-worker.js): at
// such an import it unwinds its stack into a buffer here, returns from
// _start, and once the page answers is rewound into the same call, which
// then returns the answer.
//
// Messages in: { type: "start", wasm, lines } (lines: whether the page
// hears the marked lines), then { type: "input", bytes } and
// { type: "resume" }, the answers to what it waits for. Out: { type:
// "write", stream, bytes }, { type: "line", line }, either with `heard`
// when the program waits until the page has taken it; { type: "read",
// room }, and last { type: "exit", status } or { type: "exit", trap } for
// a program that trapped (abort() among them) or could not start.

const WASI = "wasi_snapshot_preview1";
const MARK = { module: "vetores", name: "line" };

const ERRNO = { SUCCESS: 0, BADF: 8, INVAL: 28, NOSYS: 52, SPIPE: 70, NOTCAPABLE: 76 };
const FILETYPE_CHARACTER_DEVICE = 2;
// A terminal's rights, with neither seek nor tell: wasi-libc takes such a
// stream for a tty, and so buffers stdout by lines, as on a terminal.
const RIGHTS_FD_READ = 1n << 1n;
const RIGHTS_FD_WRITE = 1n << 6n;
const RIGHTS_POLL = 1n << 27n;
const STDIN = 0;
const STREAMS = { 1: "stdout", 2: "stderr" };

// Asyncify's states, and the room for the saved stack: its own pages,
// grown past the program's memory before it starts, where its allocator
// never reaches (it takes memory from what it grows itself).
const NORMAL = 0;
const UNWINDING = 1;
const REWINDING = 2;
const PAGE_BYTES = 65536;
const STACK_PAGES = 16;

// What the program may send before the page has taken it: past this, it
// waits for the page, as a program waits when a terminal's buffer is full.
// A loop that prints without end then goes at the page's pace, and never
// floods it with more than it can show. A marked line counts as LINE_BYTES.
const OUTPUT_WINDOW = 64 * 1024;
const LINE_BYTES = 64;

class Exit {
    constructor(code) {
        this.code = code;
    }
}

let program = null; // the instance's exports
let stackAddress = 0;
let answered = null; // resolves the wait with the page's answer
let answer; // what the page answered, for the rewound call
let input = null; // bytes read but not yet taken, or null
let tellLines = false;
let lastLine = null;
let unheard = 0; // bytes sent since the page last said it had taken them
const closed = new Set();

const view = () => new DataView(program.memory.buffer);

// Asks the page, and unwinds the program until it answers.
function wait(message, transfer = []) {
    postMessage(message, transfer);
    const memory = view();
    memory.setUint32(stackAddress, stackAddress + 8, true);
    memory.setUint32(stackAddress + 4, stackAddress + STACK_PAGES * PAGE_BYTES, true);
    program.asyncify_start_unwind(stackAddress);
}

// Is this the call that a rewind brings back? Then the wait is over.
function rewound() {
    if (program.asyncify_get_state() !== REWINDING)
        return false;
    program.asyncify_stop_rewind();
    return true;
}

function buffers(iovs, count) {
    const memory = view();
    const list = [];
    for (let i = 0; i < count; i++)
        list.push({ pointer: memory.getUint32(iovs + 8 * i, true), length: memory.getUint32(iovs + 8 * i + 4, true) });
    return list;
}

function isStream(fd) {
    return fd >= 0 && fd <= 2 && !closed.has(fd);
}

const wasi = {
    fd_read(fd, iovs, count, readPointer) {
        const list = buffers(iovs, count);
        if (rewound()) {
            input = answer;
            unheard = 0; // the page took all that came before the read
        } else {
            if (fd !== STDIN || !isStream(fd))
                return ERRNO.BADF;
            const room = list.reduce((sum, { length }) => sum + length, 0);
            if (input === null && room > 0) {
                wait({ type: "read", room });
                return ERRNO.SUCCESS;
            }
        }
        // An empty answer is the end of input: a read of nothing.
        let taken = 0;
        const bytes = new Uint8Array(program.memory.buffer);
        for (const { pointer, length } of list) {
            if (input === null || taken >= input.length)
                break;
            const part = input.subarray(taken, taken + length);
            bytes.set(part, pointer);
            taken += part.length;
        }
        input = input !== null && taken < input.length ? input.subarray(taken) : null;
        view().setUint32(readPointer, taken, true);
        return ERRNO.SUCCESS;
    },
    fd_write(fd, iovs, count, writtenPointer) {
        // What it wrote went out before the wait; its count is in memory.
        if (rewound())
            return ERRNO.SUCCESS;
        if (!(fd in STREAMS) || !isStream(fd))
            return ERRNO.BADF;
        const list = buffers(iovs, count);
        const total = list.reduce((sum, { length }) => sum + length, 0);
        const bytes = new Uint8Array(total);
        const memory = new Uint8Array(program.memory.buffer);
        let offset = 0;
        for (const { pointer, length } of list) {
            bytes.set(memory.subarray(pointer, pointer + length), offset);
            offset += length;
        }
        view().setUint32(writtenPointer, total, true);
        if (total === 0)
            return ERRNO.SUCCESS;
        send({ type: "write", stream: STREAMS[fd], bytes }, total, [bytes.buffer]);
        return ERRNO.SUCCESS;
    },
    fd_fdstat_get(fd, pointer) {
        if (!isStream(fd))
            return ERRNO.BADF;
        const memory = view();
        memory.setUint8(pointer, FILETYPE_CHARACTER_DEVICE);
        memory.setUint16(pointer + 2, 0, true);
        memory.setBigUint64(pointer + 8, fd === STDIN ? RIGHTS_FD_READ | RIGHTS_POLL : RIGHTS_FD_WRITE | RIGHTS_POLL, true);
        memory.setBigUint64(pointer + 16, 0n, true);
        return ERRNO.SUCCESS;
    },
    fd_seek(fd) {
        return isStream(fd) ? ERRNO.SPIPE : ERRNO.BADF;
    },
    fd_close(fd) {
        if (!isStream(fd))
            return ERRNO.BADF;
        closed.add(fd);
        return ERRNO.SUCCESS;
    },
    // No directory is open to the program.
    fd_prestat_get() {
        return ERRNO.BADF;
    },
    proc_exit(code) {
        throw new Exit(code);
    },
    args_sizes_get(countPointer, sizePointer) {
        view().setUint32(countPointer, 0, true);
        view().setUint32(sizePointer, 0, true);
        return ERRNO.SUCCESS;
    },
    args_get() {
        return ERRNO.SUCCESS;
    },
    environ_sizes_get(countPointer, sizePointer) {
        view().setUint32(countPointer, 0, true);
        view().setUint32(sizePointer, 0, true);
        return ERRNO.SUCCESS;
    },
    environ_get() {
        return ERRNO.SUCCESS;
    },
    clock_res_get(id, pointer) {
        if (id > 3)
            return ERRNO.INVAL;
        view().setBigUint64(pointer, 1000n, true);
        return ERRNO.SUCCESS;
    },
    // The wall clock, then the monotonic one, which also stands for the
    // process's and the thread's CPU time.
    clock_time_get(id, precision, pointer) {
        if (id > 3)
            return ERRNO.INVAL;
        const nanoseconds = id === 0 ? BigInt(Date.now()) * 1000000n : BigInt(Math.round(performance.now() * 1e6));
        view().setBigUint64(pointer, nanoseconds, true);
        return ERRNO.SUCCESS;
    },
    random_get(pointer, length) {
        // getRandomValues fills at most 64 KiB at a time.
        for (let offset = 0; offset < length; offset += 65536)
            crypto.getRandomValues(new Uint8Array(program.memory.buffer, pointer + offset, Math.min(65536, length - offset)));
        return ERRNO.SUCCESS;
    },
    sched_yield() {
        return ERRNO.SUCCESS;
    },
};

// What a call the program may not make gets: no file or socket is open, no
// path can be opened, and nothing else is there.
function refusal(name) {
    const errno = name.startsWith("path_") ? ERRNO.NOTCAPABLE : /^(fd|sock)_/.test(name) ? ERRNO.BADF : ERRNO.NOSYS;
    return () => errno;
}

// Sends `message`, and waits for the page to take it if the window is full.
function send(message, bytes, transfer = []) {
    unheard += bytes;
    if (unheard < OUTPUT_WINDOW) {
        postMessage(message, transfer);
    } else {
        unheard = 0;
        wait({ ...message, heard: true }, transfer);
    }
}

function markedLine(line) {
    if (rewound() || !tellLines || line === lastLine)
        return;
    lastLine = line;
    send({ type: "line", line }, LINE_BYTES);
}

// The imports the module asks for, each from this file: an import from
// anywhere else traps when called.
function importsFor(module) {
    const imports = {};
    for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
        if (kind !== "function")
            continue;
        let call;
        if (from === WASI)
            call = Object.hasOwn(wasi, name) ? wasi[name] : refusal(name);
        else if (from === MARK.module && name === MARK.name)
            call = markedLine;
        else
            call = () => {
                throw new Error(`${from}.${name} não existe aqui`);
            };
        (imports[from] ??= {})[name] = call;
    }
    return imports;
}

async function run(wasm) {
    const module = await WebAssembly.compile(wasm);
    const instance = await WebAssembly.instantiate(module, importsFor(module));
    program = instance.exports;
    stackAddress = program.memory.grow(STACK_PAGES) * PAGE_BYTES;
    for (;;) {
        program._start();
        if (program.asyncify_get_state() !== UNWINDING)
            return 0; // main returned 0: wasi-libc calls proc_exit only for others
        program.asyncify_stop_unwind();
        answer = await new Promise((resolve) => (answered = resolve));
        program.asyncify_start_rewind(stackAddress);
    }
}

self.onmessage = async ({ data }) => {
    if (data.type !== "start") {
        answered?.(data.bytes);
        answered = null;
        return;
    }
    tellLines = data.lines;
    try {
        postMessage({ type: "exit", status: await run(data.wasm) });
    } catch (error) {
        if (error instanceof Exit) {
            postMessage({ type: "exit", status: error.code });
        } else {
            console.error(error);
            postMessage({ type: "exit", trap: String(error) });
        }
    }
};
