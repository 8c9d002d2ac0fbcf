// SPDX-License-Identifier: MIT
// What the terminal and the code panel both do while a run waits or
// pauses: bring what the learner needs into the visible part of the view,
// which a phone's keyboard may shrink.

// Scrolls the page, if need be, so that every one of `boxes` (DOMRects) is
// in the visible part of the view; where not all of them fit, the bottom
// wins, where the line being typed is.
export function revealTogether(boxes) {
    const view = window.visualViewport;
    const visibleTop = view?.offsetTop ?? 0;
    const visibleBottom = visibleTop + (view?.height ?? window.innerHeight);
    const top = Math.min(...boxes.map((box) => box.top));
    const bottom = Math.max(...boxes.map((box) => box.bottom));
    let shift = 0;
    if (bottom > visibleBottom || bottom - top > visibleBottom - visibleTop)
        shift = bottom - visibleBottom;
    else if (top < visibleTop)
        shift = top - visibleTop;
    if (Math.abs(shift) >= 1)
        window.scrollBy({ top: shift, behavior: "instant" });
}
