// SPDX-License-Identifier: MIT
// The lab's editor: CodeMirror 6, with C++, line numbers and the page's
// own colours (its custom properties, which follow light, dark and forced
// colours), as CodeMirror provides keyboard use and what a screen reader
// hears of it. The only part of the lab that knows CodeMirror.

import { EditorView, basicSetup } from "codemirror";
import { cpp } from "@codemirror/lang-cpp";
import { indentWithTab } from "@codemirror/commands";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import { tags } from "@lezer/highlight";

// The code panel's colours (code/code.css), so that the file looks alike
// in both.
const COLOURS = HighlightStyle.define([
    { tag: [tags.comment, tags.lineComment, tags.blockComment], color: "var(--code-muted)", fontStyle: "italic" },
    { tag: [tags.keyword, tags.controlKeyword, tags.operatorKeyword, tags.modifier], color: "var(--code-keyword)" },
    { tag: [tags.string, tags.character, tags.special(tags.string)], color: "var(--code-string)" },
    { tag: [tags.number, tags.bool, tags.null], color: "var(--code-number)" },
    { tag: [tags.function(tags.variableName), tags.function(tags.definition(tags.variableName))], color: "var(--code-title)" },
    { tag: [tags.processingInstruction, tags.meta], color: "var(--code-meta)" },
    { tag: [tags.typeName, tags.standard(tags.typeName)], color: "var(--code-type)" },
]);

const THEME = EditorView.theme({
    "&": { color: "var(--code-text)", backgroundColor: "var(--code-background)", border: "1px solid var(--code-border)" },
    "&.cm-focused": { outline: "2px solid var(--accent)", outlineOffset: "2px" },
    ".cm-content": { fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace", caretColor: "var(--code-text)" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--code-text)" },
    ".cm-gutters": { backgroundColor: "var(--code-background)", color: "var(--code-muted)", borderRight: "1px solid var(--code-border)" },
    ".cm-activeLine": { backgroundColor: "transparent" },
    ".cm-activeLineGutter": { backgroundColor: "transparent", color: "var(--code-text)" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": { backgroundColor: "var(--selection)" },
    ".cm-scroller": { maxHeight: "28rem", overflow: "auto" },
});

export class Editor {
    // host: the element to hold it; label: what a screen reader calls it;
    // hint: the id of the text that says how Tab works in it;
    // onChange(text): each edit.
    constructor(host, label, hint, onChange) {
        this.view = new EditorView({
            parent: host,
            state: EditorState.create({
                doc: "",
                extensions: [
                    basicSetup,
                    // Tab indents, as in any code editor; it never traps the
                    // keyboard: Escape and then Tab leaves the editor, and
                    // Ctrl-M makes Tab move the focus until pressed again
                    // (CodeMirror's own way out, said in the hint).
                    keymap.of([indentWithTab]),
                    cpp(),
                    syntaxHighlighting(COLOURS),
                    THEME,
                    // In the Tab order by name too, which axe-core wants of a
                    // scrolled box's content.
                    EditorView.contentAttributes.of({ "aria-label": label, "aria-describedby": hint, tabindex: "0" }),
                    EditorView.updateListener.of((update) => {
                        if (update.docChanged && !this.replacing)
                            onChange(this.text());
                    }),
                ],
            }),
        });
        this.replacing = false;
    }

    text() {
        return this.view.state.doc.toString();
    }

    // The whole text, replaced, as one step that undo can take back.
    setText(text) {
        this.replacing = true;
        this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
        this.replacing = false;
    }

    // The cursor at the start of line `line` (and column, 1-based), in
    // view, with the focus.
    moveTo(line, column = 1) {
        const doc = this.view.state.doc;
        const at = doc.line(Math.min(Math.max(line, 1), doc.lines));
        const position = Math.min(at.from + Math.max(column - 1, 0), at.to);
        this.view.dispatch({ selection: { anchor: position }, scrollIntoView: true });
        this.view.focus();
    }

    destroy() {
        this.view.destroy();
    }
}
