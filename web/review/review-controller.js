// SPDX-License-Identifier: MIT
// The controller of the teacher's side: sessions opened from files (the
// file control, or a drop on the page) or from a link are checked against
// the page's own programs; one is open at a time, for stepping through its
// run in the terminal and the picture; "Copiar link" gives an address of
// this page that replays it.

import { checkSession, checkSessionFile, replayKeys } from "./session-check.js";
import { decodeLink, encodeLink } from "../session-link.js";
import { sessionSteps } from "./session-steps.js";
import { verdictText } from "./review-view.js";

// review: a ReviewView; terminal: the page's terminal view; picture: the
// picture's run observer; code: the code panel (code-panel.js); reader: the
// reader's (reader.js), whose copy follows the steps; runner: what starts
// the programs; programs:
// their descriptions; stopRun(program): ends the live run, if any, so that
// the terminal is the review's, for a replay of `program`; onChecked(results):
// told of each class's results once checked, in the table's order. Returns
// { leave() }, to be called when a live run begins.
export function startReview({ review, terminal, picture, code, reader, runner, programs, stopRun, onChecked = () => {} }) {
    let results = [];
    let open = null; // { result, steps, index }
    let drawing = 0; // the latest step drawn, so that an older one stops
    let opening = 0; // the latest files or link opened, so that an older check gives way

    // A message of the review's: shown in the status line, beside the
    // terminal, and said once by the review's notice (role="status"). The
    // status line is no live region: its run's end is said by the reader,
    // after the run's last line.
    function tell(text) {
        terminal.setStatus(text);
        review.setNotice(text);
    }

    function describe(name) {
        return programs.find((program) => program.name === name);
    }

    function draw(index) {
        const step = open.steps.step(index);
        open.index = step.index;
        const thisDrawing = ++drawing;
        review.showStep(step, open.steps.count);
        terminal.clear();
        picture.begin(open.result.program);
        code.begin(open.result.program);
        reader.replay();
        for (const [kind, ...values] of step.events) {
            if (kind === "line") {
                code.mark(values[0]);
            } else if (kind === "output") {
                terminal.show(values[0], values[1]);
                picture.output(values[0], values[1]);
                reader.output(values[0], values[1]);
            } else if (kind === "echo") {
                terminal.echo(values[0]);
                reader.echo(values[0]);
            } else if (kind === "erase") {
                terminal.erase(values[0]);
                reader.erase(values[0]);
            } else if (kind === "end") {
                picture.end(values[0]);
                reader.end(values[0]);
                terminal.hideCursor();
            }
        }
        terminal.afterDrawn(() => {
            if (thisDrawing === drawing)
                review.stepShown(terminal.sessionText());
        });
    }

    // Opens result `index` of the files checked for stepping, at its end.
    function choose(index) {
        const result = results[index];
        tell(verdictText(result));
        review.showSession(result, index);
        if (result.verdict === null) {
            open = null;
            return;
        }
        stopRun(result.program);
        open = { result, steps: sessionSteps(result), index: 0 };
        draw(open.steps.count);
        review.presentStep();
    }

    async function openFiles(files) {
        const list = [...files];
        if (list.length === 0)
            return;
        const thisOpening = ++opening;
        review.checking(list.length);
        const checked = [];
        for (const file of list) {
            let text;
            try {
                text = await file.text();
            } catch {
                checked.push({ file: file.name, verdict: null, message: "Não foi possível ler o arquivo." });
                continue;
            }
            checked.push(await checkSessionFile(file.name, text, programs, runner));
            if (thisOpening !== opening)
                return;
        }
        results = checked;
        review.showTable(results, choose);
        review.checked(results);
        onChecked(results);
        if (results.length === 1) {
            choose(0);
        } else {
            open = null;
            review.showSession(null, -1);
            // Shown only: the notice says as much, with the count.
            terminal.setStatus("Escolha um arquivo na tabela para percorrer a sua execução.");
        }
    }

    // A link: its run, replayed, is the session, and its hand-overs the steps.
    async function openLink() {
        const link = decodeLink(review.hash(), programs.map((program) => program.name));
        if (link === null)
            return;
        if (link.error) {
            ++opening;
            open = null;
            review.showSession(null, -1);
            tell(link.error);
            return;
        }
        const thisOpening = ++opening;
        review.checking(1);
        const run = await replayKeys(link.program, link.keys, runner);
        const result = await checkSession(run.screen, describe(link.program), runner);
        if (thisOpening !== opening)
            return;
        results = [{ ...result, file: null, handOvers: run.handOvers, log: run.log }];
        review.showTable(results, choose);
        review.checked(results);
        onChecked(results);
        choose(0);
    }

    function step(by) {
        if (open !== null)
            draw(open.index + by);
    }

    async function copyLink() {
        if (open === null)
            return;
        const address = review.address() + encodeLink(open.result.program, open.result.handOvers.map((handOver) => handOver.keys));
        const copied = await terminal.copy(address);
        review.setNotice(copied ? "Link copiado para a área de transferência." : `Não foi possível copiar; o link é ${address}`);
    }

    review.bindOpen(openFiles);
    review.bindSteps({
        by: step,
        to: (end) => open !== null && draw(end < 0 ? 0 : open.steps.count),
        active: () => open !== null,
    });
    review.bindCopyLink(copyLink);

    review.bindHashChange(openLink);
    review.bindPrint(() => terminal.sessionText());
    openLink();

    return {
        // A live run has begun: no session is open any more.
        leave() {
            if (open === null)
                return;
            open = null;
            drawing++;
            review.showSession(null, -1);
        },
    };
}
