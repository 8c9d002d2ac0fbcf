// SPDX-License-Identifier: MIT
// The floor of the page's start-up: the same xterm.js, bundled and opened
// the same way, and on the press quadstat's first prompt written by the
// page itself, with no program behind it. bench/run times both from
// navigation start to the prompt on screen, which <body data-state="waiting">
// marks here as on the page: at the frame after xterm.js took the text in,
// by which it has drawn it.
import { Terminal } from "@xterm/xterm";

const terminal = new Terminal({
    rows: 24,
    cols: 80,
    cancelEvents: true,
    convertEol: true,
    fontFamily: "'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace",
    fontSize: 15,
});
terminal.open(document.getElementById("terminal"));
document.querySelector("button[data-program]").addEventListener("click", () => {
    document.body.dataset.state = "running";
    terminal.focus();
    terminal.write("Digite o valor e tecle 'Enter'\n", () => {
        requestAnimationFrame(() => {
            document.body.dataset.state = "waiting";
        });
    });
});
