// SPDX-License-Identifier: MIT
// Builds the site: a folder that any static web server can serve, under
// any path, from which the page installs and opens offline.
//
//   node site.js --page P --register R --worker W --manifest M [--file NAME=F]...
//                [--lab DIR --node-modules DIR [--licence F]...] --output DIR
//
// index.html is the page P (the single file, vetores.html) with what a site
// needs and the file must not have: the manifest's link, the icon's, the
// worker's registration R (a bundled classic script, inlined), and a
// policy that also lets the manifest, the worker and the icons come from
// the site itself, and from nowhere else. Beside it go the manifest M, each
// --file (the icons), and the worker W with this build's files and their
// hashes filled in, which it caches as one set. DIR is replaced whole, so
// that nothing of an older build stays in it.
//
// With --lab (the lab's bundles, web/lab/: lab.js and its workers), the
// page's placeholder for the lab becomes the button that opens it, the lab
// goes into lab/ with the licences (--licence) in lab/LICENCAS.txt, and the
// compiler's files (lab-files.js, from --node-modules) into lab/compiler/.
// The lab's own code is one of the build's files; the compiler is a set of
// its own, which the lab downloads the first time it opens, never the
// worker at its install: its name, files, hashes and sizes go into lab.js
// and into the worker.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { checkInline, read, scriptHash } from "./build.js";
import { COMPILER_FILES } from "./lab-files.js";

const PAGE = "index.html";
const MANIFEST = "manifest.webmanifest";
const WORKER = "service-worker.js";
const ICON = "icon-192.png"; // the tab's icon, which the page links itself
const LAB = "lab/";
const LAB_ENTRY = "lab.js";
const COMPILER = "lab/compiler/";
const LICENCES = "lab/LICENCAS.txt";
// The page's line that says the site has a lab, and what takes its place.
const LAB_NOTE = /<p data-lab="aviso"[^>]*>[\s\S]*?<\/p>/;
const LAB_BUTTON = '<button type="button" data-lab="abrir">Editar o programa</button>';

// What the site's page may load beyond what the file may: all from 'self'.
const SITE_SOURCES = { "manifest-src": ["'self'"], "worker-src": ["'self'"], "img-src": ["'self'"] };
// And with the lab: its code (a module, imported on the press), its
// workers, and the compiler's files, which it downloads itself.
const LAB_SOURCES = { "script-src": ["'self'"], "worker-src": ["'self'"], "connect-src": ["'self'"] };

function fail(message) {
    process.stderr.write(`site.js: ${message}\n`);
    process.exit(1);
}

function parse(argv) {
    const options = { file: [], licence: [] };
    const single = ["page", "register", "worker", "manifest", "output", "lab", "node-modules"];
    const required = ["page", "register", "worker", "manifest", "output"];
    for (let i = 0; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, "");
        const value = argv[i + 1];
        if (value === undefined)
            fail(`${argv[i]} needs a value`);
        if (name === "file" || name === "licence")
            options[name].push(value);
        else if (single.includes(name))
            options[name] = value;
        else
            fail(`unknown option ${argv[i]}`);
    }
    if (required.some((name) => !options[name]) || Boolean(options.lab) !== Boolean(options["node-modules"]))
        fail(
            "usage: node site.js --page P --register R --worker W --manifest M [--file NAME=F]... " +
                "[--lab DIR --node-modules DIR [--licence F]...] --output DIR",
        );
    return options;
}

// The policy with more sources for some directives, each added where it is
// missing; every other directive stays as strict as the file's.
function extendPolicy(policy, additions) {
    const directives = policy.split(";").map((text) => text.trim().split(/\s+/)).filter((words) => words[0]);
    for (const [name, sources] of Object.entries(additions)) {
        let directive = directives.find((words) => words[0] === name);
        if (!directive)
            directives.push((directive = [name]));
        for (const source of sources) {
            if (!directive.includes(source))
                directive.push(source);
        }
    }
    return directives.map((words) => words.join(" ")).join("; ");
}

function sitePage(page, register, lab) {
    const meta = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/;
    const found = page.match(meta);
    if (!found)
        fail("the page has no Content-Security-Policy to extend");
    // The same form as build.js gives each inlined script.
    const script = "\n" + checkInline("the registration", register, "script");
    let policy = extendPolicy(found[1], { ...SITE_SOURCES, "script-src": [scriptHash(script)] });
    if (lab) {
        policy = extendPolicy(policy, LAB_SOURCES);
        if (!LAB_NOTE.test(page))
            fail('the page has no <p data-lab="aviso"> for the lab\'s button');
        page = page.replace(LAB_NOTE, () => LAB_BUTTON);
    }
    const links = `<link rel="manifest" href="${MANIFEST}">\n<link rel="icon" type="image/png" href="${ICON}">`;
    // The page's own end: its notices, in comments, may follow it.
    const end = page.lastIndexOf("</body>");
    if (end < 0)
        fail("the page has no </body>");
    return (
        page.slice(0, found.index) +
        found[0].replace(found[1], () => policy) +
        "\n" +
        links +
        page.slice(found.index + found[0].length, end) +
        `<script>${script}</script>\n` +
        page.slice(end)
    );
}

function hash(bytes) {
    return "sha256-" + crypto.createHash("sha256").update(bytes).digest("base64");
}

function idOf(hashes) {
    return crypto
        .createHash("sha256")
        .update(Object.entries(hashes).sort().map((pair) => pair.join(" ")).join("\n"))
        .digest("hex")
        .slice(0, 20);
}

// The lab's files, into `files`; returns the compiler's set, { id, files:
// { name: hash }, sizes: { name: bytes } }, whose files go into `compiler`.
function addLab(options, files, compiler) {
    const hashes = {};
    const sizes = {};
    for (const { name, from } of COMPILER_FILES) {
        const bytes = fs.readFileSync(path.join(options["node-modules"], from));
        compiler.set(COMPILER + name, bytes);
        hashes[COMPILER + name] = hash(bytes);
        sizes[COMPILER + name] = bytes.length;
    }
    const set = { id: idOf(hashes), files: hashes, sizes };
    for (const name of fs.readdirSync(options.lab).sort()) {
        if (!name.endsWith(".js"))
            continue;
        let text = fs.readFileSync(path.join(options.lab, name), "utf8");
        if (name === LAB_ENTRY) {
            if (!text.includes('"@COMPILER@"'))
                fail(`${LAB_ENTRY} has no "@COMPILER@" to fill in`);
            text = text.replace('"@COMPILER@"', () => JSON.stringify(set));
        }
        files.set(LAB + name, Buffer.from(text));
    }
    if (!files.has(LAB + LAB_ENTRY))
        fail(`--lab ${options.lab} has no ${LAB_ENTRY}`);
    // Each named by its package, where it is one.
    const licences = options.licence.map((file) => {
        const inModules = path.relative(options["node-modules"], path.dirname(file));
        const title = inModules.startsWith("..") ? "" : `${inModules}:\n\n`;
        return title + fs.readFileSync(file, "utf8").trimEnd() + "\n";
    });
    // With a byte-order mark: a server that says text/plain and no charset
    // (python3 -m http.server) leaves the browser to guess, and the BOM
    // tells it UTF-8, so the Portuguese header keeps its accents.
    files.set(LICENCES, Buffer.from("\ufeff" + licences.join("\n" + "=".repeat(72) + "\n\n")));
    return set;
}

function main() {
    const options = parse(process.argv.slice(2));
    const files = new Map();
    const compiler = new Map();
    files.set(PAGE, Buffer.from(sitePage(fs.readFileSync(options.page, "latin1"), read(options.register), Boolean(options.lab)), "latin1"));
    const lab = options.lab ? addLab(options, files, compiler) : null;
    files.set(MANIFEST, fs.readFileSync(options.manifest));
    for (const entry of options.file) {
        const equals = entry.indexOf("=");
        if (equals <= 0)
            fail(`--file ${entry}: want NAME=FILE`);
        files.set(entry.slice(0, equals), fs.readFileSync(entry.slice(equals + 1)));
    }
    if (!files.has(ICON))
        fail(`no --file ${ICON}=..., which the page links as its icon`);
    const manifest = JSON.parse(files.get(MANIFEST));
    for (const icon of manifest.icons ?? []) {
        if (!files.has(icon.src))
            fail(`the manifest names ${icon.src}, and no --file gives it`);
    }

    const hashes = Object.fromEntries([...files].map(([name, bytes]) => [name, hash(bytes)]));
    const id = idOf(hashes);
    const worker = fs.readFileSync(options.worker, "utf8");
    if (!worker.includes('"@BUILD@"'))
        fail(`${options.worker} has no "@BUILD@" to fill in`);
    files.set(WORKER, Buffer.from(worker.replace('"@BUILD@"', () => JSON.stringify({ id, files: hashes, compiler: lab && { id: lab.id, files: lab.files } }))));

    const output = path.resolve(options.output);
    const scratch = `${output}.tmp`;
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.mkdirSync(scratch, { recursive: true });
    for (const [name, bytes] of [...files, ...compiler]) {
        fs.mkdirSync(path.dirname(path.join(scratch, name)), { recursive: true });
        fs.writeFileSync(path.join(scratch, name), bytes);
    }
    fs.rmSync(output, { recursive: true, force: true });
    fs.renameSync(scratch, output);
}

main();
