// SPDX-License-Identifier: MIT
// The code panel, as a run observer: each run shows its program's main.cpp,
// and the line that the WebAssembly program reports reaching is marked;
// after the run the mark stays on the last one. Line by line ("Passo a
// passo"), it is also what pauses a live run: at each line reached, line(n)
// gives a promise that "Próxima linha" (or F10) resolves, and the program
// is held at that line until it does. A replay (the teacher's side) only
// marks, with mark(n).

import { code } from "vetores-code";

export class CodePanel {
    // view: a CodeView.
    constructor(view) {
        this.view = view;
        this.stepping = false;
        this.resume = null; // resolves the pause the run is held at
        view.bindOption((on) => this.setStepping(on));
        view.bindStep(() => this.next());
    }

    // An edit's run (the lab's) shows the edit's own code: edit.markup, as
    // tools/highlight-code.js makes it, under edit.file.
    begin(program, edit) {
        this.release();
        if (edit?.markup !== undefined)
            this.view.show(program, edit.markup, edit.file);
        else if (Object.hasOwn(code, program))
            this.view.show(program, code[program]);
    }

    // A line the live run reached: marked, and held at line by line.
    line(number) {
        this.view.mark(number);
        return this.pause(number);
    }

    // A line a replayed run reached.
    mark(number) {
        this.view.mark(number);
    }

    output() {}

    // The mark stays where the run ended: its last line, or the line that
    // read when the input ended early or Ctrl-C stopped it.
    end() {
        this.release();
    }

    // A promise to hold the run at line `number`, or undefined to let it
    // go on.
    pause(number) {
        if (!this.stepping)
            return undefined;
        this.release();
        this.view.setPaused(true);
        this.view.announce(number);
        // The lines before and after it in view too, at every step.
        this.view.follow(true);
        return new Promise((resolve) => (this.resume = resolve));
    }

    // Runs the marked line: the run goes on to the next.
    next() {
        const resume = this.resume;
        if (resume === null)
            return;
        this.resume = null;
        this.view.setPaused(false);
        resume();
    }

    // Turned off mid-run, the run goes on to its end.
    setStepping(on) {
        this.stepping = on;
        this.view.setStepping(on);
        if (!on)
            this.next();
    }

    // A run that ended, or was replaced, is held no longer; it is not let
    // go either, since nothing of it may run on.
    release() {
        this.resume = null;
        this.view.setPaused(false);
    }
}
