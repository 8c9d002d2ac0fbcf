// SPDX-License-Identifier: MIT
// The bridge to the programs: each one is its own main.cpp, compiled to
// WebAssembly, with emscripten's module factory and the binary in base64
// that the build embeds. A run is a fresh instance of it, so nothing of an
// earlier run survives into the next, as with a process.

import { ABORTED } from "./programs.js";

const STREAMS = { 1: "stdout", 2: "stderr" };

// The engine's own decoder where it has one: the loop below, run once at a
// program's first start, before the engine has made anything faster of it,
// took some 2 ms for quadstat's binary in Chromium, the decoder 0.2 ms.
function decode(base64) {
    if (typeof Uint8Array.fromBase64 === "function")
        return Uint8Array.fromBase64(base64);
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++)
        bytes[i] = text.charCodeAt(i);
    return bytes;
}

export class Runner {
    // factories: { NAME: emscripten's module factory }; binaries: { NAME:
    // its WebAssembly, in base64 }. Each is decoded and compiled when it
    // is first started, and kept for its later runs: the page's start-up
    // pays for the program that is chosen, not for all three. Compiled and
    // instantiated there and then, not with the promises of
    // WebAssembly.compile and instantiate: quadstat's 20 KB take 0.7 ms so in
    // Chromium, and the program writes its first prompt in the task of the
    // press, in time for the next frame. Waited for, the page drew a
    // frame without it, and the prompt came a frame later.
    constructor(factories, binaries) {
        this.factories = factories;
        this.binaries = binaries;
        this.compiled = {};
    }

    compile(name) {
        this.compiled[name] ??= new WebAssembly.Module(decode(this.binaries[name]));
        return this.compiled[name];
    }

    // Starts `name`. read(room) gives its stdin (see LineDiscipline.read);
    // write(stream, bytes) takes what it writes, stream being "stdout" or
    // "stderr". line(n), if given, hears each line of the program's main.cpp
    // that main reaches (a line reached again straight after itself is not
    // told twice), once all that the program wrote before it has gone to
    // write(); should it return a promise, the program pauses at that line
    // until the promise settles. Its `status` resolves with the exit status,
    // as main's return or exit() gives it. A run that is given up (see
    // cancel) resolves never, and writes nothing more.
    start(name, { read, write, line }) {
        let cancelled = false;
        let lastLine = null;
        let failToStart;
        const notStarted = new Promise((resolve) => (failToStart = resolve));
        const ran = (async () => {
            const module = await this.factories[name]({
                instantiateWasm: (imports, receive) => {
                    // Instantiated here, the run needs no wait to start.
                    try {
                        const binary = this.compile(name);
                        const instance = new WebAssembly.Instance(binary, imports);
                        receive(instance, binary);
                        return instance.exports;
                    } catch (error) {
                        console.error(error);
                        failToStart(ABORTED);
                        return {};
                    }
                },
                readInput: (room) => read(room),
                reachLine:
                    line &&
                    ((number) => {
                        if (cancelled || number === lastLine)
                            return undefined;
                        lastLine = number;
                        return line(number);
                    }),
                writeOutput: (fd, bytes) => {
                    if (!cancelled)
                        write(STREAMS[fd], bytes);
                },
                // Emscripten's own messages (an abort's reason) go to the
                // browser's console, not to the program's streams.
                print: (text) => console.log(text),
                printErr: (text) => console.warn(text),
            });
            try {
                // A return from main after a wait loses its value in
                // emscripten's own start-up, so main is called here and its
                // value handed to exit(), which flushes stdio and ends the
                // runtime; exit() from inside main comes out the same way.
                const value = await module.ccall("main", "number", ["number", "number"], [0, 0], {
                    async: true,
                });
                module._exit(value);
                return value;
            } catch (error) {
                if (error && error.name === "ExitStatus")
                    return error.status;
                console.error(error);
                return ABORTED;
            }
        })();
        const status = Promise.race([notStarted, ran]);
        return {
            status: status.then((value) => (cancelled ? new Promise(() => {}) : value)),
            cancel() {
                cancelled = true;
            },
        };
    }
}
