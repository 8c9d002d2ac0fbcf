// SPDX-License-Identifier: MIT
// Writes the ES module that hands the code panel (code/) each program's
// main.cpp, coloured by highlight.js here, at build time, so that the page
// carries ready markup and spends none of its start-up on it:
//
//   node highlight-code.js OUTPUT NAME=FILE...
//
// The module exports code: { NAME: "markup", ... }, where the markup holds
// the lines of FILE, in order, each the markup of that line, joined by
// "\n" (code/code-lines.js puts each in its element). A token that
// highlight.js spans over several lines (a block comment) is closed at each
// line end and opened again on the next, so that every line is balanced
// markup of its own. A single class goes without quotes, which HTML does
// not need around one name: the page reads every byte of them at each
// start-up.
import fs from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const hljs = require("highlight.js/lib/core");
hljs.registerLanguage("cpp", require("highlight.js/lib/languages/cpp"));

const [output, ...pairs] = process.argv.slice(2);
if (!output || pairs.length === 0 || pairs.some((pair) => !pair.includes("="))) {
    process.stderr.write("usage: node highlight-code.js OUTPUT NAME=FILE...\n");
    process.exit(1);
}

// highlight.js writes only <span class="..."> and </span> as tags, and
// escapes every "<" of the text, so the tags are found by their "<".
const TAG = /<span [^>]*>|<\/span>/g;
// A class of highlight.js's own, one name of letters, digits, "-" and "_",
// which HTML takes unquoted.
const ONE_CLASS = /<span class="([\w-]+)">/g;

// The markup of each line of `html` (highlight.js's for the whole file).
function splitLines(html) {
    const lines = [];
    const open = []; // the opening tags of the spans open here
    let line = "";
    let at = 0;
    const text = (piece) => {
        const parts = piece.split("\n");
        line += parts[0];
        for (const part of parts.slice(1)) {
            lines.push(line + "</span>".repeat(open.length));
            line = open.join("") + part;
        }
    };
    for (const match of html.matchAll(TAG)) {
        text(html.slice(at, match.index));
        if (match[0] === "</span>")
            open.pop();
        else
            open.push(match[0]);
        line += match[0];
        at = match.index + match[0].length;
    }
    text(html.slice(at));
    if (open.length !== 0)
        throw new Error("highlight.js left a span open at the end of the file");
    lines.push(line);
    return lines;
}

function markup(file) {
    const source = fs.readFileSync(file, "utf8").replace(/\r\n/g, "\n");
    // A file's last line end starts no line of its own.
    const html = hljs.highlight(source.replace(/\n$/, ""), { language: "cpp", ignoreIllegals: true }).value;
    return splitLines(html.replace(ONE_CLASS, "<span class=$1>")).join("\n");
}

const code = Object.fromEntries(pairs.map((pair) => pair.split(/=(.*)/s)).map(([name, file]) => [name, markup(file)]));
fs.writeFileSync(output, `export const code = ${JSON.stringify(code, null, 1)};\n`);
