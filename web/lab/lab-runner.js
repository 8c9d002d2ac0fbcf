// SPDX-License-Identifier: MIT
// Runs a compiled edit (compiler.js) as the page's Runner runs a built
// program, by the same contract (see Runner.start in ../runner.js), but
// each run in a Worker of its own (program-worker.js): an endless loop
// holds up that worker only, and cancel() ends it at once.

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
        worker.onmessage = ({ data }) => {
            if (cancelled)
                return;
            switch (data.type) {
                case "write":
                    write(data.stream, data.bytes);
                    if (data.heard)
                        answer({ type: "resume" });
                    break;
                case "read":
                    // A refused read is taken for the end of input, so that
                    // a run is never left waiting for nothing.
                    Promise.resolve()
                        .then(() => read(data.room))
                        .then(
                            (bytes) => answer({ type: "input", bytes }),
                            () => answer({ type: "input", bytes: new Uint8Array(0) }),
                        );
                    break;
                case "line": {
                    const resume = () => answer({ type: "resume" });
                    Promise.resolve()
                        .then(() => line(data.line))
                        .then(resume, resume);
                    break;
                }
                case "exit":
                    if (data.trap !== undefined)
                        console.error(data.trap);
                    finish(data.trap === undefined ? data.status : ABORTED);
                    break;
            }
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
