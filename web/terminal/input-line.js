// SPDX-License-Identifier: MIT
// The line being typed, mirrored in the terminal's textarea: the element
// that has the focus, and that a screen reader reads. Its value is the
// line shown on screen and its caret is at the line's end, where the
// terminal's cursor is, so that the screen reader echoes each character
// typed and each one erased, and reports the position shown. xterm.js
// keeps the textarea from editing itself (its cancelEvents), and the
// arrows, Home and End, which edit nothing in the line
// (line-discipline.js), move nothing here either. Part of the view: only
// the view calls it.

export class InputLine {
    constructor(textarea) {
        this.textarea = textarea;
    }

    show(text) {
        const area = this.textarea;
        if (area.value !== text)
            area.value = text;
        if (area.selectionStart !== text.length || area.selectionEnd !== text.length)
            area.setSelectionRange(text.length, text.length);
    }
}
