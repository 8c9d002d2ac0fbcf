// SPDX-License-Identifier: MIT
// Builds the site: a folder that any static web server can serve, under
// any path, from which the page installs and opens offline.
//
//   node site.js --page P --register R --worker W --manifest M [--file NAME=F]... --output DIR
//
// index.html is the page P (the single file, vetores.html) with what a site
// needs and the file must not have: the manifest's link, the icon's, the
// worker's registration R (a bundled classic script, inlined), and a
// policy that also lets the manifest, the worker and the icons come from
// the site itself, and from nowhere else. Beside it go the manifest M, each
// --file (the icons), and the worker W with this build's files and their
// hashes filled in, which it caches as one set. DIR is replaced whole, so
// that nothing of an older build stays in it.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { checkInline, read, scriptHash } from "./build.js";

const PAGE = "index.html";
const MANIFEST = "manifest.webmanifest";
const WORKER = "service-worker.js";
const ICON = "icon-192.png"; // the tab's icon, which the page links itself

// What the site's page may load beyond what the file may: all from 'self'.
const SITE_SOURCES = { "manifest-src": ["'self'"], "worker-src": ["'self'"], "img-src": ["'self'"] };

function fail(message) {
    process.stderr.write(`site.js: ${message}\n`);
    process.exit(1);
}

function parse(argv) {
    const options = { file: [] };
    const single = ["page", "register", "worker", "manifest", "output"];
    for (let i = 0; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, "");
        const value = argv[i + 1];
        if (value === undefined)
            fail(`${argv[i]} needs a value`);
        if (name === "file")
            options.file.push(value);
        else if (single.includes(name))
            options[name] = value;
        else
            fail(`unknown option ${argv[i]}`);
    }
    if (single.some((name) => !options[name]))
        fail("usage: node site.js --page P --register R --worker W --manifest M [--file NAME=F]... --output DIR");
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

function sitePage(page, register) {
    const meta = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/;
    const found = page.match(meta);
    if (!found)
        fail("the page has no Content-Security-Policy to extend");
    // The same form as build.js gives each inlined script.
    const script = "\n" + checkInline("the registration", register, "script");
    const policy = extendPolicy(found[1], { ...SITE_SOURCES, "script-src": [scriptHash(script)] });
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

function main() {
    const options = parse(process.argv.slice(2));
    const files = new Map();
    files.set(PAGE, Buffer.from(sitePage(fs.readFileSync(options.page, "latin1"), read(options.register)), "latin1"));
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
    const id = crypto
        .createHash("sha256")
        .update(Object.entries(hashes).sort().map((pair) => pair.join(" ")).join("\n"))
        .digest("hex")
        .slice(0, 20);
    const worker = fs.readFileSync(options.worker, "utf8");
    if (!worker.includes('"@BUILD@"'))
        fail(`${options.worker} has no "@BUILD@" to fill in`);
    files.set(WORKER, Buffer.from(worker.replace('"@BUILD@"', () => JSON.stringify({ id, files: hashes }))));

    const output = path.resolve(options.output);
    const scratch = `${output}.tmp`;
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.mkdirSync(scratch, { recursive: true });
    for (const [name, bytes] of files)
        fs.writeFileSync(path.join(scratch, name), bytes);
    fs.rmSync(output, { recursive: true, force: true });
    fs.renameSync(scratch, output);
}

main();
