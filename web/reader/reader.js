// SPDX-License-Identifier: MIT
// The reader: a run observer (see terminal/controller.js) that has each
// line of a run's output said once by the page's live region, and the
// session kept as text to read back, fed by the same stream as the
// terminal.

import { ReaderModel } from "./reader-model.js";

export class Reader {
    constructor(view) {
        this.view = view;
        this.model = new ReaderModel();
    }

    begin() {
        this.model.clear();
        this.view.clear();
    }

    output(stream, text) {
        this.view.say(this.model.output(text));
        this.view.showCopy(this.model.copy());
    }

    echo(text) {
        this.view.say(this.model.echo(text));
        this.view.showCopy(this.model.copy());
    }

    erase(count) {
        this.model.erase(count);
        this.view.showCopy(this.model.copy());
    }

    waiting() {
        this.view.say(this.model.rest());
    }

    end() {
        this.view.say(this.model.rest());
    }

    // The run's status line, said in the same voice as the output, after
    // it: two regions would be heard in no set order.
    status(text) {
        this.view.say([...this.model.rest(), text]);
    }
}
