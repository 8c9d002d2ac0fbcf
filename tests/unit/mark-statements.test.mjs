// SPDX-License-Identifier: MIT
// The laboratory's marks (web/lab/mark-statements.js), from the syntax tree
// that the page's compiler, @yowasp/clang, writes as JSON, against those of
// web/tools/mark-lines.py, which reads the same source with libclang and
// marks the built programs: for the three programs and a learner's edits of
// them, and for the text that the tree does not say (comments, strings,
// macros, byte offsets), the marked copy after its prelude must be
// mark-lines.py's, byte for byte, and the lines told those it marks.
// tests/lab_marks.py runs such copies against gdb.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { MarkError, markStatements } from "../../web/lab/mark-statements.js";
import { astOf, loadClang } from "../lab_clang.mjs";

const ROOT = fileURLToPath(new URL("../../", import.meta.url));
const TOOL = path.join(ROOT, "web/tools/mark-lines.py");
const PYTHON = process.env.VETORES_CLANG_PYTHON || "/usr/bin/python3";
const MARK = /vetores_line\((\d+)\)/g;
const LINE_DIRECTIVE = '#line 1 "main.cpp"\n';

function program(name) {
    return fs.readFileSync(path.join(ROOT, name, "main.cpp"), "utf8");
}

// A program with one of its lines changed as a learner would change it;
// the line must be there, or the case would test the original again.
function edit(name, from, to) {
    const text = program(name);
    assert.ok(text.includes(from), `${name}/main.cpp no longer holds ${JSON.stringify(from)}`);
    return text.replace(from, to);
}

// Each case's source, and the fault it guards against.
const CASES = [
    // The programs as built: the lab's marks of an unchanged program must be
    // those of the built one, or "Passo a passo" would differ between them.
    ["quadstat", () => program("quadstat")],
    ["initlist", () => program("initlist")],
    ["clearlist", () => program("clearlist")],
    // A loop once too often: the for's test, marked inside its header,
    // must move with the changed condition.
    ["quadstat, a loop once too often", () => edit("quadstat", "controle < valueCount; controle++) {\n        entrada",
        "controle <= valueCount; controle++) {\n        entrada")],
    // A longer expression in a statement: its ';' found past the new tokens.
    ["quadstat, entrada * 2", () => edit("quadstat", "valores[controle] = entrada;", "valores[controle] = entrada * 2;")],
    // A statement over two lines: marked once, at its first line.
    ["clearlist, a statement over two lines", () => edit("clearlist", "std::printf(\"valor do vetor[%i] = %i\\n\", i, valor[i]);",
        "std::printf(\"valor do vetor[%i] = %i\\n\",\n                    i, valor[i]);")],
    // A declaration without initialiser makes no code, and gets no mark.
    ["clearlist, a declaration without initialiser", () => edit("clearlist", "    int i = 0;\n", "    int i = 0;\n    int extra;\n")],
    // A for loop added, its body without braces: made a block with its mark.
    ["clearlist, a for whose body has no braces", () => edit("clearlist", "    int i = 0;\n",
        "    int i = 0;\n    for (int k = 0; k < 2; k++)\n        std::printf(\"%i\\n\", k);\n")],
    // The dump's other declarations whose names hold "main" (std::remainder
    // from <cmath>, a function of the program's own, main declared before
    // it is defined): only main's body is marked.
    ["other names holding main", () => `#include <cmath>
#include <cstdio>

namespace {
int domain() { return 2; }
}

int main();

int main()
{
    const double rest = std::remainder(5.0, 3.0);
    std::printf("%g %d\\n", rest, domain());
}
`],
    // Text the tree does not say: ';' and ')' in comments, strings, a
    // character and a raw string; two statements on one line (clang's JSON
    // writes a line once); accents before statements (the tree counts
    // UTF-8 bytes, not characters); an if with an initialiser.
    ["comments, strings and accents", () => `#include <cstdio>

// Média e variância: não há ação aqui; só texto).
int main()
{
    const char* text = "a;b) /* não */"; /* ; ) { */ std::puts(text);
    const char semicolon = ';';
    std::puts("ação; )");
    for (int i = 0; i < 2 /* ; */; i++) // ; )
        std::printf("%c%s\\n", semicolon, R"x(;)")x");
    if (int k = semicolon; k > 1)
        std::puts("k");
    int a = 1; int b = a + 1;
    return b == 2 ? 0 : 1;
}
`],
    // Temporaries with a destructor: the statement is then wrapped in an
    // ExprWithCleanups, an expression all the same.
    ["temporaries", () => `#include <cstdio>
#include <string>

int main()
{
    std::string name = "Ana";
    std::printf("%s\\n", (name + "!").c_str());
    name = name + " Lima";
    return name.size() > 3 ? 0 : 1;
}
`],
    // Comments where a mark or a block's brace goes: before a ';' that
    // ends a body, as a for's empty test, after an if's header.
    ["comments where marks go", () => `int main()
{
    int x = 0;
    x = 1 /* one */;
    for (;/* no test */;) {
        if (x /* ; */ > 3)
            break /* out */;
        x++;
    }
    while (x /* ) */ < 9)
        x++ // ;
            ;
    return x;
}
`],
    // Macros: a statement that is a macro's use is marked where the use
    // starts, and ends past its arguments; what #ifdef leaves out is not
    // in the tree, and gets no mark.
    ["macros and #ifdef", () => `#include <cassert>
#include <cstdio>

#define TWICE(x) ((x) * 2)
#define SAY(text) std::puts(text)
#define DONE 0

int main()
{
    int n = TWICE(3);
    SAY("dois");
    assert(n == 6);
#ifdef _WIN32
    std::puts("Windows");
#endif
    if (n > 5)
        SAY("seis");
    while (n-- > 5)
        SAY("laço");
    return DONE;
}
`],
];

// mark-lines.py's copy of `source`, after its two lines on top.
function markLines(folder, source) {
    const file = path.join(folder, "main.cpp");
    const copy = path.join(folder, "marked.cpp");
    fs.writeFileSync(file, source);
    execFileSync(PYTHON, [TOOL, file, copy]);
    return fs.readFileSync(copy, "utf8").split("\n").slice(2).join("\n");
}

function libclangMissing() {
    try {
        execFileSync(PYTHON, ["-c", "import clang.cindex; clang.cindex.Index.create()"], { stdio: "ignore" });
        return null;
    } catch {
        return `${PYTHON} finds no libclang (apt-get install python3-clang-14), and mark-lines.py is the oracle`;
    }
}

const { runClang, missing } = await loadClang();

test("the marks of mark-lines.py, from the page's compiler's tree", { skip: missing || libclangMissing() || false }, async (context) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vetores-mark-statements-"));
    try {
        for (const [name, make] of CASES) {
            await context.test(name, async () => {
                const source = make();
                const expected = markLines(folder, source);
                const marked = markStatements(source, await astOf(runClang, source));
                const at = marked.source.indexOf(LINE_DIRECTIVE);
                assert.ok(at >= 0, "the copy has no #line 1 \"main.cpp\"");
                assert.equal(marked.source.slice(at + LINE_DIRECTIVE.length), expected);
                const lines = [...new Set([...expected.matchAll(MARK)].map((match) => Number(match[1])))];
                assert.deepEqual(marked.lines, lines.sort((a, b) => a - b));
            });
        }
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
});

// Windows line ends, as a pasted file may have: the same marks at the same
// lines as with Unix ones (a '\r' counted as a line of its own would move
// every mark after it).
test("CRLF line ends mark as LF ones", { skip: missing || false }, async () => {
    const source = program("clearlist");
    const crlf = source.replace(/\n/g, "\r\n");
    const unix = markStatements(source, await astOf(runClang, source));
    const windows = markStatements(crlf, await astOf(runClang, crlf));
    assert.deepEqual(windows.lines, unix.lines);
    assert.equal(windows.source.replace(/\r\n/g, "\n"), unix.source);
});

// The prelude: stdout flushed before the page is told the line (or a pause
// would hide what the program wrote), through the import the Asyncify pass
// and the program's Worker name, and the source's lines kept after it.
test("the prelude flushes stdout, then calls vetores.line", () => {
    const source = "int main()\n{\n    return 0;\n}\n";
    const tree = JSON.stringify(mainTree(source));
    const { source: marked } = markStatements(source, tree);
    const [prelude, body] = marked.split(LINE_DIRECTIVE);
    assert.match(prelude, /#include <cstdio>/);
    assert.match(prelude, /import_module\("vetores"\), import_name\("line"\)/);
    assert.match(prelude, /void vetores_line\(int line\) \{ std::fflush\(nullptr\); vetores_line_import\(line\); \}/);
    assert.equal(body, "int main()\n{\n    vetores_line(3); return 0;\n}\n");
});

// A tree as clang writes it for `int main() { return 0; }` laid out on
// lines 1 to 4, small enough to write by hand: no compiler needed.
function mainTree(source) {
    const at = (text) => source.indexOf(text);
    return {
        kind: "FunctionDecl", name: "main", mangledName: "main",
        loc: { offset: at("main"), file: "main.cpp", line: 1, col: 5, tokLen: 4 },
        range: { begin: { offset: 0, col: 1, tokLen: 3 }, end: { offset: at("}"), line: 4, col: 1, tokLen: 1 } },
        inner: [{
            kind: "CompoundStmt",
            range: { begin: { offset: at("{"), line: 2, col: 1, tokLen: 1 }, end: { offset: at("}"), line: 4, col: 1, tokLen: 1 } },
            inner: [{
                kind: "ReturnStmt",
                range: { begin: { offset: at("return"), line: 3, col: 5, tokLen: 6 }, end: { offset: at("0;"), col: 12, tokLen: 1 } },
            }],
        }],
    };
}

// What cannot be marked is said, as a MarkError at its line, never marked
// wrong: no main at all, nothing to step through; a statement of a kind
// whose stops no rule here knows (inline assembly).
const REFUSED = [
    ["no main", "int twice(int x) { return 2 * x; }\n", 0],
    ["inline assembly", "int main()\n{\n    asm(\"\");\n    return 0;\n}\n", 3],
];

test("what cannot be marked is a MarkError at its line", { skip: missing || false }, async (context) => {
    for (const [name, source, line] of REFUSED) {
        await context.test(name, async () => {
            const tree = await astOf(runClang, source);
            assert.throws(() => markStatements(source, tree), (error) => error instanceof MarkError && error.line === line);
        });
    }
    // Text that is not clang's JSON (a dump cut short).
    assert.throws(() => markStatements("int main() {}\n", "{\n  \"kind\": "), MarkError);
});
