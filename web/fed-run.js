// SPDX-License-Identifier: MIT
// A run of a built program with all of its input given at once, as the
// teacher's VPL cases and the lab's "Comparar" need it: the input's chunks,
// one to a read (split where a read has less room), then the end of the
// input at every read after; what it writes, stdout and stderr in the
// order written, as one run of bytes.

// Long enough for any run of the built programs on a terminal's worth of
// input; one that takes longer is not theirs.
const RUN_LIMIT_MS = 10000;

export function joinBytes(chunks) {
    const bytes = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.length, 0));
    let at = 0;
    for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
    }
    return bytes;
}

// Resolves with { status, output } (output: the bytes written), or with
// null for a run that did not end in time, which is cancelled.
export function runWithInput(runner, program, chunks) {
    const pending = chunks.map((bytes) => bytes.slice());
    const written = [];
    return new Promise((resolve) => {
        const run = runner.start(program, {
            read(room) {
                const next = pending[0];
                if (next === undefined)
                    return Promise.resolve(new Uint8Array(0));
                if (next.length <= room) {
                    pending.shift();
                    return Promise.resolve(next);
                }
                pending[0] = next.subarray(room);
                return Promise.resolve(next.subarray(0, room));
            },
            write: (stream, bytes) => written.push(bytes.slice()),
        });
        const timer = setTimeout(() => {
            run.cancel();
            resolve(null);
        }, RUN_LIMIT_MS);
        run.status.then((status) => {
            clearTimeout(timer);
            resolve({ status, output: joinBytes(written) });
        });
    });
}
