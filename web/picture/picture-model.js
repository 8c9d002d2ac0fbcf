// SPDX-License-Identifier: MIT
// What the picture of a run knows: the arrays of the running program as its
// own output lines have shown them so far, read through the program's
// description (programs.js). Nothing here computes a value: every number
// kept is the text the program printed, so the picture cannot disagree
// with the program.

const STREAMS = ["stdout", "stderr"];

export class PictureModel {
    // `description`: the running program's, or undefined before any run.
    constructor(description) {
        this.description = description;
        this.arrays = (description ? description.arrays : []).map((array) => ({
            name: array.name,
            cells: new Array(array.length).fill(""),
        }));
        this.echoes = 0; // echo lines so far: the next one fills this cell
        this.asking = -1; // the cell of the input array whose value the program waits for, or -1
        this.rejected = ""; // the message of the last answer refused for that cell
        this.results = Object.fromEntries((description ? description.results : []).map((result) => [result.key, ""]));
        this.lastMessage = ""; // the last line the program wrote on stderr
        this.unrecognised = []; // stdout lines that are none of the program's
        this.ended = false;
        this.status = null;
        this.partial = { stdout: "", stderr: "" }; // what came after the last line end
    }

    // The array that the program reads values into, or undefined.
    inputArray() {
        const input = this.description && this.description.input;
        return input ? this.arrays.find((array) => array.name === input.array) : undefined;
    }

    // Whether cell `index` of the array called `name` is the one asked for.
    isAsked(name, index) {
        const input = this.inputArray();
        return input !== undefined && input.name === name && index === this.asking;
    }

    // Takes what the run wrote on `stream`, in pieces as they come; returns
    // whether a whole line was read.
    output(stream, text) {
        const lines = (this.partial[stream] + text).split("\n");
        this.partial[stream] = lines.pop();
        for (const line of lines)
            this.read(stream, line);
        return lines.length > 0;
    }

    // Records the end of the run with its exit status. What the program
    // left without a line end is all it wrote.
    end(status) {
        for (const stream of STREAMS) {
            if (this.partial[stream] !== "")
                this.read(stream, this.partial[stream]);
            this.partial[stream] = "";
        }
        this.ended = true;
        this.status = status;
        this.asking = -1;
    }

    read(stream, line) {
        if (line.endsWith("\r"))
            line = line.slice(0, -1);
        if (stream === "stderr")
            this.readMessage(line);
        else if (this.description && !this.readLine(line))
            this.unrecognised.push(line);
    }

    // Reads one whole stdout line; returns whether it is one of the
    // program's lines.
    readLine(line) {
        const { input, listing, results, blankLines } = this.description;
        let match;
        if (input && input.prompt.test(line)) {
            if (this.echoes < this.inputArray().cells.length)
                this.asking = this.echoes;
        } else if (input && (match = input.echo.exec(line))) {
            this.fill(input.array, this.echoes, match.groups.value);
            this.echoes += 1;
            this.asking = -1;
            this.rejected = "";
        } else if ((match = listing.exec(line))) {
            const array = match.groups.array ?? this.arrays[0].name;
            this.fill(array, Number(match.groups.index), match.groups.value);
        } else if (line === "") {
            return blankLines;
        } else {
            for (const { key, pattern } of results) {
                const found = pattern.exec(line);
                if (found) {
                    this.results[key] = found.groups.value;
                    return true;
                }
            }
            return false;
        }
        return true;
    }

    // A stderr line: a refused answer while a value is asked for, or why
    // the run ends.
    readMessage(line) {
        if (line === "")
            return;
        this.lastMessage = line;
        if (this.asking >= 0)
            this.rejected = line;
    }

    // Puts `value` into cell `index` of the array called `name`; an index
    // past the array's end is no cell of it and changes nothing.
    fill(name, index, value) {
        const array = this.arrays.find((candidate) => candidate.name === name);
        if (array && index >= 0 && index < array.cells.length)
            array.cells[index] = value;
    }
}
