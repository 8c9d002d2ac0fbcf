// SPDX-License-Identifier: MIT
// "Comparar com o original": the input that the edit's last run read, byte
// for byte and read by read (an empty read being the end of the input),
// given to the built program; then the two outputs, line by line, as the
// terminal shows them, stdout and stderr in the order written.

import { joinBytes, runWithInput } from "../fed-run.js";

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
    return new TextDecoder().decode(joinBytes(chunks));
}

// Runs `program` (a built one's name) through `runner` with the reads of
// `record`; resolves with its output, or null if it did not end in time.
export async function replayInput(runner, program, record) {
    const run = await runWithInput(runner, program, record.reads);
    return run === null ? null : new TextDecoder().decode(run.output);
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
