// SPDX-License-Identifier: MIT
// Wires the teacher's side into the page: its view on the page's own
// elements, its controller on the page's terminal, picture and programs.
import { ReviewView } from "./review-view.js";
import { startReview } from "./review-controller.js";

// What the check needs of each program: its name and the lines it prints.
const INTEGER = String.raw`-?\d+`;
const FIXED3 = String.raw`-?\d+\.\d{3}`;
const PROGRAMS = [
    {
        name: "quadstat",
        input: {
            prompt: /^Digite o valor e tecle 'Enter'$/,
            echo: new RegExp(`^Voce teclou: ${INTEGER}$`),
        },
        listing: new RegExp(`^Vetor valores\\[\\d+\\]=${INTEGER}$`),
        results: [
            { pattern: new RegExp(`^=== A soma dos valores eh = ${INTEGER} ===$`) },
            { pattern: new RegExp(`^=== A media eh = ${FIXED3}$`) },
            { pattern: new RegExp(`^=== A variancia do vetor eh = ${FIXED3} ===$`) },
        ],
    },
    { name: "initlist", listing: new RegExp(`^vetor (?:valorZero|valor|semInicializador)\\[\\d+\\] = ${INTEGER}$`), results: [] },
    { name: "clearlist", listing: new RegExp(`^valor do vetor\\[\\d+\\] = ${INTEGER}$`), results: [] },
];

document.addEventListener("DOMContentLoaded", () => {
    const { view, stop } = globalThis.vetoresPage;
    const review = startReview({
        review: new ReviewView(),
        terminal: view,
        picture: runObservers[0],
        runner: { start: Programs.start, LineDiscipline, Session },
        programs: PROGRAMS,
        stopRun: stop,
    });
    // A live run leaves the session that was open.
    addRunObserver({ begin: () => review.leave(), output() {}, end() {} });
});
