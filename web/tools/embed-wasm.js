// SPDX-License-Identifier: MIT
// Writes the ES module that hands the page its programs: each one's
// emscripten module factory, and its WebAssembly binary in base64, for the
// page to compile when it first starts the program:
//
//   node embed-wasm.js OUTPUT NAME=FILE...
//
// FILE is NAME's WebAssembly binary; its factory is NAME.js beside OUTPUT.
// The module exports factories: { NAME: factory, ... } and
// binaries: { NAME: "base64", ... }.
import fs from "node:fs";

const [output, ...pairs] = process.argv.slice(2);
if (!output || pairs.length === 0 || pairs.some((pair) => !pair.includes("="))) {
    process.stderr.write("usage: node embed-wasm.js OUTPUT NAME=FILE...\n");
    process.exit(1);
}
const programs = pairs.map((pair) => pair.split(/=(.*)/s));
const binaries = Object.fromEntries(programs.map(([name, file]) => [name, fs.readFileSync(file).toString("base64")]));
const imports = programs.map(([name]) => `import ${name} from "./${name}.js";\n`).join("");
const names = programs.map(([name]) => name).join(", ");
fs.writeFileSync(
    output,
    `${imports}export const factories = { ${names} };\nexport const binaries = ${JSON.stringify(binaries, null, 1)};\n`,
);
