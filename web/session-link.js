// SPDX-License-Identifier: MIT
// A run as a link: the fragment of the page's own address holds the program
// and the keys of each hand-over, which never leave the browser.
//
//   #programa=quadstat&entrada=1%0A&entrada=2%203%0A&entrada=%04
//
// Each "entrada" is one hand-over, as the terminal gives it to the program:
// a line with its Enter (%0A), several for a paste, a piece of a line with
// Ctrl-D (%04), Ctrl-D alone (the end of the input), or a line cut by
// Ctrl-C (%03), which can only be the last.

import { END, INTERRUPT, LINE_FEED } from "./line-discipline.js";

// Enough for any run of these programs many times over, and far from what
// an address may hold.
const MAX_HAND_OVERS = 512;
const MAX_KEYS = 32 * 1024;

const NOT_A_LINK = "O endereço não traz uma execução que esta página saiba repetir";

// The fragment, with "#", for `program` (a name) and its hand-overs.
export function encodeLink(program, keys) {
    const parts = [`programa=${encodeURIComponent(program)}`];
    for (const key of keys)
        parts.push(`entrada=${encodeURIComponent(key)}`);
    return "#" + parts.join("&");
}

// Reads a fragment (with or without "#"). Returns null for none, { program,
// keys } for a run of one of `programs` (names), or { error } with a plain
// message saying what is wrong with it.
export function decodeLink(fragment, programs) {
    const text = String(fragment || "").replace(/^#/, "");
    if (text === "")
        return null;
    if (text.length > 3 * MAX_KEYS)
        return { error: `${NOT_A_LINK}: ele é longo demais.` };
    let program = null;
    const keys = [];
    for (const part of text.split("&")) {
        const equals = part.indexOf("=");
        const name = equals < 0 ? part : part.slice(0, equals);
        let value;
        try {
            value = decodeURIComponent(equals < 0 ? "" : part.slice(equals + 1));
        } catch {
            return { error: `${NOT_A_LINK}: "${name}" tem um código % inválido.` };
        }
        if (name === "programa") {
            if (program !== null)
                return { error: `${NOT_A_LINK}: ele nomeia o programa mais de uma vez.` };
            program = value;
        } else if (name === "entrada") {
            keys.push(value);
        } else {
            return { error: `${NOT_A_LINK}: não conhece a parte "${name.slice(0, 20)}".` };
        }
    }
    if (program === null)
        return { error: `${NOT_A_LINK}: falta o programa.` };
    if (!programs.includes(program))
        return { error: `${NOT_A_LINK}: "${program.slice(0, 20)}" não é um destes programas.` };
    if (keys.length > MAX_HAND_OVERS || keys.reduce((total, key) => total + key.length, 0) > MAX_KEYS)
        return { error: `${NOT_A_LINK}: ele tem entradas demais.` };
    for (const [index, key] of keys.entries()) {
        const last = index === keys.length - 1;
        const body = key.replace(/[\n\x04\x03]$/, "");
        if (key === "" || /[\x00-\x08\x0b-\x1f\x7f\x80-\x9f]/.test(body.replace(/\n/g, "")))
            return { error: `${NOT_A_LINK}: a entrada ${index + 1} não é uma linha que se digite.` };
        const ending = key[key.length - 1];
        if (ending === INTERRUPT && !last)
            return { error: `${NOT_A_LINK}: depois de Ctrl-C não há mais entradas.` };
        if (ending !== LINE_FEED && ending !== END && ending !== INTERRUPT && !last)
            return { error: `${NOT_A_LINK}: a entrada ${index + 1} não termina em Enter nem em Ctrl-D.` };
    }
    return { program, keys };
}
