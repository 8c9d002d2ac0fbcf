// SPDX-License-Identifier: MIT
// The laboratory's compiler, @yowasp/clang, run in Node as the page runs it
// in its Worker: main's syntax tree for web/lab/mark-statements.js, and the
// marked copy built for wasm32-wasip1, for the tests that check the marks.
// The compiler comes from the web build's npm ci, whose node_modules the
// tests name in VETORES_NODE_MODULES (ES modules do not look at NODE_PATH).
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { AST_ARGUMENTS } from "../web/lab/mark-statements.js";

const BUNDLE = "@yowasp/clang/gen/bundle.js";

// The compiler's runClang, or a reason why there is none here.
export async function loadClang(modules = process.env.VETORES_NODE_MODULES) {
    if (!modules) return { missing: "VETORES_NODE_MODULES names no node_modules (the web build's npm ci)" };
    const bundle = path.join(modules, BUNDLE);
    if (!fs.existsSync(bundle)) return { missing: `${bundle} is missing (the web build's npm ci installs it)` };
    const { runClang } = await import(pathToFileURL(bundle).href);
    return { runClang };
}

// Runs clang++ on main.cpp holding `source`; its files, stdout and stderr.
async function clang(runClang, source, args) {
    const stdout = [];
    const stderr = [];
    const collect = (chunks) => (bytes) => {
        if (bytes) chunks.push(Buffer.from(bytes));
    };
    let files;
    let status = 0;
    try {
        files = await runClang(["clang++", ...args, "main.cpp"], { "main.cpp": source },
            { stdout: collect(stdout), stderr: collect(stderr) });
    } catch (error) {
        if (typeof error.code !== "number") throw error;
        status = error.code;
    }
    return { files, status, stdout: Buffer.concat(stdout).toString(), stderr: Buffer.concat(stderr).toString() };
}

// The JSON tree of main, as the page's compile asks for it.
export async function astOf(runClang, source) {
    const done = await clang(runClang, source, ["-std=c++20", "-fsyntax-only", ...AST_ARGUMENTS]);
    if (done.status !== 0) throw new Error(`clang++ -fsyntax-only failed:\n${done.stderr}`);
    return done.stdout;
}

// The marked copy as a WASI program (its own warnings are the source's).
export async function wasmOf(runClang, markedSource) {
    const done = await clang(runClang, markedSource, ["-std=c++20", "-O2", "-w", "-o", "main.wasm"]);
    if (done.status !== 0) throw new Error(`clang++ failed on the marked copy:\n${done.stderr}`);
    return done.files["main.wasm"];
}
