// SPDX-License-Identifier: MIT
// The code panel's markup, as tools/highlight-code.js makes it at build
// time and code/code-lines.js puts it in its elements: one element per line
// of the file, in order, each with that line's text and balanced spans of
// its own, however highlight.js's tokens span lines. It needs highlight.js
// from the web build's npm ci, on NODE_PATH.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { CHUNK_LINES, linesMarkup } from "../../web/code/code-lines.js";

const TOOL = fileURLToPath(new URL("../../web/tools/highlight-code.js", import.meta.url));

// Each case's file, and why it is there.
const CASES = [
    // A block comment and a raw string, each over several lines: a span
    // left open at a line's end would swallow the lines after it.
    ["spans over lines", "int main() {\n    /* one\n       two */\n    const char* s = R\"(a\nb)\";\n    return 0;\n}\n"],
    // Windows line ends, blank lines, and no line end after the last line.
    ["CRLF, blank lines, no last line end", "// a\r\n\r\n\r\nint x = 1 < 2 && 3 > 2;"],
    // Markup characters in the code stay text.
    ["markup in the code", "// <b>x</b> & \"y\" 'z'\nint main() { return 0; }\n"],
    // More lines than a chunk holds: the second chunk's lines go on from
    // the first's numbers.
    ["two chunks", "int x = 0;\n".repeat(CHUNK_LINES + 3)],
];

function decode(html) {
    return html
        .replace(/<[^>]*>/g, "")
        .replace(/&lt;/g, "<")
        .replace(/&gt;/g, ">")
        .replace(/&quot;/g, '"')
        .replace(/&#x27;/g, "'")
        .replace(/&amp;/g, "&");
}

test("one balanced element per line, with the line's text", (context) => {
    if (!process.env.NODE_PATH) {
        context.skip("NODE_PATH names no node_modules with highlight.js (the web build's npm ci installs it)");
        return;
    }
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vetores-highlight-"));
    try {
        const pairs = CASES.map(([, text], index) => {
            const file = path.join(folder, `case${index}.cpp`);
            fs.writeFileSync(file, text);
            return `case${index}=${file}`;
        });
        const output = path.join(folder, "code.mjs");
        execFileSync(process.execPath, [TOOL, output, ...pairs], { env: process.env });
        const code = JSON.parse(fs.readFileSync(output, "utf8").replace(/^export const code = /, "").replace(/;\s*$/, ""));
        CASES.forEach(([name, text], index) => {
            // The lines come in chunks (whole lines each), and nothing else
            // is outside them.
            const markup = linesMarkup(code[`case${index}`]).replace(/<div class="code-chunk">((?:<div class="code-line" data-line="\d+">.*?<\/div>)+)<\/div>/gs, "$1");
            const lines = markup.match(/<div class="code-line" data-line="\d+">.*?<\/div>/gs);
            assert.equal(lines.join(""), markup, `${name}: nothing outside the line elements and their chunks`);
            const expected = text.replace(/\r\n/g, "\n").replace(/\n$/, "").split("\n");
            assert.equal(lines.length, expected.length, `${name}: one element per line`);
            lines.forEach((line, at) => {
                assert.ok(line.startsWith(`<div class="code-line" data-line="${at + 1}">`), `${name}: line ${at + 1} in order`);
                const inner = line.replace(/^<div[^>]*>/, "").replace(/<\/div>$/, "");
                assert.equal((inner.match(/<span /g) || []).length, (inner.match(/<\/span>/g) || []).length,
                    `${name}: line ${at + 1}'s spans are balanced: ${inner}`);
                assert.equal(decode(inner), expected[at], `${name}: line ${at + 1}'s text`);
            });
        });
        // The comment's second line is coloured as a comment too.
        assert.match(linesMarkup(code.case0), /data-line="3"><span class=hljs-comment>/);
        // Whole lines in each chunk, CHUNK_LINES of them but in the last.
        const chunks = linesMarkup(code.case3).match(/<div class="code-chunk">.*?<\/div><\/div>/gs);
        assert.deepEqual(chunks.map((chunk) => chunk.match(/class="code-line"/g).length), [CHUNK_LINES, 3]);
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});
