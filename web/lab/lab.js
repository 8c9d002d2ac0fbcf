// SPDX-License-Identifier: MIT
// The lab's entry, which the page imports only when "Editar o programa" is
// pressed on the school's site (see lab-button.js): the editor, its view
// and controller, made on the first press and kept for the visit.
//   openLab({ controller, runner, program, onClose })

import { LabController } from "./lab-controller.js";
import { LabView } from "./lab-view.js";
import quadstat from "../../quadstat/main.cpp";
import initlist from "../../initlist/main.cpp";
import clearlist from "../../clearlist/main.cpp";

// Filled in by web/tools/site.js: the compiler's set, { id, files: { name:
// "sha256-BASE64" }, sizes: { name: bytes } }.
const COMPILER = "@COMPILER@";
const SOURCES = { quadstat, initlist, clearlist };

let lab = null;

export function openLab({ controller, runner, program, onClose }) {
    lab ??= new LabController(new LabView(), { controller, runner, sources: SOURCES, compilerSet: COMPILER, onClose });
    lab.open(Object.hasOwn(SOURCES, program) ? program : "quadstat");
    return lab;
}
