// SPDX-License-Identifier: MIT
// The code panel's view: the chosen program's main.cpp, one element
// [data-line="N"] per line, the line that runs marked with
// aria-current="step"; the "Passo a passo" option and the "Próxima linha"
// button; and a polite live region that says the line a step stops at.
// The code's markup is the build's own (tools/highlight-code.js), made from
// the sources, each line put in its element by code-lines.js; nothing a
// program writes or a file holds goes into it.

import { revealTogether } from "../reveal.js";
import { linesMarkup } from "./code-lines.js";

// A marked line this close to the box's edge, in lines, is brought nearer
// its middle, so that the lines around it show too.
const EDGE_LINES = 1;
const STEP_KEY = "F10";
// At most this long after the code goes in, all of its lines are laid out.
const IDLE_WAIT_MS = 200;
// The states on <body> (terminal/controller.js) in which all of a run's
// output so far is on screen.
const SHOWN_STATES = ["waiting", "paused", "ended"];

// Calls `callback` in a task after the next frame is drawn.
function afterFrame(callback) {
    requestAnimationFrame(() => setTimeout(callback, 0));
}

// The top of `element` from the top of `box`'s content: its lines sit in
// chunks that are their offsetParent (their layout is contained).
function offsetIn(box, element) {
    let top = 0;
    for (let at = element; at !== null && at !== box; at = at.offsetParent)
        top += at.offsetTop;
    return top;
}

export class CodeView {
    constructor() {
        this.section = document.getElementById("code");
        this.box = this.section.querySelector(".code-box");
        this.file = document.getElementById("code-file");
        this.said = document.getElementById("code-said");
        this.option = this.section.querySelector('input[data-option="passo-a-passo"]');
        this.stepButton = this.section.querySelector('button[data-step="linha"]');
        this.program = null;
        this.pending = null; // the markup of the program's code, until it goes in
        this.markedNumber = null;
        this.marked = null;
        this.scrollAsked = false;
        new MutationObserver(() => {
            const state = document.body.dataset.state;
            // Once a run is shown paused, and the terminal has scrolled the
            // page for its own rows (TerminalView.setRunState), the marked
            // line comes into view beside them. At once, not at a later
            // frame: the page must not move under a finger or a pointer on
            // its way to "Próxima linha".
            if (state === "paused")
                this.reveal();
            else if (SHOWN_STATES.includes(state))
                afterFrame(() => this.render());
        }).observe(document.body, { attributes: true, attributeFilter: ["data-state"] });
    }

    // Shows `program`'s code, `markup` its lines as the build made them
    // (code-lines.js), unmarked.
    // Parsed and laid out, quadstat's file takes some 5 ms (35 on a slow
    // phone): it goes in after the frame that shows the run's first
    // prompt, or its end, so as not to hold them back; with no live run
    // (the teacher's steps), after the next frame. Anything that needs it
    // sooner puts it in at once.
    show(program, markup, file = `${program}/main.cpp`) {
        if (this.program !== program || this.markup !== markup) {
            this.program = program;
            this.markup = markup;
            this.pending = markup;
            this.marked = null;
            this.section.dataset.pending = "";
            this.file.textContent = file;
            // By then a live run has put its state on <body>.
            queueMicrotask(() => {
                if (!document.body.dataset.state)
                    afterFrame(() => this.render());
            });
        }
        this.mark(null);
    }

    render() {
        if (this.pending === null)
            return;
        // Back to the top before the new lines go in, not after: set then,
        // it would lay them all out in this task, and again in the frame.
        this.box.scrollTop = 0;
        this.box.innerHTML = linesMarkup(this.pending);
        this.pending = null;
        delete this.section.dataset.pending;
        this.box.hidden = false;
        this.mark(this.markedNumber);
        this.layOutAll();
    }

    // The lines out of the box's view are first left unlaid out (code.css),
    // and laid out once the page is idle. Left so, each line that the box's
    // scrolling brings in or takes out, as it follows a run, has Chromium
    // make its accessible objects anew: a run's end scrolls some forty,
    // and a screen reader hears the run's last lines only once it has gone
    // through all those events, a quarter of a second later.
    layOutAll() {
        const box = this.box;
        box.classList.remove("is-laid-out");
        const layOut = () => box.classList.add("is-laid-out");
        if (window.requestIdleCallback)
            requestIdleCallback(layOut, { timeout: IDLE_WAIT_MS });
        else
            setTimeout(layOut, IDLE_WAIT_MS);
    }

    // Marks line `number`, or none for null.
    mark(number) {
        this.markedNumber = number;
        if (this.pending !== null)
            return;
        const line = number === null ? null : this.box.querySelector(`[data-line="${number}"]`);
        if (line === this.marked)
            return;
        this.marked?.removeAttribute("aria-current");
        this.marked = line;
        if (line === null)
            return;
        line.setAttribute("aria-current", "step");
        // A run marks lines faster than frames are drawn: the box follows
        // the latest mark, once a frame.
        if (!this.scrollAsked) {
            this.scrollAsked = true;
            requestAnimationFrame(() => {
                this.scrollAsked = false;
                this.follow();
            });
        }
    }

    // Scrolls the box itself, never the page, so that the marked line is
    // in it, or with `center` in its middle; the focus stays where it is.
    follow(center = false) {
        this.render();
        const line = this.marked;
        if (line === null || this.box.hidden)
            return;
        const edge = EDGE_LINES * line.offsetHeight;
        const top = offsetIn(this.box, line);
        const bottom = top + line.offsetHeight;
        const shownTop = this.box.scrollTop;
        const shownBottom = shownTop + this.box.clientHeight;
        if (center || top - edge < shownTop || bottom + edge > shownBottom)
            this.box.scrollTop = top - (this.box.clientHeight - line.offsetHeight) / 2;
    }

    // The text of line `number`, without its indent.
    lineText(number) {
        this.render();
        return this.box.querySelector(`[data-line="${number}"]`)?.textContent.trim() ?? "";
    }

    // Says, once, the line that the run stopped at.
    announce(number) {
        this.said.textContent = `linha ${number}: ${this.lineText(number)}`;
    }

    setStepping(on) {
        this.section.classList.toggle("is-stepping", on);
        this.follow();
    }

    // Whether "Próxima linha" has a line to run. It stays focusable either
    // way, so that the focus is not lost while the line runs.
    setPaused(paused) {
        this.stepButton.setAttribute("aria-disabled", String(!paused));
    }

    // Scrolls the page, if need be, so that the marked line is in view
    // with the terminal's rows, as the terminal's own reveal does
    // for the terminal; the bottom wins where not all of it fits.
    reveal() {
        this.render();
        const line = this.marked;
        const terminal = document.getElementById("terminal");
        if (line === null || terminal === null)
            return;
        // The code's whole box, which holds the marked line in its middle
        // with the lines around it.
        revealTogether([this.box.getBoundingClientRect(), this.stepButton.getBoundingClientRect(), terminal.getBoundingClientRect()]);
    }

    bindOption(handler) {
        this.option.addEventListener("change", () => handler(this.option.checked));
        handler(this.option.checked); // a browser may keep it checked on a reload
    }

    // Calls handler() for "Próxima linha": the button, or F10 anywhere on
    // the page, the terminal included. F10 is a debugger's key for the
    // next line; the terminal's programs read no function keys, and the
    // browser's own use of it (its menu bar) gives way while the option is
    // on.
    bindStep(handler) {
        this.stepButton.addEventListener("click", () => handler());
        window.addEventListener(
            "keydown",
            (event) => {
                if (event.key !== STEP_KEY || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey || !this.option.checked)
                    return;
                event.preventDefault();
                event.stopPropagation();
                handler();
            },
            true,
        );
    }
}
