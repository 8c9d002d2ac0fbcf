// SPDX-License-Identifier: MIT
// The picture's view: the running program's arrays, drawn from its model
// (picture-model.js). Each array is an element with data-array="NAME", each
// cell one with data-index="I" whose text is the value as printed, and each
// result one with data-result="KEY" (quadstat's "soma", "media" and
// "variancia"). Everything shown goes in as text, never as markup.

import { element } from "../element.js";
import { INTERRUPTED } from "../programs.js";

// Room left beyond the smallest and the largest value in the chart, as a
// share of their distance, so that no bar ends at the very edge.
const CHART_MARGIN = 0.12;

// Milliseconds between the landings of values that arrive together.
const LANDING_STEP = 200;

// Where `x` sits on a line from `low` to `high`, in percent.
function percent(x, low, high) {
    return ((x - low) / (high - low)) * 100;
}

// The chart's horizontal span: from the smallest to the largest of the
// values and the mean, with a margin on each side. When they are all one
// number the span is one unit on each side of it, never zero wide.
function chartSpan(numbers) {
    let low = Math.min(...numbers);
    let high = Math.max(...numbers);
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    const margin = (high - low) * CHART_MARGIN;
    return { low: low - margin, high: high + margin };
}

// Where the run stands, in words: for the line under the arrays and for
// the text alternative.
function news(model) {
    if (model.asking < 0)
        return "";
    const cell = `${model.inputArray().name}[${model.asking}]`;
    if (model.rejected !== "")
        return `Valor recusado. Esperando de novo o valor de ${cell}.`;
    return `Esperando o valor de ${cell}: digite um número inteiro no terminal e tecle Enter.`;
}

// What the end line says about exit status `status`.
function ending(status) {
    if (status === 0)
        return "O programa terminou (status 0).";
    if (status === INTERRUPTED)
        return `ERRO: a execução foi interrompida antes do fim (status ${status}).`;
    return `ERRO: a execução terminou antes do fim (status ${status}).`;
}

// The text alternative: every array with its values as they stand, the
// results so far, and how the run ended.
function description(model) {
    if (model.arrays.length === 0)
        return "Nenhum programa rodou ainda.";
    const sentences = [];
    for (const array of model.arrays) {
        const cells = array.cells.map((value, index) => {
            const name = `${array.name}[${index}]`;
            if (value !== "")
                return `${name} = ${value}`;
            if (model.isAsked(array.name, index))
                return `${name} esperando o valor`;
            return `${name} vazio`;
        });
        sentences.push(`Vetor ${array.name}, ${array.cells.length} elementos: ${cells.join(", ")}.`);
    }
    const results = model.description.results
        .filter((result) => model.results[result.key] !== "")
        .map((result) => `${result.label.toLowerCase()} = ${model.results[result.key]}`);
    if (results.length > 0)
        sentences.push(`Resultados: ${results.join(", ")}.`);
    const now = news(model);
    if (now !== "")
        sentences.push(now);
    if (model.ended)
        sentences.push(ending(model.status));
    return `${model.description.name}: ${sentences.join(" ")}`;
}

export class PictureView {
    // The picture goes into the page's section #picture.
    constructor() {
        this.drawing = element("div", "picture-drawing");
        this.drawing.setAttribute("role", "img");
        document.getElementById("picture").append(this.drawing);
        this.parts = null;
    }

    // Builds the drawing of a fresh run from its empty model.
    build(model) {
        this.drawing.replaceChildren();
        const parts = { cells: [], marks: [], results: {}, nextLanding: 0 };
        this.parts = parts;
        if (model.arrays.length === 0) {
            this.drawing.append(element("p", "picture-hint", "Escolha um programa: os vetores dele aparecem aqui enquanto ele roda."));
            return;
        }
        for (const array of model.arrays) {
            const block = element("div", "picture-array");
            block.dataset.array = array.name;
            block.append(element("p", "picture-declaration", `int ${array.name}[${array.cells.length}]`));
            const list = element("ol", "picture-cells");
            // The lengths that the cells' width is made for (picture.css).
            const lastLabel = `${array.name}[${array.cells.length - 1}]`;
            list.style.setProperty("--picture-label-chars", String(lastLabel.length));
            list.style.setProperty("--picture-name-chars", String(array.name.length));
            const cells = [];
            const marks = [];
            array.cells.forEach((_, index) => {
                const item = element("li", "picture-cell");
                const mark = element("span", "picture-mark");
                const value = element("span", "picture-value");
                value.dataset.index = String(index);
                // The name and the index are apart, so that a narrow picture
                // can put the index under a long name.
                const label = element("span", "picture-index");
                label.append(element("span", "picture-index-name", array.name), `[${index}]`);
                item.append(mark, value, label);
                list.append(item);
                cells.push(value);
                marks.push(mark);
            });
            block.append(list);
            this.drawing.append(block);
            parts.cells.push(cells);
            parts.marks.push(marks);
        }
        parts.news = element("p", "picture-news");
        parts.end = element("p", "picture-end");
        parts.end.hidden = true;
        this.drawing.append(parts.news, parts.end);
        if (model.description.chart)
            this.buildChart(model);
        else
            this.buildResults(model, this.drawing);
    }

    // The chart: one bar per value, from the mean to the value, across a
    // line at the mean; then the results as printed.
    buildChart(model) {
        const parts = this.parts;
        const chart = element("div", "picture-chart");
        chart.append(element("p", "picture-chart-title", "Cada valor e a sua distância da média"));
        const plot = element("div", "picture-plot");
        // Above the tracks, a tag names the dashed line that crosses them all.
        const head = element("div", "picture-row picture-head");
        const headTrack = element("div", "picture-track");
        parts.meanTag = element("span", "picture-mean-tag", "média");
        headTrack.append(parts.meanTag);
        head.append(element("span"), element("span"), headTrack);
        plot.append(head);
        parts.meanMarks = [];
        parts.bars = [];
        const array = model.description.chart.array;
        const values = model.arrays.find((candidate) => candidate.name === array).cells;
        values.forEach((_, index) => {
            const row = element("div", "picture-row");
            const track = element("div", "picture-track");
            const meanMark = element("div", "picture-mean-mark");
            const bar = element("div", "picture-bar");
            const dot = element("div", "picture-dot");
            track.append(meanMark, bar, dot);
            const value = element("span", "picture-row-value");
            row.append(element("span", "picture-row-name", `${array}[${index}]`), value, track);
            plot.append(row);
            parts.meanMarks.push(meanMark);
            parts.bars.push({ bar, dot, value });
        });
        parts.legend = element("p", "picture-legend");
        parts.plot = plot;
        parts.waiting = element("p", "picture-chart-note");
        parts.note = element(
            "p",
            "picture-chart-note",
            "Cada barra vai da média (a linha tracejada) até o valor: o comprimento dela é a distância " +
                "entre os dois. A variância é a média dos quadrados dessas distâncias.",
        );
        chart.append(parts.waiting, plot, parts.legend, parts.note);
        this.buildResults(model, chart);
        this.drawing.append(chart);
    }

    buildResults(model, container) {
        if (model.description.results.length === 0)
            return;
        const results = element("dl", "picture-results");
        for (const { key, label } of model.description.results) {
            const row = element("div", "picture-result");
            const value = element("dd", "picture-result-value");
            value.dataset.result = key;
            row.append(element("dt", "", label), value);
            results.append(row);
            this.parts.results[key] = value;
        }
        container.append(results);
    }

    // Sets the bars once the mean is printed. Every position comes from the
    // printed numbers; converting them to floating point only places the
    // bars, and no number of the page's own is ever shown.
    drawBars(model) {
        const parts = this.parts;
        const { array, mean: meanKey } = model.description.chart;
        const values = model.arrays.find((candidate) => candidate.name === array).cells;
        const printedMean = model.results[meanKey];
        const ready = printedMean !== "" && values.every((value) => value !== "");
        parts.plot.classList.toggle("is-ready", ready);
        parts.plot.hidden = !ready;
        parts.legend.hidden = !ready;
        parts.note.hidden = !ready;
        parts.waiting.hidden = ready;
        parts.waiting.textContent = model.ended
            ? "O programa terminou sem escrever a média: não há gráfico."
            : "O gráfico aparece quando o programa escrever a média.";
        if (!ready)
            return;
        const mean = Number(printedMean);
        const numbers = values.map(Number);
        if (!Number.isFinite(mean) || !numbers.every(Number.isFinite))
            return;
        const span = chartSpan([...numbers, mean]);
        const meanAt = percent(mean, span.low, span.high);
        for (const mark of parts.meanMarks)
            mark.style.left = `${meanAt}%`;
        // The tag goes on the side of the line with the more room.
        parts.meanTag.style.left = `${meanAt}%`;
        parts.meanTag.classList.toggle("is-left", meanAt > 50);
        parts.legend.replaceChildren(element("span", "picture-legend-line"), `média = ${printedMean}`);
        numbers.forEach((number, index) => {
            const { bar, dot, value } = parts.bars[index];
            const at = percent(number, span.low, span.high);
            bar.style.left = `${Math.min(at, meanAt)}%`;
            bar.style.width = `${Math.abs(at - meanAt)}%`;
            bar.classList.toggle("is-above", number > mean);
            bar.classList.toggle("is-below", number < mean);
            bar.hidden = number === mean;
            dot.style.left = `${at}%`;
            value.textContent = values[index];
        });
    }

    // How long a value just put into a cell waits before it drops in (see
    // picture.css): values that come close together land one after the
    // other, a step apart, so that a listing printed all at once still
    // shows each value arriving in its turn.
    landingDelay() {
        const now = performance.now();
        const landing = Math.max(now, this.parts.nextLanding);
        this.parts.nextLanding = landing + LANDING_STEP;
        return Math.round(landing - now);
    }

    // Brings the drawing in line with the model.
    draw(model) {
        const parts = this.parts;
        const emptyAtEnd = model.ended && model.status !== 0;
        model.arrays.forEach((array, which) => {
            const longest = Math.max(1, ...array.cells.map((value) => value.length));
            parts.cells[which][0].closest("ol").style.setProperty("--picture-value-chars", String(longest));
            array.cells.forEach((value, index) => {
                const cell = parts.cells[which][index];
                const item = cell.parentElement;
                if (cell.textContent !== value) {
                    cell.textContent = value;
                    item.style.setProperty("--picture-delay", `${this.landingDelay()}ms`);
                    item.classList.add("is-new");
                }
                const asked = model.isAsked(array.name, index);
                const missing = emptyAtEnd && value === "";
                item.classList.toggle("is-filled", value !== "");
                item.classList.toggle("is-asked", asked);
                item.classList.toggle("is-rejected", asked && model.rejected !== "");
                item.classList.toggle("is-missing", missing);
                // The cell asked for, for assistive technology and for the
                // page, which keeps it in view while the learner types.
                if (asked)
                    item.setAttribute("aria-current", "true");
                else
                    item.removeAttribute("aria-current");
                let mark = "";
                if (asked)
                    mark = model.rejected !== "" ? "recusado" : "esperando";
                else if (missing)
                    mark = "faltou";
                parts.marks[which][index].textContent = mark;
            });
        });
        if (parts.news) {
            const message = model.asking >= 0 ? model.rejected : "";
            parts.news.replaceChildren(news(model));
            if (message !== "")
                parts.news.append(element("span", "picture-message", message));
        }
        for (const [key, value] of Object.entries(parts.results))
            value.textContent = model.results[key];
        if (parts.plot)
            this.drawBars(model);
        if (parts.end) {
            parts.end.hidden = !model.ended;
            parts.end.classList.toggle("is-error", model.ended && model.status !== 0);
            if (model.ended) {
                parts.end.replaceChildren(ending(model.status));
                if (model.status !== 0 && model.lastMessage !== "")
                    parts.end.append(element("span", "picture-message", model.lastMessage));
            }
        }
        this.drawing.setAttribute("aria-label", description(model));
    }
}
