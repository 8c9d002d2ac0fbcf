// SPDX-License-Identifier: MIT
// The code panel's markup for an edit, as tools/highlight-code.js makes it
// for the built programs: each line's markup, balanced, the lines joined by
// "\n" (code/code-lines.js puts each in its element), coloured with the
// panel's own classes. The colours come from CodeMirror's C++ parser, which
// the lab carries already; the text is escaped, so nothing the learner
// typed becomes markup.

import { cppLanguage } from "@codemirror/lang-cpp";
import { highlightCode, tagHighlighter, tags } from "@lezer/highlight";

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
    return lines.join("\n");
}
