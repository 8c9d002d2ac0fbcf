// SPDX-License-Identifier: MIT
// What the picture of a run knows: the arrays of the running program as its
// own output lines have shown them so far. Nothing here computes a value:
// every number kept is the text the program printed, so the picture cannot
// disagree with the program.

// Each program's arrays, with the names and lengths its source gives them.
const pictureArrays = Object.freeze({
    quadstat: [{ name: "valores", length: 4 }],
    initlist: [
        { name: "valorZero", length: 4 },
        { name: "valor", length: 5 },
        { name: "semInicializador", length: 3 },
    ],
    clearlist: [{ name: "valor", length: 4 }],
});

// The lines that put a value into a cell or a result on show. The number
// patterns take exactly what "%i" and "%.3f" write.
const pictureLines = Object.freeze({
    prompt: /^Digite o valor e tecle 'Enter'$/,
    echo: /^Voce teclou: (-?\d+)$/,
    quadstatListing: /^Vetor (valores)\[(\d+)\]=(-?\d+)$/,
    soma: /^=== A soma dos valores eh = (-?\d+) ===$/,
    media: /^=== A media eh = (-?\d+\.\d{3})$/,
    variancia: /^=== A variancia do vetor eh = (-?\d+\.\d{3}) ===$/,
    initlistListing: /^vetor (valorZero|valor|semInicializador)\[(\d+)\] = (-?\d+)$/,
    clearlistListing: /^valor do vetor\[(\d+)\] = (-?\d+)$/,
});

// Returns the empty model of a fresh run of `program`: every cell empty,
// nothing asked for, no result, no end.
function newPictureModel(program) {
    const arrays = (pictureArrays[program] || []).map((array) => ({
        name: array.name,
        cells: new Array(array.length).fill(""),
    }));
    return {
        program,
        arrays,
        echoes: 0, // quadstat's echo lines so far: the next one fills this cell
        asking: -1, // the cell whose value the program waits for, or -1
        rejected: "", // the message of the last answer refused for that cell
        results: { soma: "", media: "", variancia: "" },
        messages: [], // every line the program wrote on stderr
        ended: false,
        status: null,
    };
}

// Puts `value` into cell `index` of the array called `name`; an index past
// the array's end is no cell of it and changes nothing.
function fillPictureCell(model, name, index, value) {
    const array = model.arrays.find((candidate) => candidate.name === name);
    if (array && index >= 0 && index < array.cells.length) array.cells[index] = value;
}

// Reads one whole line that the program wrote on stdout.
function readPictureLine(model, line) {
    let match;
    if (model.program === "quadstat") {
        if (pictureLines.prompt.test(line)) {
            if (model.echoes < model.arrays[0].cells.length) model.asking = model.echoes;
        } else if ((match = pictureLines.echo.exec(line))) {
            fillPictureCell(model, "valores", model.echoes, match[1]);
            model.echoes += 1;
            model.asking = -1;
            model.rejected = "";
        } else if ((match = pictureLines.quadstatListing.exec(line))) {
            fillPictureCell(model, match[1], Number(match[2]), match[3]);
        } else {
            for (const result of ["soma", "media", "variancia"]) {
                if ((match = pictureLines[result].exec(line))) model.results[result] = match[1];
            }
        }
    } else if (model.program === "initlist") {
        if ((match = pictureLines.initlistListing.exec(line)))
            fillPictureCell(model, match[1], Number(match[2]), match[3]);
    } else if (model.program === "clearlist") {
        if ((match = pictureLines.clearlistListing.exec(line)))
            fillPictureCell(model, "valor", Number(match[1]), match[2]);
    }
}

// Reads one whole line that the program wrote on stderr: a refused answer
// while a value is asked for, or why the run ends.
function readPictureMessage(model, line) {
    if (line === "") return;
    model.messages.push(line);
    if (model.asking >= 0) model.rejected = line;
}

// Records the end of the run with its exit status.
function endPictureModel(model, status) {
    model.ended = true;
    model.status = status;
    model.asking = -1;
}
