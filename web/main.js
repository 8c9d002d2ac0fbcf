// SPDX-License-Identifier: MIT
// The page's entry: makes the runner of the programs, the view, the
// controller, the picture, the code panel and the reader, and wires them
// together. The one name the page adds to the window is `vetores`, for
// tests and other observers of its runs: vetores.addRunObserver({ begin,
// output, end, line }) adds one (see controller.js; line is optional),
// vetores.runObservers lists them, the picture first, and vetores.lastLine
// is the line of main.cpp that the live run, or the last one, reached last.
// The teacher's side (review-controller.js) shares the terminal, the
// picture, the code panel and the reader's copy, for sessions opened to be
// checked and stepped through; its results go to the exports
// (export-controller.js) too.

import { factories, binaries } from "vetores-programs";
import { CodePanel } from "./code/code-panel.js";
import { CodeView } from "./code/code-view.js";
import { Controller } from "./terminal/controller.js";
import { bindLabButton } from "./lab/lab-button.js";
import { startExport } from "./export/export-controller.js";
import { ExportView } from "./export/export-view.js";
import { Picture } from "./picture/picture.js";
import { PictureView } from "./picture/picture-view.js";
import { PROGRAMS } from "./programs.js";
import { Reader } from "./reader/reader.js";
import { ReaderView } from "./reader/reader-view.js";
import { startReview } from "./review/review-controller.js";
import { ReviewView } from "./review/review-view.js";
import { Runner } from "./runner.js";
import { TerminalView } from "./terminal/view.js";

const view = new TerminalView();
const runner = new Runner(factories, binaries);
const controller = new Controller(view, runner);
const picture = new Picture(new PictureView());
controller.addRunObserver(picture);
const code = new CodePanel(new CodeView());
controller.addRunObserver(code);
const exports = startExport({ view: new ExportView(), runner, programs: Object.values(PROGRAMS) });
// What a screen reader hears of a run, and reads back.
const reader = new Reader(new ReaderView());
controller.addRunObserver(reader);
const review = startReview({
    review: new ReviewView(),
    terminal: view,
    picture,
    code,
    reader,
    runner,
    programs: Object.values(PROGRAMS),
    stopRun: (program) => controller.stop(program),
    onChecked: (results) => exports.checked(results),
});
// A live run leaves the session that was open.
controller.addRunObserver({ begin: () => review.leave(), output() {}, end() {} });

// The school's site's lab, which runs a learner's edit in the same terminal.
bindLabButton((lab) =>
    lab.openLab({ controller, runner, program: controller.lastProgram(), onClose: () => controller.view.focus() }),
);

window.vetores = Object.freeze({
    addRunObserver: (observer) => controller.addRunObserver(observer),
    get runObservers() {
        return [...controller.observers];
    },
    get lastLine() {
        return controller.lastLine();
    },
});
