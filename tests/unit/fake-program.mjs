// SPDX-License-Identifier: MIT
// A stand-in for the page's programs in tests that need no browser: a small
// program that reads integers the way stdio does, a buffer at a time, and
// waits only when its buffer is empty. It asks for two values, echoes each,
// refuses a word (and the rest of its line) on stderr, stops at the end of
// the input, and prints their sum.

// Their descriptions, as programs.js describes the page's programs.
export const fakestat = {
    name: "fakestat",
    arrays: [{ name: "valores", length: 2 }],
    input: { array: "valores", prompt: /^Digite um valor$/, echo: /^Voce digitou: (?<value>-?\d+)$/ },
    listing: null,
    results: [{ key: "soma", label: "Soma", pattern: /^Soma = (?<value>-?\d+)$/ }],
};
export const fakelist = {
    name: "fakelist",
    arrays: [{ name: "item", length: 3 }],
    listing: /^item\[(?<index>\d)\] = (?<value>\d+)$/,
    results: [],
};

async function fakestatMain(read, write) {
    const buffer = [];
    let ended = false;
    async function peek() {
        while (buffer.length === 0) {
            if (ended)
                return null;
            const bytes = await read(4096);
            if (bytes.length === 0)
                ended = true;
            buffer.push(...new TextDecoder().decode(bytes));
        }
        return buffer[0];
    }
    const values = [];
    while (values.length < 2) {
        write("stdout", "Digite um valor\n");
        while (/\s/.test((await peek()) ?? "x"))
            buffer.shift();
        if ((await peek()) === null) {
            write("stderr", `fakestat: a entrada acabou antes do valor ${values.length + 1}\n`);
            return 1;
        }
        let token = "";
        while (/[-0-9]/.test((await peek()) ?? "x"))
            token += buffer.shift();
        if (!/^-?\d+$/.test(token)) {
            write("stderr", "fakestat: valor invalido\n");
            for (let c = await peek(); c !== null; c = await peek()) {
                buffer.shift();
                if (c === "\n")
                    break;
            }
            continue;
        }
        values.push(Number(token));
        write("stdout", `Voce digitou: ${Number(token)}\n`);
    }
    write("stdout", `Soma = ${values[0] + values[1]}\n`);
    return 0;
}

async function fakelistMain(read, write) {
    for (let i = 0; i < 3; i++)
        write("stdout", `item[${i}] = ${10 * (i + 1)}\n`);
    return 0;
}

const mains = { fakestat: fakestatMain, fakelist: fakelistMain };

// As the page's Programs.start: a fresh run of `name`.
export function start(name, { read, write }) {
    let cancelled = false;
    const encoder = new TextEncoder();
    const status = mains[name](read, (stream, text) => {
        if (!cancelled)
            write(stream, encoder.encode(text));
    });
    return {
        status: status.then((value) => (cancelled ? new Promise(() => {}) : value)),
        cancel() {
            cancelled = true;
        },
    };
}

export const runner = { start };
