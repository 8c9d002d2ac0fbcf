// SPDX-License-Identifier: MIT
// The controller of the teacher's exports: the verdicts of the sessions
// checked, as conferencia.csv, and a program's test cases for VPL, made by
// running the page's own program, as vpl_evaluate.cases. The cases can be
// made before any session is opened; the spreadsheet needs sessions.

import { CSV_FILE, verdictsCsv } from "./csv-model.js";
import { CASES_FILE, DEFAULT_CASES, SECONDS_PER_CASE, makeCasesFile } from "./vpl-cases.js";

// view: an ExportView; runner: what starts the programs; programs: their
// descriptions. Returns { checked(results) }, to be called with a class's
// results, in the table's order, each time they are checked.
export function startExport({ view, runner, programs }) {
    let results = [];
    let making = false;

    view.bindSheet(() => {
        if (results.length === 0)
            return;
        view.download(CSV_FILE, verdictsCsv(results), "text/csv");
        const rows = results.length === 1 ? "1 linha" : `${results.length} linhas`;
        view.done("planilha", `${CSV_FILE} baixado: ${rows}, uma por arquivo, além do cabeçalho.`);
    });

    view.bindCases(async (name) => {
        const program = programs.find((description) => description.name === name);
        if (making || program === undefined)
            return;
        making = true;
        view.making(name);
        let made;
        try {
            // Only a program that reads input has sessions that differ.
            made = await makeCasesFile({
                program: name,
                defaults: DEFAULT_CASES[name],
                sessions: program.input ? results : [],
                runner,
            });
        } catch (error) {
            console.error(error);
            view.done("erro", `Não foi possível gerar os casos de ${name}: ${error}`);
            return;
        } finally {
            making = false;
        }
        view.download(CASES_FILE, made.text, "text/plain");
        const count = made.count === 1 ? "1 caso" : `${made.count} casos`;
        view.done(
            "vpl",
            `${CASES_FILE} de ${name} baixado: ${count}. No VPL, ponha o tempo máximo de execução da atividade em ` +
                `pelo menos ${made.count * SECONDS_PER_CASE} s (${SECONDS_PER_CASE} s por caso).` +
                (made.left.length > 0 ? " Ficaram sem caso:" : ""),
            made.left.map((entry) => `${entry.name}: ${entry.reason}.`),
        );
    });

    return {
        checked(list) {
            results = list;
            view.enableSheet(list.length > 0);
        },
    };
}
