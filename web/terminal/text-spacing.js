// SPDX-License-Identifier: MIT
// The letter spacing that the reader's own style sheet may set (WCAG's
// text spacing, for readers who need the letters apart). It wins over the
// page's styles, xterm.js's rows included, so that each row's text grows
// by as much: the terminal's cells must grow with it, or the rows run past
// the terminal's edge and their ends are lost. Without such a style there
// is nothing to add.

// What to give xterm.js as its letterSpacing (px) for the spacing that
// `ruler`, in the terminal's font and size, has; and by how much a cell is
// then at most wider than the ruler's spaced character. xterm.js rounds a
// character's width down to whole pixels before it adds its spacing, and
// the text needs the whole width and the reader's spacing: a pixel more
// covers what the rounding takes.
export function cellSpacing(ruler) {
    const spacing = parseFloat(getComputedStyle(ruler).letterSpacing); // NaN for "normal"
    if (!Number.isFinite(spacing) || spacing === 0)
        return { letterSpacing: 0, widening: 0 };
    const letterSpacing = Math.ceil(spacing) + 1;
    return { letterSpacing, widening: letterSpacing - spacing };
}
