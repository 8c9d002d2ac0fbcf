// SPDX-License-Identifier: MIT
// Runs a compiled edit (compiler.js) as the page's Runner runs a built
// program, by the same contract (see Runner.start in ../runner.js), but
// each run in a Worker of its own (program-worker.js): an endless loop
// holds up that worker only, and cancel() ends it at once. What the
// program does comes as messages, which are taken strictly in order, and
// not at all while a line's pause lasts: the program seems stopped there,
// whatever it did meanwhile.

import { ABORTED } from "../programs.js";

export class LabRunner {
    // worker: the URL of program-worker.js, beside this module by default.
    constructor(worker = new URL("program-worker.js", import.meta.url)) {
        this.worker = String(worker);
    }

    // Starts `program` ({ wasm, lines }, from LabCompiler.compile): a fresh
    // worker and a fresh instance. read(room) gives its stdin (an empty
    // array is the end of input); write(stream, bytes) takes what it writes,
    // stream being "stdout" or "stderr"; line(n), if given, hears each
    // marked line of main that the program reaches, after all that it wrote
    // before, and the program waits there until what it returns settles.
    // `status` resolves with the exit status, ABORTED for a trap; a
    // cancelled run's never does, and it writes nothing more.
    start(program, { read, write, line }) {
        const worker = new Worker(this.worker, { type: "module" });
        let cancelled = false;
        let settle;
        const status = new Promise((resolve) => (settle = resolve));
        const answer = (message) => {
            if (!cancelled)
                worker.postMessage(message);
        };
        const finish = (value) => {
            worker.terminate();
            if (!cancelled)
                settle(value);
        };
        // Each message's part, which may take a while: the next waits.
        const take = async (data) => {
            switch (data.type) {
                case "write":
                    write(data.stream, data.bytes);
                    break;
                case "line": {
                    const pause = line(data.line);
                    // A refused pause ends as well: a run is never left
                    // hanging by its observer.
                    if (pause && typeof pause.then === "function")
                        await Promise.resolve(pause).catch(() => {});
                    break;
                }
                case "read": {
                    // A refused read is taken for the end of input.
                    const bytes = await Promise.resolve()
                        .then(() => read(data.room))
                        .catch(() => new Uint8Array(0));
                    answer({ type: "input", bytes });
                    return;
                }
                case "exit":
                    if (data.trap !== undefined)
                        console.error(data.trap);
                    finish(data.trap === undefined ? data.status : ABORTED);
                    return;
            }
            if (data.heard)
                answer({ type: "resume" });
        };
        const waiting = [];
        let taking = false;
        worker.onmessage = async ({ data }) => {
            waiting.push(data);
            if (taking)
                return;
            taking = true;
            while (waiting.length > 0 && !cancelled)
                await take(waiting.shift());
            taking = false;
        };
        worker.onerror = (event) => {
            event.preventDefault?.();
            console.error(event.message ?? event);
            finish(ABORTED);
        };
        worker.postMessage({ type: "start", wasm: program.wasm, lines: Boolean(line) });
        return {
            status,
            cancel() {
                cancelled = true;
                worker.terminate();
            },
        };
    }
}
