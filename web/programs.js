// SPDX-License-Identifier: MIT
// What the page knows of each program, in one place: its name, its arrays
// with the names and lengths its source gives them, and the lines it
// prints. The number patterns take exactly what "%i" and "%.3f" write; a
// named group `array`, `index` or `value` says where a value goes.

const INTEGER = String.raw`-?\d+`;
const FIXED3 = String.raw`-?\d+\.\d{3}`;

// What a shell reports for a program ended by Ctrl-C (SIGINT), and for one
// that emscripten's runtime aborts (a trap) or that cannot start (SIGABRT).
export const INTERRUPTED = 130;
export const ABORTED = 134;

export const PROGRAMS = Object.freeze({
    quadstat: {
        name: "quadstat",
        arrays: [{ name: "valores", length: 4 }],
        // It asks for its array's cells one by one: a prompt, then an
        // echo of the value read, which goes into the next cell.
        input: {
            array: "valores",
            prompt: /^Digite o valor e tecle 'Enter'$/,
            echo: new RegExp(`^Voce teclou: (?<value>${INTEGER})$`),
        },
        listing: new RegExp(`^Vetor (?<array>valores)\\[(?<index>\\d+)\\]=(?<value>${INTEGER})$`),
        results: [
            { key: "soma", label: "Soma dos valores", pattern: new RegExp(`^=== A soma dos valores eh = (?<value>${INTEGER}) ===$`) },
            { key: "media", label: "Média", pattern: new RegExp(`^=== A media eh = (?<value>${FIXED3})$`) },
            { key: "variancia", label: "Variância", pattern: new RegExp(`^=== A variancia do vetor eh = (?<value>${FIXED3}) ===$`) },
        ],
        // The chart of each value's distance from the mean.
        chart: { array: "valores", mean: "media" },
        blankLines: true,
    },
    initlist: {
        name: "initlist",
        arrays: [
            { name: "valorZero", length: 4 },
            { name: "valor", length: 5 },
            { name: "semInicializador", length: 3 },
        ],
        listing: new RegExp(`^vetor (?<array>valorZero|valor|semInicializador)\\[(?<index>\\d+)\\] = (?<value>${INTEGER})$`),
        results: [],
        blankLines: true,
    },
    clearlist: {
        name: "clearlist",
        arrays: [{ name: "valor", length: 4 }],
        // Its one array goes unnamed in the listing.
        listing: new RegExp(`^valor do vetor\\[(?<index>\\d+)\\] = (?<value>${INTEGER})$`),
        results: [],
        blankLines: false,
    },
});

// The description of `name`, or undefined for no program of the page's.
export function programDescription(name) {
    return Object.hasOwn(PROGRAMS, name) ? PROGRAMS[name] : undefined;
}
