// SPDX-License-Identifier: MIT
// The code panel's markup for an edit, as tools/highlight-code.js makes it
// for the built programs: one <div class="code-line" data-line="N"> per
// line, in <div class="code-chunk">s of CHUNK_LINES, coloured with the
// panel's own classes. The colours come from CodeMirror's C++ parser, which
// the lab carries already; the text is escaped, so nothing the learner
// typed becomes markup.

import { cppLanguage } from "@codemirror/lang-cpp";
import { highlightCode, tagHighlighter, tags } from "@lezer/highlight";

// As in code/code.css and tools/highlight-code.js.
const CHUNK_LINES = 32;

const CLASSES = tagHighlighter([
    { tag: [tags.comment, tags.lineComment, tags.blockComment], class: "hljs-comment" },
    { tag: [tags.keyword, tags.controlKeyword, tags.operatorKeyword, tags.modifier], class: "hljs-keyword" },
    { tag: [tags.string, tags.character], class: "hljs-string" },
    { tag: [tags.number, tags.bool, tags.null], class: "hljs-number" },
    { tag: [tags.function(tags.variableName), tags.function(tags.definition(tags.variableName))], class: "hljs-title" },
    { tag: [tags.processingInstruction, tags.meta], class: "hljs-meta" },
    { tag: [tags.typeName, tags.standard(tags.typeName)], class: "hljs-type" },
]);

function escape(text) {
    return text.replace(/[&<>"]/g, (character) => `&#${character.charCodeAt(0)};`);
}

export function editMarkup(source) {
    const text = source.replace(/\r\n/g, "\n").replace(/\n$/, "");
    const lines = [];
    let line = "";
    highlightCode(
        text,
        cppLanguage.parser.parse(text),
        CLASSES,
        (piece, classes) => (line += classes ? `<span class="${classes}">${escape(piece)}</span>` : escape(piece)),
        () => {
            lines.push(line);
            line = "";
        },
    );
    lines.push(line);
    const divs = lines.map((html, index) => `<div class="code-line" data-line="${index + 1}">${html}</div>`);
    const chunks = [];
    for (let at = 0; at < divs.length; at += CHUNK_LINES)
        chunks.push(`<div class="code-chunk">${divs.slice(at, at + CHUNK_LINES).join("")}</div>`);
    return chunks.join("");
}
