// SPDX-License-Identifier: MIT
// The picture of the arrays beside the terminal, as a run observer: each
// run gets a fresh model of its program, and the view follows it line by
// line.

import { PictureModel } from "./picture-model.js";
import { programDescription } from "../programs.js";

export class Picture {
    // `view`: a PictureView.
    constructor(view) {
        this.view = view;
        this.begin("");
    }

    begin(program) {
        this.model = new PictureModel(programDescription(program));
        this.view.build(this.model);
        this.view.draw(this.model);
    }

    output(stream, text) {
        if (this.model.output(stream, text))
            this.view.draw(this.model);
    }

    end(status) {
        this.model.end(status);
        this.view.draw(this.model);
    }
}
