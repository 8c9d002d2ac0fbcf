// SPDX-License-Identifier: MIT
// The view: the only part of the page that touches its elements. The
// terminal (xterm.js) that shows a run, with the session text kept beside
// it; the program buttons; the status line and the notice; the session's
// download and copy; and the run's state on <body>. Everything shown comes
// in as text; xterm.js draws it, and the lines take it as textContent, so
// no output is ever read as markup.

import { Terminal } from "@xterm/xterm";
import { element } from "../element.js";
import { revealTogether } from "../reveal.js";
import { Session, visible } from "../session.js";
import { keepFocusInView } from "./focus-in-view.js";
import { InputLine } from "./input-line.js";
import { listenSoftKeyboard } from "./soft-keyboard.js";
import { cellSpacing } from "./text-spacing.js";
import { followColorScheme, terminalTheme } from "./theme.js";
import { listenTouchKeys } from "./touch-keys.js";

const ROWS = 24; // at most; fewer where the visible height is less, as with a phone's keyboard up
const MIN_ROWS = 5;
const MIN_COLUMNS = 20;
const MAX_COLUMNS = 100;
const DEFAULT_COLUMNS = 80; // where the box has no width yet
const FONT_FAMILY = "'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace";
const FONT_SIZE = 15;
const FONT_SIZE_NARROW = 14; // the least that reads well on a phone
const NARROW_WIDTH = 480; // px of room for the terminal, below which the font is smaller
const SCROLLBAR_WIDTH = 14; // xterm.js's own, drawn over the terminal's right edge
const RULER_TEXT = "W".repeat(50); // measured for the width of one cell
// stderr stands out in bold as well as in colour, for those who do not
// tell colours apart; the error lines also start with the program's name.
const STDERR_START = "\x1b[1;31m";
const STYLE_END = "\x1b[0m";
const HIDE_CURSOR = "\x1b[?25l";
const FULL_RESET = "\x1bc"; // RIS: screen, scrollback, modes and cursor back to the start
export class TerminalView {
    constructor() {
        this.element = document.getElementById("terminal");
        this.statusElement = document.getElementById("status");
        this.noticeElement = document.getElementById("notice");
        this.onShown = () => {};
        this.session = new Session();
        this.pendingOutput = 0; // program writes not yet on screen
        this.used = false; // whether a run or a replay has had the terminal (see clear)
        this.ruler = element("span", "ruler", RULER_TEXT);
        this.ruler.setAttribute("aria-hidden", "true");
        this.ruler.style.fontFamily = FONT_FAMILY;

        Terminal.strings.promptLabel = "Entrada do terminal";
        // Opened at its final size, so that it is laid out only once.
        const { columns, rows, fontSize, letterSpacing } = this.measure();
        this.terminal = new Terminal({
            rows,
            cols: columns,
            // xterm.js's own screen reader mode (rows in the tree, a live
            // region of its own) stays off: the page's reader (reader/)
            // says each line, and keeps the session readable as text.
            // Its keys do not edit the textarea: the line typed does.
            cancelEvents: true,
            convertEol: true, // "\n" goes to the start of the next line, as a terminal's onlcr does
            cursorBlink: false,
            fontFamily: FONT_FAMILY,
            fontSize,
            letterSpacing,
            theme: terminalTheme(),
            scrollback: 1000,
        });
        this.terminal.open(this.element);
        followColorScheme(this.terminal);
        keepFocusInView(this.element, () => this.reveal());
        this.inputLine = new InputLine(this.terminal.textarea);
        // Tab moves the keyboard focus on through the page, as in any
        // form, instead of being kept by the terminal. WebKitGTK names
        // Shift+Tab (GTK's ISO_Left_Tab) "Unidentified", on the Tab key.
        this.terminal.attachCustomKeyEventHandler((event) => event.key !== "Tab" && event.code !== "Tab");
        new ResizeObserver(() => this.fit()).observe(this.element);
        // A phone's keyboard coming up or going away changes the visible
        // height, not always the window's. xterm.js draws the new rows at
        // the next frame; the page is scrolled once they are there. Only
        // while the terminal has the focus, which is what brings that
        // keyboard up: the view also changes when a window is resized, a
        // phone's toolbar hides as the page scrolls or a download bar
        // shows, and then a reader further down the page, at the review or
        // the exports, keeps the place (a click there would land elsewhere).
        window.visualViewport?.addEventListener("resize", () => {
            this.fit();
            if (this.element.contains(document.activeElement))
                requestAnimationFrame(() => requestAnimationFrame(() => this.reveal()));
        });
    }

    // As many columns as the terminal's box holds, beside xterm.js's
    // scroll bar, so that the page never scrolls sideways; a smaller
    // font where the box is narrow, as on a phone.
    measure() {
        const style = getComputedStyle(this.element);
        const room = this.element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - SCROLLBAR_WIDTH;
        const fontSize = room < NARROW_WIDTH ? FONT_SIZE_NARROW : FONT_SIZE;
        // Put in only once the room is read, and at its size: put in
        // before, it would have the page laid out once for the room and
        // again for itself.
        if (!this.ruler.isConnected)
            document.body.append(this.ruler);
        this.ruler.style.fontSize = `${fontSize}px`;
        const { letterSpacing, widening } = cellSpacing(this.ruler);
        const cellWidth = this.ruler.getBoundingClientRect().width / RULER_TEXT.length + widening;
        const columns = Math.floor(room / cellWidth);
        return {
            columns: Number.isFinite(columns) ? Math.max(MIN_COLUMNS, Math.min(MAX_COLUMNS, columns)) : DEFAULT_COLUMNS,
            rows: this.fittingRows(style),
            fontSize,
            letterSpacing,
        };
    }

    // As many rows as fit in the visible height, beside what must show
    // with them: the touch keys, and the picture's cells where the picture
    // sits under the terminal.
    fittingRows(style) {
        const visible = window.visualViewport?.height ?? window.innerHeight;
        const box = this.element.getBoundingClientRect();
        let reserved = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) +
            parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
        const keys = document.querySelector(".touch-keys");
        const cells = document.querySelector("#picture .picture-cells");
        if (cells && cells.getBoundingClientRect().top >= box.bottom)
            reserved += cells.getBoundingClientRect().bottom - box.bottom;
        else if (keys && keys.offsetParent !== null)
            reserved += keys.getBoundingClientRect().height;
        const rowHeight = this.ruler.getBoundingClientRect().height;
        const rows = Math.floor((visible - reserved) / rowHeight);
        return Number.isFinite(rows) ? Math.max(MIN_ROWS, Math.min(ROWS, rows)) : ROWS;
    }

    fit() {
        const { columns, rows, fontSize, letterSpacing } = this.measure();
        if (this.terminal.options.fontSize !== fontSize || this.terminal.options.letterSpacing !== letterSpacing)
            this.terminal.options = { fontSize, letterSpacing };
        if (columns !== this.terminal.cols || rows !== this.terminal.rows)
            this.terminal.resize(columns, rows);
    }

    // Scrolls the page, if need be, so that what the learner needs while
    // typing is in the visible part: the terminal, with the touch keys
    // under it and the picture's cell asked for. Where not all of it fits,
    // the bottom wins, where the line being typed is.
    reveal() {
        // The terminal's column holds the touch keys too; the keys' own box
        // may be stuck to the bottom of the view, over the terminal.
        const column = this.element.closest(".terminal-column") ?? this.element;
        const boxes = [column.getBoundingClientRect()];
        const asked = document.querySelector("#picture [aria-current='true']");
        if (asked)
            boxes.push(asked.getBoundingClientRect());
        revealTogether(boxes);
    }

    // Clears the terminal and the session for a fresh run. The reset
    // goes through the write queue, behind what an earlier run still
    // has in it, so that none of that shows after the reset. Every run
    // and replay starts here, so before the first the terminal is as
    // opened, with nothing to reset: the first run is spared xterm.js's
    // rebuilding of its whole state.
    clear() {
        this.session.clear();
        if (this.used)
            this.terminal.write(FULL_RESET);
        this.used = true;
    }

    // What the program wrote on `stream`.
    show(stream, text) {
        const shown = visible(text);
        this.session.write(shown);
        this.writeCounted(stream === "stderr" ? STDERR_START + shown + STYLE_END : shown);
    }

    // Writes to the terminal, counted as not yet on screen until it is.
    // xterm.js calls back once it has taken the text in, and draws it at
    // the next frame; a frame asked for after that comes after the drawing.
    writeCounted(data) {
        this.pendingOutput++;
        this.terminal.write(data, () => {
            requestAnimationFrame(() => {
                this.pendingOutput--;
                this.onShown();
            });
        });
    }

    // The echo of typed keys.
    echo(text) {
        this.session.write(text);
        this.terminal.write(text);
    }

    // The echo of an erase: as many columns back, blanked.
    erase(count) {
        const columns = this.session.erase(count);
        this.terminal.write("\b \b".repeat(columns));
    }

    // Calls `callback` once all that was written so far is drawn.
    afterDrawn(callback) {
        this.terminal.write("", () => requestAnimationFrame(() => callback()));
    }

    // A run that has ended takes no more keys: the cursor goes. Counted,
    // so that the run is shown as ended only once its last echo (the ^C
    // of Ctrl-C) is drawn too.
    hideCursor() {
        this.writeCounted(HIDE_CURSOR);
    }

    // Whether all that the program wrote is on screen, and at the end all
    // that was echoed. (Echoes alone are not the program's output: a key
    // typed while it waits leaves it waiting.)
    isShown() {
        return this.pendingOutput === 0;
    }

    focus() {
        this.terminal.focus();
    }

    // The line being typed, for the screen reader (input-line.js).
    showTyped(text) {
        this.inputLine.show(text);
    }

    sessionText() {
        return this.session.text();
    }

    // Which program runs, or which ended with which status.
    setStatus(text) {
        this.statusElement.textContent = text;
        this.noticeElement.textContent = "";
    }

    // What became of a download or a copy of the session.
    setNotice(text) {
        this.noticeElement.textContent = text;
    }

    // Calls handler(data) with the keys typed into the terminal: by a
    // keyboard, a phone's keyboard (soft-keyboard.js) or the touch keys
    // under the terminal (touch-keys.js), which give it the focus back.
    bindKeys(handler) {
        this.terminal.onData(handler);
        listenSoftKeyboard(this.element, handler);
        listenTouchKeys(document.querySelector(".touch-keys"), handler, () => this.focus());
    }

    // Calls handler() once all that the program wrote so far is on screen.
    bindShown(handler) {
        this.onShown = handler;
    }

    // Calls start(program) when a program's button is pressed.
    bindPrograms(start) {
        for (const button of document.querySelectorAll("button[data-program]"))
            button.addEventListener("click", () => start(button.dataset.program));
    }

    bindDownload(handler) {
        document.getElementById("download").addEventListener("click", handler);
    }

    bindCopy(handler) {
        document.getElementById("copy").addEventListener("click", handler);
    }

    // The run's state on <body>, for people and tests (see controller.js);
    // `status` only with "ended"; null for no live run.
    setRunState(state, status) {
        const body = document.body;
        if (state === null) {
            delete body.dataset.state;
            delete body.dataset.status;
            return;
        }
        if (body.dataset.state !== state) {
            body.dataset.state = state;
            // What the learner needs next, in view: the prompt and the
            // cell asked for, or the last lines of the run.
            if (state !== "running")
                this.reveal();
        }
        if (state === "ended")
            body.dataset.status = String(status);
        else
            delete body.dataset.status;
    }

    // Hands `text` to the browser as a file called `name`. A data: address,
    // not a blob:, so that the page asks for nothing but itself and data:
    // addresses.
    download(name, text) {
        const link = element("a");
        link.href = "data:text/plain;charset=utf-8," + encodeURIComponent(text);
        link.download = name;
        link.hidden = true;
        document.body.append(link);
        link.click();
        link.remove();
    }

    // Puts `text` on the clipboard; resolves with whether it could.
    async copy(text) {
        try {
            await navigator.clipboard.writeText(text);
            return true;
        } catch {
            // Without the clipboard API (some browsers refuse it to file:
            // pages), the older way: a selected text and the copy command.
            const area = element("textarea", "offscreen");
            area.value = text;
            area.setAttribute("aria-hidden", "true");
            document.body.append(area);
            area.select();
            const copied = document.execCommand("copy");
            area.remove();
            return copied;
        }
    }
}
