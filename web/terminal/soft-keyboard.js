// SPDX-License-Identifier: MIT
// What a phone's keyboard types, handed to the terminal exactly once.
//
// xterm.js takes the keys of a real keyboard from their keydown (or
// keypress) events. A phone's keyboard often sends no such key: voice
// typing, the suggestion strip and emoji panels insert text with no keydown
// at all, GBoard announces its text with a keydown of code 229 and inserts
// it afterwards, and an input method composes a word before it commits it.
// xterm.js reads a 229's text back from its textarea after a timer, which
// loses some of it. So the page reads the textarea's own input events here: text inserted,
// a line break and an erase, each one once, and a composition on its
// commit; a keydown of 229 and the composition events never reach xterm.js.
// An input event that follows a key xterm.js took is only that key's echo
// in the textarea: it is left alone. Part of the view: only the view
// calls it.

import { ENTER, ERASE, WORD_ERASE } from "../line-discipline.js";

const COMPOSITION_KEY_CODE = 229; // "an input method is handling this key"

// The keys that an input event stands for, or "" for one that is part
// of a composition, or that the page cannot follow (an autocorrection
// of text already handed over).
function keysOf(event) {
    switch (event.inputType) {
        case "insertText":
            return (event.data ?? "").replace(/\r\n|\n/g, ENTER);
        case "insertLineBreak":
        case "insertParagraph":
            return ENTER;
        case "deleteContentBackward":
            return ERASE;
        case "deleteWordBackward":
            return WORD_ERASE;
        default:
            return "";
    }
}

// Sends what the keyboard types inside `element` (the terminal's box)
// to onKeys, as the terminal would send the same keys.
export function listenSoftKeyboard(element, onKeys) {
    let keyTaken = null; // the key xterm.js took last, until its input event or its release

    element.addEventListener(
        "keydown",
        (event) => {
            if (event.keyCode === COMPOSITION_KEY_CODE || event.isComposing) {
                keyTaken = null;
                event.stopPropagation();
            } else {
                keyTaken = event.code || event.key;
            }
        },
        true,
    );
    element.addEventListener(
        "keyup",
        (event) => {
            if (keyTaken === (event.code || event.key))
                keyTaken = null;
        },
        true,
    );
    for (const type of ["compositionstart", "compositionupdate"])
        element.addEventListener(type, (event) => event.stopPropagation(), true);
    element.addEventListener(
        "compositionend",
        (event) => {
            event.stopPropagation();
            if (event.data)
                onKeys(event.data);
            forget(event.target);
        },
        true,
    );
    element.addEventListener(
        "input",
        (event) => {
            event.stopPropagation();
            if (event.isComposing || /Composition/.test(event.inputType))
                return;
            if (keyTaken !== null) {
                keyTaken = null;
                return;
            }
            const keys = keysOf(event);
            if (keys !== "")
                onKeys(keys);
            forget(event.target);
        },
        true,
    );
}

// Empties the textarea once its text is handed over, so that the
// keyboard has no earlier word to correct or compose again. (A real
// keyboard's keys have the typed line mirrored there instead, for screen
// readers: input-line.js.)
function forget(target) {
    if (target instanceof HTMLTextAreaElement)
        target.value = "";
}
