// SPDX-License-Identifier: MIT
// "Comparar com o original": the input that the edit's last run read, byte
// for byte and read by read (an empty read being the end of the input),
// given to the built program; then the two outputs, line by line, as the
// terminal shows them, stdout and stderr in the order written.

// Long enough for any run of the built programs on a terminal's worth of
// input; one that takes longer is not theirs.
const RUN_LIMIT_MS = 10000;

// A run's record: what it read and what it wrote. wrap(io) gives the io
// (see Runner.start) that the run is started with, recording both.
export class RunRecord {
    constructor() {
        this.reads = [];
        this.written = [];
        this.status = null;
    }

    wrap({ read, write, line }) {
        return {
            read: async (room) => {
                const bytes = await read(room);
                this.reads.push(bytes.slice());
                return bytes;
            },
            write: (stream, bytes) => {
                this.written.push(bytes.slice());
                write(stream, bytes);
            },
            line,
        };
    }
}

function join(chunks) {
    const bytes = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.length, 0));
    let at = 0;
    for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
    }
    return new TextDecoder().decode(bytes);
}

// Runs `program` (a built one's name) through `runner` with the reads of
// `record`; resolves with its output, or null if it did not end in time.
export function replayInput(runner, program, record) {
    const pending = record.reads.map((bytes) => bytes.slice());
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
        run.status.then(() => {
            clearTimeout(timer);
            resolve(join(written));
        });
    });
}

// null when both wrote the same, else { line (1-based), edit, original },
// the first line that differs, each undefined where that output had ended.
export function firstDifference(editOutput, originalOutput) {
    const edit = editOutput.split("\n");
    const original = originalOutput.split("\n");
    for (let index = 0; index < Math.max(edit.length, original.length); index++) {
        if (edit[index] !== original[index])
            return { line: index + 1, edit: edit[index], original: original[index] };
    }
    return null;
}

export async function compare(runner, program, record) {
    const original = await replayInput(runner, program, record);
    if (original === null)
        return { timedOut: true };
    return { difference: firstDifference(join(record.written), original) };
}
