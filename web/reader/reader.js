// SPDX-License-Identifier: MIT
// The reader: a run observer (see terminal/controller.js) that has each
// line of a run's output said once by the page's live region, and the
// session kept as text to read back, fed by the same stream as the
// terminal, live or replayed.

import { ReaderModel } from "./reader-model.js";

export class Reader {
    constructor(view) {
        this.view = view;
        this.model = new ReaderModel();
        this.quiet = false;
    }

    begin() {
        this.quiet = false;
        this.model.clear();
        this.view.clear();
    }

    // A step of a session opened on the teacher's side, drawn afresh from
    // its start as the terminal draws it (review-controller.js): the copy
    // shows what the terminal shows, and nothing is said until the next
    // live run. The step's own label says what the step is; the log would
    // say every line of the run again at each step.
    replay() {
        this.begin();
        this.quiet = true;
    }

    say(lines) {
        if (!this.quiet)
            this.view.say(lines);
    }

    output(stream, text) {
        this.say(this.model.output(text));
        this.view.showCopy(this.model.copy());
    }

    echo(text) {
        this.say(this.model.echo(text));
        this.view.showCopy(this.model.copy());
    }

    erase(count) {
        this.model.erase(count);
        this.view.showCopy(this.model.copy());
    }

    waiting() {
        this.say(this.model.rest());
    }

    end() {
        this.say(this.model.rest());
    }

    // The run's status line, said in the same voice as the output, after
    // it: two regions would be heard in no set order.
    status(text) {
        this.say([...this.model.rest(), text]);
    }
}
