// SPDX-License-Identifier: MIT
// The browser's Worker, as far as the lab's modules use it, for tests under
// Node: a worker thread that runs the module at `url` with `self`,
// `postMessage` and `onmessage` as a dedicated worker has them. Messages
// that arrive before the module has run wait for it, as a browser's do.
import { Worker as Thread } from "node:worker_threads";

const BOOTSTRAP = `
const { parentPort, workerData } = require("node:worker_threads");
globalThis.self = globalThis;
globalThis.postMessage = (data, transfer) => parentPort.postMessage(data, transfer);
let early = [];
parentPort.on("message", (data) => (early ? early.push(data) : globalThis.onmessage?.({ data })));
import(workerData.url).then(() => {
    const waiting = early;
    early = null;
    for (const data of waiting) globalThis.onmessage?.({ data });
}, (error) => parentPort.postMessage({ bootstrapError: String(error && error.stack || error) }));
`;

export class WebWorker {
    constructor(url) {
        this.thread = new Thread(BOOTSTRAP, { eval: true, workerData: { url: String(url) } });
        this.thread.on("message", (data) => {
            if (data && data.bootstrapError)
                this.onerror?.({ message: data.bootstrapError });
            else
                this.onmessage?.({ data });
        });
        this.thread.on("error", (error) => this.onerror?.({ message: String(error) }));
    }

    postMessage(data, transfer) {
        this.thread.postMessage(data, transfer);
    }

    terminate() {
        this.thread.terminate();
    }
}
