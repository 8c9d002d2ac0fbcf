// SPDX-License-Identifier: MIT
// The page's entry: makes the runner of the programs, the view, the
// controller and the picture, and wires them together. The one name the
// page adds to the window is `vetores`, for tests and other observers of
// its runs: vetores.addRunObserver({ begin, output, end }) adds one (see
// controller.js), and vetores.runObservers lists them, the picture first.

import { factories, binaries } from "vetores-programs";
import { Controller } from "./controller.js";
import { Picture } from "./picture.js";
import { PictureView } from "./picture-view.js";
import { Runner } from "./runner.js";
import { TerminalView } from "./view.js";

const controller = new Controller(new TerminalView(), new Runner(factories, binaries));
controller.addRunObserver(new Picture(new PictureView()));

window.vetores = Object.freeze({
    addRunObserver: (observer) => controller.addRunObserver(observer),
    get runObservers() {
        return [...controller.observers];
    },
});
