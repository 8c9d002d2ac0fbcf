// SPDX-License-Identifier: MIT
// The terminal's colours, taken from the page's own (page.css names them
// once, for a light and a dark system theme), and taken again whenever the
// system's theme changes, so that the terminal turns dark with the page.
// In forced colours the browser paints xterm.js's rows in the system's
// colours whatever these are (page.css keeps the cursor visible there).

const SCHEME = "(prefers-color-scheme: dark)";

// xterm.js's name for each colour, and the page's.
const NAMES = {
    background: "--surface",
    foreground: "--text",
    cursor: "--text",
    cursorAccent: "--surface",
    selectionBackground: "--selection",
    selectionForeground: "--text",
    // stderr's lines (view.js), in bold as well
    red: "--error",
    brightRed: "--error",
};

// The theme for the scheme in force now. Reading the page's properties
// needs its style, which the terminal's first measuring computes anyway:
// it adds no layout to the start.
export function terminalTheme() {
    const style = getComputedStyle(document.documentElement);
    const theme = {};
    for (const [name, property] of Object.entries(NAMES))
        theme[name] = style.getPropertyValue(property).trim();
    return theme;
}

// Gives `terminal` the page's colours anew each time the scheme changes.
export function followColorScheme(terminal) {
    matchMedia(SCHEME).addEventListener("change", () => {
        terminal.options.theme = terminalTheme();
    });
}
