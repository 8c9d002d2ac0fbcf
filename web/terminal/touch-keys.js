// SPDX-License-Identifier: MIT
// The keys that a phone's keyboard lacks, as buttons under the terminal:
// each sends what its key sends. A press must not take the focus from the
// terminal, or the phone would put its keyboard away; after the press the
// terminal has the focus again. Part of the view: only the view calls it.

import { END, INTERRUPT, KILL } from "../line-discipline.js";

const KEYS = { "Ctrl-C": INTERRUPT, "Ctrl-D": END, "Ctrl-U": KILL };

// group: the element holding the buttons[data-key]; onKeys(keys): where
// typed keys go; focusTerminal(): gives the terminal the focus.
export function listenTouchKeys(group, onKeys, focusTerminal) {
    for (const button of group.querySelectorAll("button[data-key]")) {
        const keys = KEYS[button.dataset.key];
        button.addEventListener("mousedown", (event) => event.preventDefault());
        button.addEventListener("click", () => {
            onKeys(keys);
            focusTerminal();
        });
    }
}
