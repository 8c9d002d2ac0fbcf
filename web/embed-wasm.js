// SPDX-License-Identifier: MIT
// Writes a classic script that holds the programs' WebAssembly binaries, in
// base64, for the page to compile while it loads:
//
//   node embed-wasm.js OUTPUT NAME=FILE...
//
// It defines one name, vetoresWasm: { NAME: "base64", ... }.
"use strict";

const fs = require("fs");

const [output, ...pairs] = process.argv.slice(2);
if (!output || pairs.length === 0 || pairs.some((pair) => !pair.includes("="))) {
    process.stderr.write("usage: node embed-wasm.js OUTPUT NAME=FILE...\n");
    process.exit(1);
}
const binaries = Object.fromEntries(
    pairs.map((pair) => {
        const [name, file] = pair.split(/=(.*)/s);
        return [name, fs.readFileSync(file).toString("base64")];
    })
);
fs.writeFileSync(output, `const vetoresWasm = ${JSON.stringify(binaries, null, 1)};\n`);
