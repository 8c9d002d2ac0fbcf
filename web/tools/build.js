// SPDX-License-Identifier: MIT
// Builds one self-contained page: the template with its style sheets and
// classic scripts inlined in the order given, and a content security policy
// that lets the page run those scripts and compile WebAssembly, and load
// nothing from anywhere.
//
//   node build.js --template T --output O [--style F]... [--script F]... [--notice F]...
//
// A --notice file (a licence of inlined code) goes into a comment at the end.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

function fail(message) {
    process.stderr.write(`build.js: ${message}\n`);
    process.exit(1);
}

function parse(argv) {
    const options = { style: [], script: [], notice: [] };
    for (let i = 0; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, "");
        const value = argv[i + 1];
        if (value === undefined)
            fail(`${argv[i]} needs a value`);
        if (Array.isArray(options[name]))
            options[name].push(value);
        else if (name === "template" || name === "output")
            options[name] = value;
        else
            fail(`unknown option ${argv[i]}`);
    }
    if (!options.template || !options.output)
        fail("usage: node build.js --template T --output O [--style F]... [--script F]... [--notice F]...");
    return options;
}

// The text of an inlined file, without a pointer to a source map that the
// page does not carry.
export function read(file) {
    return fs.readFileSync(file, "utf8").replace(/\n\/\/# sourceMappingURL=\S*\s*$/, "\n");
}

// One character beyond Latin-1 anywhere in a page has browsers decode all
// of it to 16-bit text, scripts included: a slow phone pays for it in the
// decoding, and again in parsing the script. The template's own such
// characters (typographic quotes, arrows) go out as character references,
// which mean the same in HTML text and attributes.
const BEYOND_LATIN1 = /[^\u0000-\u00ff]/gu;

function referenceWideCharacters(text) {
    return text.replace(BEYOND_LATIN1, (character) => `&#x${character.codePointAt(0).toString(16)};`);
}

// An inlined text must not end its element early: "</script" inside a
// script, say, would end it there and let the rest be read as markup.
// Nor may it, or a notice, hold a character beyond Latin-1 (see
// BEYOND_LATIN1), for which no reference works inside a script, a style
// sheet or a comment; esbuild's --charset=ascii writes them as escapes.
export function checkInline(file, text, closing) {
    if (new RegExp(`</${closing}|<!--`, "i").test(text))
        fail(`${file} holds "</${closing}" or "<!--", which cannot be inlined safely`);
    checkLatin1(file, text);
    return text;
}

// What script-src names an inline script by: the hash of its element's
// content, exactly.
export function scriptHash(text) {
    return `'sha256-${crypto.createHash("sha256").update(text).digest("base64")}'`;
}

function checkLatin1(file, text) {
    const wide = text.match(BEYOND_LATIN1);
    if (wide)
        fail(`${file} holds ${JSON.stringify(wide[0])}, a character beyond Latin-1, which would make the whole page 16-bit text`);
}

function main() {
    const options = parse(process.argv.slice(2));
    const template = referenceWideCharacters(fs.readFileSync(options.template, "utf8"));
    // Each element's content is exactly what its hash covers.
    const scripts = options.script.map((file) => "\n" + checkInline(file, read(file), "script"));
    const styles = options.style.map((file) => checkInline(file, read(file), "style"));
    const hashes = scripts.map(scriptHash);
    const policy = [
        "default-src 'none'",
        `script-src ${hashes.join(" ")} 'wasm-unsafe-eval'`,
        "style-src 'unsafe-inline'",
        "img-src data:",
        "base-uri 'none'",
        "form-action 'none'",
    ].join("; ");
    const notices = options.notice.map((file) => {
        const text = fs.readFileSync(file, "utf8");
        if (text.includes("--"))
            fail(`${file} holds "--", which cannot go into a comment`);
        checkLatin1(file, text);
        return `<!--\n${path.basename(path.dirname(file))}:\n${text}-->\n`;
    });

    const page = template
        .replace("@CONTENT_SECURITY_POLICY@", () => policy)
        .replace("@STYLES@", () => styles.map((text) => `<style>\n${text}</style>`).join("\n"))
        .replace("@SCRIPTS@", () => scripts.map((text) => `<script>${text}</script>`).join("\n"));
    if (/@[A-Z_]+@/.test(page))
        fail(`${options.template} has a placeholder that nothing fills`);
    fs.writeFileSync(options.output + ".tmp", page + notices.join(""));
    fs.renameSync(options.output + ".tmp", options.output);
}

// web/tools/site.js takes the helpers above.
if (import.meta.url === pathToFileURL(process.argv[1]).href)
    main();
