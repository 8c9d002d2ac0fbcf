// SPDX-License-Identifier: MIT
// The verdicts of a class's sessions as a spreadsheet, conferencia.csv: one
// row per opened file, in the table's order. The format is the one that
// Excel in Brazilian Portuguese and LibreOffice open as columns with no
// import dialogue: UTF-8 with a byte-order mark, ";" between fields, CRLF
// line ends, and RFC 4180 quoting.

export const CSV_FILE = "conferencia.csv";

const BYTE_ORDER_MARK = "\ufeff";
const SEPARATOR = ";";
const LINE_END = "\r\n";
const HEADER = ["arquivo", "programa", "resultado", "linha", "detalhe"];

// A cell that begins with one of these is read as a formula (=, +, -, @)
// or may begin one once a spreadsheet trims it (tab, CR). OWASP's advice on
// CSV injection: such a cell gets a single quote before it, inside the
// quotes, so that it is shown as text; the quote shows, and says so.
const FORMULA_START = /^[=+\-@\t\r]/;
// RFC 4180: a field holding the separator, a quote or a line end is quoted.
const NEEDS_QUOTES = /[;"\r\n]/;

function field(value) {
    const text = value === null || value === undefined ? "" : String(value);
    if (FORMULA_START.test(text))
        return `"'${text.replace(/"/g, '""')}"`;
    if (NEEDS_QUOTES.test(text))
        return `"${text.replace(/"/g, '""')}"`;
    return text;
}

function quoted(line, none) {
    if (line === null || line === undefined)
        return none;
    return line === "" ? "(linha vazia)" : `“${line}”`;
}

// The page's message on a result, without the file's name, which has its
// own column.
function detail(result) {
    if (result.verdict === null)
        return result.message;
    if (result.verdict === "confere")
        return "O programa, com as mesmas entradas, escreve exatamente esta sessão.";
    if (result.waiting)
        return `A sessão para na linha ${result.line} com o programa ainda esperando uma entrada: a execução não chegou ao fim.`;
    return (
        `Na sessão entregue: ${quoted(result.handedIn, "(a sessão acaba antes)")}. ` +
        `O programa escreve: ${quoted(result.written, "(nenhuma linha: o programa não escreve esta)")}.`
    );
}

// One row of a checked result, as the review gives it: { file, verdict,
// program, line, handedIn, written, waiting, message }. A session opened
// from a link has no file.
function row(result) {
    return [
        result.file ?? "(link)",
        result.verdict === null ? "" : result.program,
        result.verdict ?? "não é sessão",
        result.verdict === "difere" ? result.line : "",
        detail(result),
    ];
}

// The whole file, as text: the byte-order mark, the header and a row per
// result.
export function verdictsCsv(results) {
    return BYTE_ORDER_MARK + [HEADER, ...results.map(row)].map((cells) => cells.map(field).join(SEPARATOR) + LINE_END).join("");
}
