// SPDX-License-Identifier: MIT
// The picture beside the terminal: the running program's arrays, drawn from
// its own output lines as they arrive (the model is in picture-model.js).
// Each array is an element with data-array="NAME", each cell one with
// data-index="I" whose text is the value as printed, and quadstat's results
// are elements with data-result="soma", "media" and "variancia".

// Room left beyond the smallest and the largest value in the chart, as a
// share of their distance, so that no bar ends at the very edge.
const pictureChartMargin = 0.12;

// Milliseconds between the landings of values that arrive together.
const pictureLandingStep = 200;

// Makes an element with a class and, optionally, its text.
function pictureElement(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
}

// Where `x` sits on a line from `low` to `high`, in percent.
function picturePercent(x, low, high) {
    return ((x - low) / (high - low)) * 100;
}

// The chart's horizontal span: from the smallest to the largest of the
// values and the mean, with a margin on each side. When they are all one
// number the span is one unit on each side of it, never zero wide.
function pictureChartSpan(numbers) {
    let low = Math.min(...numbers);
    let high = Math.max(...numbers);
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    const margin = (high - low) * pictureChartMargin;
    return { low: low - margin, high: high + margin };
}

// Builds the drawing of a fresh run of `program` inside `drawing`, and
// returns the elements that later lines change.
function buildPictureDrawing(drawing, model) {
    drawing.replaceChildren();
    const parts = { cells: [], marks: [], bars: [], results: {} };
    if (model.arrays.length === 0) {
        drawing.append(pictureElement("p", "picture-hint", "Escolha um programa: os seus vetores aparecem aqui enquanto ele roda."));
        return parts;
    }
    for (const array of model.arrays) {
        const block = pictureElement("div", "picture-array");
        block.dataset.array = array.name;
        block.append(pictureElement("p", "picture-declaration", `int ${array.name}[${array.cells.length}]`));
        const list = pictureElement("ol", "picture-cells");
        // The lengths that the cells' width is made for (picture.css).
        const lastLabel = `${array.name}[${array.cells.length - 1}]`;
        list.style.setProperty("--picture-label-chars", String(lastLabel.length));
        list.style.setProperty("--picture-name-chars", String(array.name.length));
        const cells = [];
        const marks = [];
        array.cells.forEach((_, index) => {
            const item = pictureElement("li", "picture-cell");
            const mark = pictureElement("span", "picture-mark");
            const value = pictureElement("span", "picture-value");
            value.dataset.index = String(index);
            // The name and the index are apart, so that a narrow picture
            // can put the index under a long name.
            const label = pictureElement("span", "picture-index");
            label.append(pictureElement("span", "picture-index-name", array.name), `[${index}]`);
            item.append(mark, value, label);
            list.append(item);
            cells.push(value);
            marks.push(mark);
        });
        block.append(list);
        drawing.append(block);
        parts.cells.push(cells);
        parts.marks.push(marks);
    }
    parts.news = pictureElement("p", "picture-news");
    parts.end = pictureElement("p", "picture-end");
    parts.end.hidden = true;
    drawing.append(parts.news, parts.end);
    if (model.program === "quadstat") buildPictureChart(drawing, model, parts);
    return parts;
}

// quadstat's chart: one bar per value, from the mean to the value, across
// a line at the mean; then the three results as printed.
function buildPictureChart(drawing, model, parts) {
    const chart = pictureElement("div", "picture-chart");
    chart.append(pictureElement("p", "picture-chart-title", "Cada valor e a sua distancia da media"));
    const plot = pictureElement("div", "picture-plot");
    // Above the tracks, a tag names the dashed line that crosses them all.
    const head = pictureElement("div", "picture-row picture-head");
    const headTrack = pictureElement("div", "picture-track");
    parts.meanTag = pictureElement("span", "picture-mean-tag", "media");
    headTrack.append(parts.meanTag);
    head.append(pictureElement("span"), pictureElement("span"), headTrack);
    plot.append(head);
    parts.meanMarks = [];
    model.arrays[0].cells.forEach((_, index) => {
        const row = pictureElement("div", "picture-row");
        const track = pictureElement("div", "picture-track");
        const meanMark = pictureElement("div", "picture-mean-mark");
        const bar = pictureElement("div", "picture-bar");
        const dot = pictureElement("div", "picture-dot");
        track.append(meanMark, bar, dot);
        const value = pictureElement("span", "picture-row-value");
        row.append(pictureElement("span", "picture-row-name", `valores[${index}]`), value, track);
        plot.append(row);
        parts.meanMarks.push(meanMark);
        parts.bars.push({ bar, dot, value });
    });
    parts.legend = pictureElement("p", "picture-legend");
    parts.plot = plot;
    parts.waiting = pictureElement("p", "picture-chart-note");
    parts.note = pictureElement(
        "p",
        "picture-chart-note",
        "Cada barra vai da media (a linha tracejada) ate o valor: o seu comprimento eh a distancia " +
            "entre os dois. A variancia eh a media dos quadrados dessas distancias.",
    );
    chart.append(parts.waiting, plot, parts.legend, parts.note);
    const results = pictureElement("dl", "picture-results");
    for (const [key, label] of [
        ["soma", "Soma dos valores"],
        ["media", "Media"],
        ["variancia", "Variancia"],
    ]) {
        const row = pictureElement("div", "picture-result");
        const value = pictureElement("dd", "picture-result-value");
        value.dataset.result = key;
        row.append(pictureElement("dt", "", label), value);
        results.append(row);
        parts.results[key] = value;
    }
    chart.append(results);
    drawing.append(chart);
}

// Sets the bars once the mean is printed. Every position comes from the
// printed numbers; converting them to floating point only places the bars,
// and no number of the page's own is ever shown.
function drawPictureBars(model, parts) {
    const values = model.arrays[0].cells;
    const ready = model.results.media !== "" && values.every((value) => value !== "");
    parts.plot.classList.toggle("is-ready", ready);
    parts.plot.hidden = !ready;
    parts.legend.hidden = !ready;
    parts.note.hidden = !ready;
    parts.waiting.hidden = ready;
    parts.waiting.textContent = model.ended
        ? "O programa terminou sem escrever a media: nao ha grafico."
        : "O grafico aparece quando o programa escrever a media.";
    if (!ready) return;
    const mean = Number(model.results.media);
    const numbers = values.map(Number);
    if (!Number.isFinite(mean) || !numbers.every(Number.isFinite)) return;
    const span = pictureChartSpan([...numbers, mean]);
    const meanAt = picturePercent(mean, span.low, span.high);
    for (const mark of parts.meanMarks) mark.style.left = `${meanAt}%`;
    // The tag goes on the side of the line with the more room.
    parts.meanTag.style.left = `${meanAt}%`;
    parts.meanTag.classList.toggle("is-left", meanAt > 50);
    parts.legend.replaceChildren(
        pictureElement("span", "picture-legend-line"),
        `media = ${model.results.media}`,
    );
    numbers.forEach((number, index) => {
        const { bar, dot, value } = parts.bars[index];
        const at = picturePercent(number, span.low, span.high);
        bar.style.left = `${Math.min(at, meanAt)}%`;
        bar.style.width = `${Math.abs(at - meanAt)}%`;
        bar.classList.toggle("is-above", number > mean);
        bar.classList.toggle("is-below", number < mean);
        bar.hidden = number === mean;
        dot.style.left = `${at}%`;
        value.textContent = values[index];
    });
}

// Where the run stands, in words: for the line under the arrays and for
// the text alternative.
function pictureNews(model) {
    if (model.asking >= 0) {
        const cell = `${model.arrays[0].name}[${model.asking}]`;
        if (model.rejected !== "") return `Valor recusado. Esperando de novo o valor de ${cell}.`;
        return `Esperando o valor de ${cell}: digite um numero inteiro no terminal e tecle Enter.`;
    }
    return "";
}

// What the end line says about exit status `status`.
function pictureEnding(status) {
    if (status === 0) return "O programa terminou (status 0).";
    if (status === 130) return "ERRO: a execucao foi interrompida antes do fim (status 130).";
    return `ERRO: a execucao terminou antes do fim (status ${status}).`;
}

// The text alternative: every array with its values as they stand, the
// results so far, and how the run ended.
function pictureDescription(model) {
    if (model.arrays.length === 0) return "Nenhum programa rodou ainda.";
    const sentences = [];
    for (const array of model.arrays) {
        const cells = array.cells.map((value, index) => {
            const name = `${array.name}[${index}]`;
            if (value !== "") return `${name} = ${value}`;
            if (model.program === "quadstat" && index === model.asking) return `${name} esperando o valor`;
            return `${name} vazio`;
        });
        sentences.push(`Vetor ${array.name}, ${array.cells.length} elementos: ${cells.join(", ")}.`);
    }
    const labels = { soma: "soma dos valores", media: "media", variancia: "variancia" };
    const results = Object.keys(labels)
        .filter((key) => model.results[key] !== "")
        .map((key) => `${labels[key]} = ${model.results[key]}`);
    if (results.length > 0) sentences.push(`Resultados: ${results.join(", ")}.`);
    const news = pictureNews(model);
    if (news !== "") sentences.push(news);
    if (model.ended) sentences.push(pictureEnding(model.status));
    return `${model.program}: ${sentences.join(" ")}`;
}

// How long a value just put into a cell waits before it drops in (see
// picture.css): values that come close together land one after the other,
// a step apart, so that a listing printed all at once still shows each
// value arriving in its turn.
function pictureLandingDelay(parts) {
    const now = performance.now();
    const landing = Math.max(now, parts.nextLanding || 0);
    parts.nextLanding = landing + pictureLandingStep;
    return Math.round(landing - now);
}

// Brings the drawing in line with the model.
function drawPicture(model, parts, drawing) {
    const emptyAtEnd = model.ended && model.status !== 0;
    model.arrays.forEach((array, which) => {
        const longest = Math.max(1, ...array.cells.map((value) => value.length));
        parts.cells[which][0].closest("ol").style.setProperty("--picture-value-chars", String(longest));
        array.cells.forEach((value, index) => {
            const cell = parts.cells[which][index];
            const item = cell.parentElement;
            if (cell.textContent !== value) {
                cell.textContent = value;
                item.style.setProperty("--picture-delay", `${pictureLandingDelay(parts)}ms`);
                item.classList.add("is-new");
            }
            const asked = model.program === "quadstat" && index === model.asking;
            const missing = emptyAtEnd && value === "";
            item.classList.toggle("is-filled", value !== "");
            item.classList.toggle("is-asked", asked);
            item.classList.toggle("is-rejected", asked && model.rejected !== "");
            item.classList.toggle("is-missing", missing);
            // The cell asked for, for assistive technology and for the
            // page, which keeps it in view while the learner types.
            if (asked) item.setAttribute("aria-current", "true");
            else item.removeAttribute("aria-current");
            let mark = "";
            if (asked) mark = model.rejected !== "" ? "recusado" : "esperando";
            else if (missing) mark = "faltou";
            parts.marks[which][index].textContent = mark;
        });
    });
    if (parts.news) {
        const message = model.asking >= 0 ? model.rejected : "";
        parts.news.replaceChildren(pictureNews(model));
        if (message !== "") parts.news.append(pictureElement("span", "picture-message", message));
    }
    if (model.program === "quadstat") {
        for (const key of Object.keys(parts.results)) parts.results[key].textContent = model.results[key];
        drawPictureBars(model, parts);
    }
    if (parts.end) {
        parts.end.hidden = !model.ended;
        parts.end.classList.toggle("is-error", model.ended && model.status !== 0);
        if (model.ended) {
            parts.end.replaceChildren(pictureEnding(model.status));
            const last = model.messages[model.messages.length - 1];
            if (model.status !== 0 && last !== undefined)
                parts.end.append(pictureElement("span", "picture-message", last));
        }
    }
    drawing.setAttribute("aria-label", pictureDescription(model));
}

// Makes the picture inside `section` and returns the run observer that
// keeps it up to date: begin(program), output(stream, text), end(status).
function createPicture(section) {
    const drawing = pictureElement("div", "picture-drawing");
    drawing.setAttribute("role", "img");
    section.append(drawing);
    let model = newPictureModel("");
    let parts = buildPictureDrawing(drawing, model);
    let partial = { stdout: "", stderr: "" };
    drawPicture(model, parts, drawing);

    function read(stream, line) {
        if (line.endsWith("\r")) line = line.slice(0, -1);
        if (stream === "stderr") readPictureMessage(model, line);
        else readPictureLine(model, line);
    }

    return {
        begin(program) {
            model = newPictureModel(program);
            parts = buildPictureDrawing(drawing, model);
            partial = { stdout: "", stderr: "" };
            drawPicture(model, parts, drawing);
        },
        output(stream, text) {
            const lines = (partial[stream] + text).split("\n");
            partial[stream] = lines.pop();
            for (const line of lines) read(stream, line);
            if (lines.length > 0) drawPicture(model, parts, drawing);
        },
        end(status) {
            // What the program left without a line end is all it wrote.
            for (const stream of ["stdout", "stderr"]) {
                if (partial[stream] !== "") read(stream, partial[stream]);
            }
            partial = { stdout: "", stderr: "" };
            endPictureModel(model, status);
            drawPicture(model, parts, drawing);
        },
    };
}

// The page's controller tells the picture of every run it starts.
document.addEventListener("DOMContentLoaded", () => {
    addRunObserver(createPicture(document.getElementById("picture")));
});
