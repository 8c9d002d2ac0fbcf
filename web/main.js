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

const runner = new Runner(factories, binaries);
let controller = null;
const view = new TerminalView({
    onKeys: (data) => controller.keys(data),
    onShown: () => controller.shown(),
});
controller = new Controller(view, runner);
controller.addRunObserver(new Picture(new PictureView(document.getElementById("picture"))));

window.vetores = Object.freeze({
    addRunObserver: (observer) => controller.addRunObserver(observer),
    get runObservers() {
        return [...controller.observers];
    },
});
