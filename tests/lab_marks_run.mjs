// SPDX-License-Identifier: MIT
// A learner's main.cpp through the laboratory's marks, as the page takes
// it, with no browser: main's tree from @yowasp/clang, the marked copy
// (web/lab/mark-statements.js) written to COPY, built by the same compiler
// for WASI and run under Node's WASI with INPUT as its stdin and OUTPUT as
// its stdout and stderr, each vetores.line(N) noted in MARKS as "N LENGTH",
// LENGTH being the output's by then, as mark_lines.py reads it:
//
//     node lab_marks_run.mjs SOURCE COPY INPUT MARKS OUTPUT
//
// Status 77 where the compiler is missing (VETORES_NODE_MODULES).
import fs from "node:fs";
import { WASI } from "node:wasi";

import { MARK_IMPORT, markStatements } from "../web/lab/mark-statements.js";
import { astOf, loadClang, wasmOf } from "./lab_clang.mjs";

const [sourcePath, copyPath, inputPath, marksPath, outputPath] = process.argv.slice(2);
const { runClang, missing } = await loadClang();
if (missing) {
    console.log(`skipped: ${missing}`);
    process.exit(77);
}
const source = fs.readFileSync(sourcePath, "utf8");
const marked = markStatements(source, await astOf(runClang, source));
fs.writeFileSync(copyPath, marked.source);
const module = await WebAssembly.compile(await wasmOf(runClang, marked.source));

const input = fs.openSync(inputPath, "r");
const output = fs.openSync(outputPath, "w");
const wasi = new WASI({ version: "preview1", stdin: input, stdout: output, stderr: output, returnOnExit: true });
const marks = [];
// The page is told a line only once the program's output has gone out: the
// file's length then is what it had written by that line.
const tell = (line) => void marks.push(`${line} ${fs.fstatSync(output).size}\n`);
const instance = await WebAssembly.instantiate(module,
    { wasi_snapshot_preview1: wasi.wasiImport, [MARK_IMPORT.module]: { [MARK_IMPORT.name]: tell } });
wasi.start(instance);
fs.writeFileSync(marksPath, marks.join(""));
