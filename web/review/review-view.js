// SPDX-License-Identifier: MIT
// The view of the teacher's side: the control that opens sessions, the
// table of a class's sessions, the step controls, and what <body> tells of
// them:
//   data-verdict="confere|difere"  the session open for stepping, checked;
//   data-verdict-line="N"          the first line that differs;
//   data-step="K" data-steps="N"   the step shown, of the run's N;
//   data-checked="N"               N files have been checked, all of them.
// Everything from a file goes in as text, never as markup.

import { element } from "../element.js";

// How a line is quoted in a message: as it stands, or what stands for none.
function quoted(line, none) {
    if (line === null)
        return none;
    return line === "" ? "(linha vazia)" : `“${line}”`;
}

// What the status line says of a checked session.
export function verdictText(result) {
    if (result.verdict === null)
        return `${result.file}: ${result.message}`;
    const where = result.file ? `${result.file} (${result.program})` : result.program;
    if (result.verdict === "confere")
        return `${where}: confere. O programa, com as mesmas entradas, escreve exatamente esta sessão.`;
    if (result.waiting)
        return `${where}: difere. A sessão para na linha ${result.line} com o programa ainda esperando uma entrada: a execução não chegou ao fim.`;
    return (
        `${where}: difere a partir da linha ${result.line}. ` +
        `Na sessão entregue: ${quoted(result.handedIn, "(a sessão acaba antes)")}. ` +
        `O programa escreve: ${quoted(result.written, "(nenhuma linha: o programa não escreve esta)")}.`
    );
}

// What a table row says of its result.
function resultText(result) {
    if (result.verdict === null)
        return result.message;
    if (result.verdict === "confere")
        return "confere";
    return result.waiting ? "difere: a execução não chegou ao fim" : "difere";
}

// What a step says of the hand-over that led to it.
function handOverText(keys) {
    const body = keys.replace(/[\n\x04\x03]$/, "");
    const lines = keys.split("\n").length - 1;
    if (keys.endsWith("\x03"))
        return "Ctrl-C";
    if (keys === "\x04")
        return "Ctrl-D numa linha vazia (o fim da entrada)";
    if (keys.endsWith("\x04"))
        return `“${body}” e Ctrl-D`;
    if (lines > 1)
        return `${lines} linhas coladas`;
    if (keys.endsWith("\n"))
        return body === "" ? "uma linha vazia" : `“${body}” e Enter`;
    return `“${keys}”, sem Enter`;
}

export class ReviewView {
    constructor() {
        this.body = document.body;
        this.input = document.querySelector('input[data-open="session"]');
        this.stepButtons = {
            anterior: document.querySelector('[data-step="anterior"]'),
            proximo: document.querySelector('[data-step="proximo"]'),
        };
        this.stepLabel = document.getElementById("step-label");
        this.copyLink = document.getElementById("copy-link");
        this.notice = document.getElementById("review-notice");
        this.table = document.getElementById("review-table");
        this.transcript = document.getElementById("print-transcript"); // what paper shows for the terminal
        this.workspace = document.querySelector(".workspace"); // the terminal and the picture
        this.rows = new Map();
    }

    // The page's own address, without a fragment, and its fragment.
    address() {
        return location.href.replace(/#.*$/, "");
    }

    hash() {
        return location.hash;
    }

    // Calls open() when the fragment changes.
    bindHashChange(open) {
        addEventListener("hashchange", open);
    }

    // Before print, the transcript is text(): what the terminal shows.
    bindPrint(text) {
        addEventListener("beforeprint", () => {
            this.transcript.textContent = text();
        });
    }

    // Calls open(files) with the files chosen in the control or dropped
    // anywhere on the page.
    bindOpen(open) {
        this.input.addEventListener("change", () => {
            open(this.input.files);
            this.input.value = ""; // the same files may be opened again
        });
        document.addEventListener("dragover", (event) => {
            if (event.dataTransfer && [...event.dataTransfer.types].includes("Files")) {
                event.preventDefault();
                event.dataTransfer.dropEffect = "copy";
            }
        });
        document.addEventListener("drop", (event) => {
            if (event.dataTransfer && event.dataTransfer.files.length > 0) {
                event.preventDefault();
                open(event.dataTransfer.files);
            }
        });
    }

    // The step buttons call by(-1) and by(1); so do the arrows, and Home
    // and End call to(-1) and to(1), while a control has the focus and
    // active() holds. The terminal keeps its own keys.
    bindSteps({ by, to, active }) {
        this.stepButtons.anterior.addEventListener("click", () => by(-1));
        this.stepButtons.proximo.addEventListener("click", () => by(1));
        const moves = { ArrowLeft: [by, -1], ArrowRight: [by, 1], Home: [to, -1], End: [to, 1] };
        document.addEventListener("keydown", (event) => {
            if (!active() || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || !Object.hasOwn(moves, event.key))
                return;
            const target = event.target;
            if (!(target instanceof Element) || target.closest("#terminal") || !target.closest("button, input, summary, a"))
                return;
            event.preventDefault();
            const [move, value] = moves[event.key];
            move(value);
        });
    }

    bindCopyLink(copy) {
        this.copyLink.addEventListener("click", copy);
    }

    setNotice(text) {
        this.notice.textContent = text;
    }

    // Checking has begun, of `count` files.
    checking(count) {
        delete this.body.dataset.checked;
        this.setNotice(count === 1 ? "Conferindo a sessão…" : `Conferindo ${count} sessões…`);
    }

    checked(results) {
        this.body.dataset.checked = String(results.length);
        if (results.length === 1) {
            this.setNotice("");
            return;
        }
        const agree = results.filter((result) => result.verdict === "confere").length;
        const differ = results.filter((result) => result.verdict === "difere").length;
        const other = results.length - agree - differ;
        let text = `${results.length} arquivos conferidos: ${agree} conferem, ${differ} diferem`;
        if (other > 0)
            text += `, ${other} não ${other === 1 ? "é sessão" : "são sessões"} destes programas`;
        this.setNotice(`${text}. Escolha um arquivo na tabela para percorrer a sua execução.`);
    }

    // The table of results, one row per file; onChoose(index) opens one.
    showTable(results, onChoose) {
        this.rows.clear();
        this.table.replaceChildren();
        this.table.hidden = results.length < 2;
        if (results.length < 2)
            return;
        const table = element("table", "review-table");
        table.append(element("caption", "", "Sessões abertas"));
        const head = element("tr");
        for (const title of ["Arquivo", "Programa", "Resultado", "Primeira linha diferente"])
            head.append(Object.assign(element("th", "", title), { scope: "col" }));
        table.append(element("thead"));
        table.tHead.append(head);
        const rows = element("tbody");
        results.forEach((result, index) => {
            const row = element("tr");
            row.dataset.sessionFile = result.file;
            if (result.verdict !== null) {
                row.dataset.verdict = result.verdict;
                if (result.line !== null)
                    row.dataset.verdictLine = String(result.line);
            }
            const open = element("button", "review-file", result.file);
            open.type = "button";
            open.disabled = result.verdict === null;
            open.addEventListener("click", () => onChoose(index));
            const name = element("td");
            name.append(open);
            row.append(
                name,
                element("td", "", result.program ?? "—"),
                element("td", `review-result is-${result.verdict ?? "none"}`, resultText(result)),
                element("td", "", result.line === null || result.line === undefined ? "—" : `linha ${result.line}`),
            );
            rows.append(row);
            this.rows.set(index, row);
        });
        table.append(rows);
        this.table.append(table);
    }

    // The session open for stepping, or none (result null).
    showSession(result, index) {
        for (const [rowIndex, row] of this.rows) {
            if (rowIndex === index)
                row.setAttribute("aria-current", "true");
            else
                row.removeAttribute("aria-current");
        }
        if (result === null || result.verdict === null) {
            this.clearSession();
            return;
        }
        this.body.dataset.verdict = result.verdict;
        if (result.line !== null)
            this.body.dataset.verdictLine = String(result.line);
        else
            delete this.body.dataset.verdictLine;
        this.copyLink.disabled = false;
    }

    clearSession() {
        for (const name of ["verdict", "verdictLine", "step", "steps", "shown"])
            delete this.body.dataset[name];
        this.stepButtons.anterior.disabled = true;
        this.stepButtons.proximo.disabled = true;
        this.stepButtons.anterior.removeAttribute("aria-disabled");
        this.stepButtons.proximo.removeAttribute("aria-disabled");
        this.copyLink.disabled = true;
        this.stepLabel.textContent = "";
    }

    // Step `step` (from sessionSteps) of `count` is being drawn.
    showStep(step, count) {
        this.body.dataset.step = String(step.index);
        this.body.dataset.steps = String(count);
        delete this.body.dataset.shown;
        // At either end its button says so, but keeps the focus, which a
        // disabled one would lose, and the arrows with it.
        for (const [button, atEnd] of [
            [this.stepButtons.anterior, step.index === 0],
            [this.stepButtons.proximo, step.index === count],
        ]) {
            button.disabled = false;
            button.setAttribute("aria-disabled", String(atEnd));
        }
        let text = `Passo ${step.index} de ${count}`;
        if (step.handOver === null)
            text += count === 0 ? ": o programa não lê nada." : ": antes de qualquer entrada.";
        else
            text += `: depois de ${handOverText(step.handOver.keys)}, na linha ${step.handOver.line}.`;
        if (step.ended)
            text += " Fim da execução.";
        this.stepLabel.textContent = text;
    }

    // A session was opened: the terminal comes into sight, and the focus
    // goes to the step controls, where the arrows step too.
    presentStep() {
        this.workspace.scrollIntoView({ block: "start" });
        this.stepButtons.anterior.focus({ preventScroll: true });
    }

    // The step is on screen, and the transcript for print is `text`.
    stepShown(text) {
        this.transcript.textContent = text;
        this.body.dataset.shown = "step";
    }
}
