// SPDX-License-Identifier: MIT
// The terminal's focus kept in view. The focus is xterm.js's text area, a
// sliver at the cursor, and WebKit does not scroll it into view when Tab or
// Shift+Tab reaches it: the learner would type into a terminal out of
// sight. Where the browser left it out of the visible part, `reveal` (the
// view's) brings the terminal in. Other engines have scrolled already, and
// nothing moves.

export function keepFocusInView(terminalElement, reveal) {
    terminalElement.addEventListener("focusin", (event) => {
        // After the browser's own scrolling for the focus, if any.
        requestAnimationFrame(() => {
            if (document.activeElement !== event.target)
                return;
            const box = event.target.getBoundingClientRect();
            const view = window.visualViewport;
            const top = view?.offsetTop ?? 0;
            const bottom = top + (view?.height ?? window.innerHeight);
            if (box.bottom <= top || box.top >= bottom)
                reveal();
        });
    });
}
