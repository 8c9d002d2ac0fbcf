// SPDX-License-Identifier: MIT
// The code panel's lines as the page shows them, from the markup that the
// build made of a main.cpp (tools/highlight-code.js): one line of markup
// per line of the file, balanced, the lines joined by "\n" (which the
// markup never holds otherwise: highlight.js escapes nothing into one).
// The page carries them so, bare: the elements around each line would be
// a third of the markup, and every byte of the page is read, and its
// script parsed, at each start-up, the two programs that do not run
// included; here they are put around the chosen program's lines once they
// go in, after the first prompt.

// As in code.css, which gives a chunk out of view the height of this many
// lines.
export const CHUNK_LINES = 32;

// The markup of `code`'s lines: one <div class="code-line" data-line="N">
// per line, in order, in <div class="code-chunk">s of CHUNK_LINES lines.
export function linesMarkup(code) {
    const lines = code.split("\n");
    const chunks = [];
    for (let at = 0; at < lines.length; at += CHUNK_LINES) {
        const divs = lines
            .slice(at, at + CHUNK_LINES)
            .map((line, index) => `<div class="code-line" data-line="${at + index + 1}">${line}</div>`);
        chunks.push(`<div class="code-chunk">${divs.join("")}</div>`);
    }
    return chunks.join("");
}
