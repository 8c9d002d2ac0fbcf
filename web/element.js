// SPDX-License-Identifier: MIT
// The one way the page's views make an element: its text, if any, goes in
// as textContent, so that nothing a program or a file holds is read as
// markup.

// Makes an element with a class and, optionally, its text.
export function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className)
        made.className = className;
    if (text !== undefined)
        made.textContent = text;
    return made;
}
