// SPDX-License-Identifier: MIT
// The laboratory's copy of a learner's main.cpp, in which each statement
// of main first calls vetores_line(N), N being the line the statement
// starts at, so that the page can show which line of the edit runs, and
// pause there. It keeps the rules of web/tools/mark-lines.py, which makes
// the built programs' copies, so that an edit is marked as the original is
// (the same copy, byte for byte, after the prelude): the marks follow what
// gdb's `next` stops at in a build with -O0 -g; every statement that makes
// code, where it starts; a for's or a while's line again at each test of
// its condition (a call in the condition, as a comma expression), unless
// the condition is missing or a lone literal, which makes no code; nothing
// for a declaration that makes no code (no initialiser, a static one, or
// one that only names things), nor for code that the preprocessor leaves
// out. A learner may write what
// the programs do not, and mark-lines.py refuses: range fors, do loops,
// switches, labels and gotos are marked here too, by the same rule.
//
// The statements come from clang's own syntax tree, the JSON that the
// compiler in the page writes with AST_ARGUMENTS, never from a reading of
// the text, so that a mark cannot drift from the line it names. The text
// is read only for what the tree does not say: where a statement's ';' is,
// and a for's ';'s and parentheses. Offsets in the tree count UTF-8 bytes,
// so the work is done on the source's bytes.
//
// The copy keeps the source's lines where they are: the marks are inserted
// within lines, and a #line directive after the prelude makes the
// compiler's messages name main.cpp and its lines.
//
// Plain ES module, no DOM: it runs in the compiler's Worker and in Node.

// The JSON tree of every declaration whose name holds "main" (clang has no
// exact match): markStatements picks main itself out of them.
export const AST_ARGUMENTS = Object.freeze(["-Xclang", "-ast-dump=json", "-Xclang", "-ast-dump-filter=main"]);

// The import each mark calls, for the Asyncify pass and the program's Worker.
export const MARK_IMPORT = Object.freeze({ module: "vetores", name: "line" });

// What cannot be marked, said to the learner: the message is Portuguese,
// `line` the line of main.cpp it is about (0 for none).
export class MarkError extends Error {
    constructor(message, line = 0) {
        super(line ? `${FILE}:${line}: ${message}` : `${FILE}: ${message}`);
        this.name = "MarkError";
        this.line = line;
    }
}

const FILE = "main.cpp";
const MARK = "vetores_line";
// All that the program wrote goes out before the page is told the line, so
// that at each pause the terminal shows it; then the page may hold the
// program there (the import waits, under Asyncify).
const PRELUDE =
    "#include <cstdio>\n" +
    `extern "C" __attribute__((import_module("${MARK_IMPORT.module}"), import_name("${MARK_IMPORT.name}")))` +
    ` void ${MARK}_import(int);\n` +
    `static inline void ${MARK}(int line) { std::fflush(nullptr); ${MARK}_import(line); }\n` +
    `#line 1 "${FILE}"\n`;
// A declaration's type, as written, that can stand in a type trait: names,
// scopes and template arguments, nothing that defines or declares more.
const CONSTRUCTIBLE_TYPE = /^[\w\s:<>,]+$/;
const SPECIFIERS = /\b(extern|thread_local|mutable|register|constexpr|constinit|inline)\b/;
// Declarations that only name things, and make no code where they stand.
const NAMING_DECLARATIONS = new Set(["UsingDirectiveDecl", "UsingDecl", "TypedefDecl", "TypeAliasDecl",
    "StaticAssertDecl", "CXXRecordDecl", "EnumDecl", "NamespaceAliasDecl", "FunctionDecl"]);
const LITERAL_CONDITIONS = new Set(["true", "false", "0", "1"]);
const CLOSING = { "(": ")", "{": "}", "[": "]" };

// The punctuators of C++, longest first, so that a token is read whole.
const PUNCTUATORS = [
    "%:%:", "...", "<=>", "<<=", ">>=", "->*",
    "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+=", "-=", "*=", "/=", "%=",
    "&=", "|=", "^=", ".*", "##", "<:", ":>", "<%", "%>", "%:",
];

const NEWLINE = 0x0a;
const RETURN = 0x0d;

function isSpace(byte) {
    return byte === 0x20 || byte === 0x09 || byte === NEWLINE || byte === RETURN || byte === 0x0b || byte === 0x0c;
}

function isIdentifierByte(byte) {
    return (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x5a) || (byte >= 0x61 && byte <= 0x7a) ||
        byte === 0x5f || byte === 0x24 || byte >= 0x80;
}

function isDigit(byte) {
    return byte >= 0x30 && byte <= 0x39;
}

// The text's tokens, comments aside, as clang's raw lexer reads them (as
// libclang's tokens are, for mark-lines.py): [start, end, spelling], in
// byte offsets. Directives are read as any other text, as raw lexing does.
function tokenize(bytes) {
    const tokens = [];
    const at = (i) => (i < bytes.length ? bytes[i] : -1);
    const decoder = new TextDecoder();
    const spelling = (start, end) => decoder.decode(bytes.subarray(start, end));
    let i = 0;
    // From a literal's start to past its closing quote (or its line's end).
    const quoted = (start, quote) => {
        let j = bytes.indexOf(quote, start) + 1;
        while (j < bytes.length && bytes[j] !== quote && bytes[j] !== NEWLINE) {
            j += bytes[j] === 0x5c ? 2 : 1;
        }
        return Math.min(j + 1, bytes.length);
    };
    while (i < bytes.length) {
        const byte = bytes[i];
        if (isSpace(byte)) {
            i++;
            continue;
        }
        if (byte === 0x2f && at(i + 1) === 0x2f) {  // a line comment
            while (i < bytes.length && bytes[i] !== NEWLINE) {
                i += bytes[i] === 0x5c && at(i + 1) === NEWLINE ? 2 : 1;
            }
            continue;
        }
        if (byte === 0x2f && at(i + 1) === 0x2a) {  // a block comment
            let j = i + 2;
            while (j < bytes.length && !(bytes[j] === 0x2a && at(j + 1) === 0x2f)) j++;
            i = Math.min(j + 2, bytes.length);
            continue;
        }
        const start = i;
        if (isIdentifierByte(byte) && !isDigit(byte)) {
            while (i < bytes.length && isIdentifierByte(bytes[i])) i++;
            const word = spelling(start, i);
            const next = at(i);
            if (/^(u8|u|U|L)?R$/.test(word) && next === 0x22) {  // a raw string
                let j = i + 1;
                while (j < bytes.length && bytes[j] !== 0x28) j++;
                const delimiter = ")" + spelling(i + 1, j) + '"';
                const close = indexOf(bytes, delimiter, j + 1);
                i = close < 0 ? bytes.length : close + delimiter.length;
            } else if (/^(u8|u|U|L)$/.test(word) && (next === 0x22 || next === 0x27)) {
                i = quoted(start, next);
            }
            // A string's suffix (a user-defined literal's) is read as a token
            // of its own: no rule here looks at one.
            tokens.push([start, i, spelling(start, i)]);
            continue;
        }
        if (isDigit(byte) || (byte === 0x2e && isDigit(at(i + 1)))) {  // a pp-number
            i++;
            while (i < bytes.length) {
                const c = bytes[i];
                const previous = bytes[i - 1] | 0x20;
                if ((c === 0x2b || c === 0x2d) && (previous === 0x65 || previous === 0x70)) i++;
                else if (isIdentifierByte(c) || c === 0x2e) i++;
                else if (c === 0x27 && isIdentifierByte(at(i + 1))) i += 2;  // a digit separator
                else break;
            }
            tokens.push([start, i, spelling(start, i)]);
            continue;
        }
        if (byte === 0x22 || byte === 0x27) {
            i = quoted(start, byte);
            tokens.push([start, i, spelling(start, i)]);
            continue;
        }
        const punctuator = PUNCTUATORS.find((p) => matchesAt(bytes, i, p));
        i += punctuator ? punctuator.length : 1;
        tokens.push([start, i, spelling(start, i)]);
    }
    return tokens;
}

function matchesAt(bytes, offset, ascii) {
    for (let k = 0; k < ascii.length; k++) {
        if (bytes[offset + k] !== ascii.charCodeAt(k)) return false;
    }
    return true;
}

function indexOf(bytes, ascii, from) {
    const needle = new TextEncoder().encode(ascii);
    for (let i = from; i + needle.length <= bytes.length; i++) {
        let k = 0;
        while (k < needle.length && bytes[i + k] === needle[k]) k++;
        if (k === needle.length) return i;
    }
    return -1;
}

// clang's JSON writes a location's file only when it differs from the one
// written before it, in the order written: each location is given its file
// here, walking the tree in that order (JSON.parse keeps the keys' order).
function noteFiles(node, state) {
    if (Array.isArray(node)) {
        for (const item of node) noteFiles(item, state);
        return;
    }
    if (node === null || typeof node !== "object") return;
    if ("offset" in node) {
        if ("file" in node) state.file = node.file;
        node.$file = state.file;
    }
    for (const key of Object.keys(node)) noteFiles(node[key], state);
}

// The top-level declarations that the dump holds, one JSON object each,
// written one after the other: each starts a line with '{', and inside one
// every line is indented (a JSON string holds no line end).
function declarations(astJsonText) {
    const found = [];
    for (const piece of astJsonText.split(/\n(?=\{)/)) {
        if (piece.trim() === "") continue;
        try {
            found.push(JSON.parse(piece));
        } catch (error) {
            throw new MarkError(`a árvore sintática não é o JSON do clang (${error.message})`);
        }
    }
    return found;
}

function children(node) {
    // A child that is missing (a for's empty part) is written as {}.
    return (node.inner || []).filter((child) => child && child.kind);
}

// Every kind of expression, a statement of its own, as libclang's
// is_expression() reads them for mark-lines.py: ExprWithCleanups wraps one
// that makes a temporary with a destructor.
function isExpression(kind) {
    return /(Expr|Operator|Literal)$/.test(kind) || kind === "ExprWithCleanups";
}

class Marker {
    constructor(source) {
        this.bytes = new TextEncoder().encode(source);
        this.tokens = tokenize(this.bytes);
        this.insertions = [];  // [offset, order, text]
        this.lineStarts = [0];
        for (let i = 0; i < this.bytes.length; i++) {
            const byte = this.bytes[i];
            if (byte === NEWLINE || (byte === RETURN && this.bytes[i + 1] !== NEWLINE)) this.lineStarts.push(i + 1);
        }
        this.lines = new Set();
        this.loops = [];  // the loops the statement being marked is in, innermost last
    }

    lineOf(offset) {
        let low = 0;
        let high = this.lineStarts.length;
        while (high - low > 1) {
            const middle = (low + high) >> 1;
            if (this.lineStarts[middle] <= offset) low = middle;
            else high = middle;
        }
        return low + 1;
    }

    insert(offset, text) {
        this.insertions.push([offset, this.insertions.length, text]);
    }

    tokenAtOrAfter(offset) {
        let low = 0;
        let high = this.tokens.length;
        while (low < high) {
            const middle = (low + high) >> 1;
            if (this.tokens[middle][0] < offset) low = middle + 1;
            else high = middle;
        }
        return low < this.tokens.length ? low : null;
    }

    spelling(i) {
        return i !== null && i < this.tokens.length ? this.tokens[i][2] : undefined;
    }

    matching(i) {
        const opening = this.tokens[i][2];
        const closing = CLOSING[opening];
        let depth = 0;
        for (let j = i; j < this.tokens.length; j++) {
            const spelling = this.tokens[j][2];
            if (spelling === opening) depth++;
            else if (spelling === closing) {
                depth--;
                if (depth === 0) return j;
            }
        }
        const line = this.lineOf(this.tokens[i][0]);
        throw new MarkError(`o "${opening}" desta linha não tem o seu "${closing}"`, line);
    }

    // A location in the file itself: where a macro's expansion starts, for
    // a location inside one.
    fileLocation(location) {
        const place = location && location.expansionLoc ? location.expansionLoc : location;
        if (!place || !("offset" in place) || place.$file !== FILE) {
            throw new MarkError("um comando do main vem de outro arquivo, que não se pode acompanhar linha a linha");
        }
        return place;
    }

    start(node) {
        return this.fileLocation(node.range && node.range.begin).offset;
    }

    // Just past a node's last token; for one that ends in a macro, past the
    // macro's use (its name, and its arguments if it takes some).
    end(node) {
        const location = node.range && node.range.end;
        const place = this.fileLocation(location);
        if (!location.expansionLoc) return place.offset + place.tokLen;
        const name = this.tokenAtOrAfter(place.offset);
        if (this.spelling(name + 1) === "(") return this.tokens[this.matching(name + 1)][1];
        return this.tokens[name][1];
    }

    // Just past a statement, its ';' included.
    endOf(node) {
        const end = this.end(node);
        const i = this.tokenAtOrAfter(end);
        if (i !== null && this.tokens[i][2] === ";" && node.kind !== "CompoundStmt") return this.tokens[i][1];
        return end;
    }

    // Whether a declaration statement runs code where it stands: true,
    // false, or, for a variable of a class with no initialiser written,
    // the type as written, whose constructor may or may not do something.
    makesCode(declaration) {
        let constructed = false;
        for (const variable of children(declaration)) {
            if (NAMING_DECLARATIONS.has(variable.kind)) continue;
            if (variable.kind !== "VarDecl") return true;  // a local type, or the like: let gdb decide
            if (variable.storageClass === "static") continue;
            const name = this.tokenAtOrAfter(this.fileLocation(variable.loc).offset);
            let j = name + 1;
            while (this.spelling(j) === "[") j = this.matching(j) + 1;
            if (["=", "{", "("].includes(this.spelling(j))) return true;
            constructed ||= children(variable).some((child) => child.kind === "CXXConstructExpr");
        }
        if (!constructed) return false;
        // The tree of main alone does not say whether the class's default
        // constructor is trivial (a struct of plain values: no code) or not
        // (a std::string inside: code): the compiler says it, in the copy.
        const first = children(declaration).find((child) => child.kind === "VarDecl");
        const type = this.text(this.start(declaration), this.fileLocation(first.loc).offset).trim();
        return CONSTRUCTIBLE_TYPE.test(type) && !SPECIFIERS.test(type) ? type : true;
    }

    text(start, end) {
        return new TextDecoder().decode(this.bytes.subarray(start, end));
    }

    // The token indexes of the '(' and ')' around a for's, while's or if's header.
    headerClose(node) {
        let opening = this.tokenAtOrAfter(this.start(node)) + 1;
        if (node.isConstexpr && this.spelling(opening) === "constexpr") opening++;
        if (this.spelling(opening) !== "(") {
            throw new MarkError(`um ${this.spelling(opening - 1)} sem "(" logo depois, que não se pode acompanhar linha a linha`,
                this.lineOf(this.start(node)));
        }
        return [opening, this.matching(opening)];
    }

    // Whether a loop's condition, tokens start to end, makes code: an empty
    // one or a lone literal (for (;;), while (true)) makes none, and gdb
    // never stops there for it.
    runsTest(start, end) {
        const count = end - start;
        return count > 1 || (count === 1 && !LITERAL_CONDITIONS.has(this.tokens[start][2]));
    }

    bodies(node, close) {
        const after = this.tokens[close][1];
        return children(node).filter((child) => this.start(child) >= after);
    }

    // Marks a statement that stands alone as a branch or a loop's body.
    body(node) {
        if (node.kind === "CompoundStmt") {
            this.block(node);
            return;
        }
        if (node.kind === "NullStmt") return;
        // Made a block, so that its mark goes with it.
        this.insert(this.start(node), "{ ");
        this.statement(node);
        this.insert(this.endOf(node), " }");
    }

    block(node) {
        for (const child of children(node)) this.statement(child);
    }

    mark(node) {
        const offset = this.start(node);
        const line = this.lineOf(offset);
        this.lines.add(line);
        this.insert(offset, `${MARK}(${line}); `);
    }

    // A mark that the compiler keeps only where constructing `type` by
    // default makes code.
    markUnlessTrivial(node, type) {
        const offset = this.start(node);
        const line = this.lineOf(offset);
        this.lines.add(line);
        this.insert(offset, `if constexpr (!__has_trivial_constructor(${type})) ${MARK}(${line}); `);
    }

    // The line marked again where a loop's test (or step), offsets start to
    // end, runs: a comma expression, so that it still yields the test's value.
    markTest(start, end, line) {
        this.lines.add(line);
        this.insert(start, `(${MARK}(${line}), `);
        this.insert(end, ")");
    }

    statement(node) {
        const kind = node.kind;
        const line = this.lineOf(this.start(node));
        if (kind === "CompoundStmt") {
            this.block(node);
        } else if (kind === "NullStmt") {
            // nothing runs
        } else if (kind === "DeclStmt") {
            const code = this.makesCode(node);
            if (code === true) this.mark(node);
            else if (code) this.markUnlessTrivial(node, code);
        } else if (kind === "ReturnStmt" || kind === "BreakStmt" || kind === "GotoStmt" || isExpression(kind)) {
            this.mark(node);
        } else if (kind === "ContinueStmt") {
            this.mark(node);
            // A range for has no test of its own to mark: its line, where
            // gdb stops next, is told on the way back.
            const loop = this.loops[this.loops.length - 1];
            if (loop && loop.range) this.insert(this.start(node), `${MARK}(${loop.line}); `);
        } else if (kind === "IfStmt" || kind === "SwitchStmt") {
            // A switch, like an if, stops gdb at its line, then at the
            // statements of the case it goes to, never at a label. An if
            // constexpr is decided by the compiler: no code, no stop.
            if (!node.isConstexpr) this.mark(node);
            const [, close] = this.headerClose(node);
            for (const branch of this.bodies(node, close)) this.body(branch);
        } else if (kind === "CaseStmt" || kind === "DefaultStmt" || kind === "LabelStmt" || kind === "AttributedStmt") {
            // A label, or attributes: only the statement they hold runs.
            const held = children(node).filter((child) => !child.kind.endsWith("Attr")).pop();
            if (held && (kind !== "CaseStmt" || children(node).length > 1)) this.statement(held);
        } else if (kind === "ForStmt") {
            this.forStatement(node, line);
        } else if (kind === "CXXForRangeStmt") {
            this.rangeFor(node, line);
        } else if (kind === "WhileStmt") {
            const [opening, close] = this.headerClose(node);
            if (this.runsTest(opening + 1, close)) {
                this.markTest(this.tokens[opening][1], this.tokens[close][0], line);
            }
            this.loop({ range: false }, () => {
                for (const loopBody of this.bodies(node, close)) this.body(loopBody);
            });
        } else if (kind === "DoStmt") {
            this.doStatement(node);
        } else {
            throw new MarkError(`um comando que não se pode acompanhar linha a linha (${kind})`, line);
        }
    }

    // Marks within a loop, for the continues in it to know whose they are.
    loop(context, work) {
        this.loops.push(context);
        try {
            work();
        } finally {
            this.loops.pop();
        }
    }

    forStatement(node, line) {
        // The for's line at its first part, and again at each test:
        // gdb stops there at the start, and after each pass.
        const [opening, close] = this.headerClose(node);
        if (this.spelling(opening + 1) !== ";") this.mark(node);
        const semicolons = [];
        let depth = 0;
        for (let j = opening + 1; j < close; j++) {
            const spelling = this.tokens[j][2];
            if (["(", "[", "{"].includes(spelling)) depth++;
            if ([")", "]", "}"].includes(spelling)) depth--;
            if (spelling === ";" && depth === 0) semicolons.push(j);
        }
        if (semicolons.length !== 2) throw new MarkError("um for sem os seus dois \";\"", line);
        const [first, second] = semicolons;
        if (this.runsTest(first + 1, second)) {
            this.markTest(this.tokens[first + 1][0], this.tokens[second - 1][1], line);
        } else if (second + 1 < close) {
            // No test, but a step after each pass, where gdb stops too.
            this.markTest(this.tokens[second + 1][0], this.tokens[close - 1][1], line);
        }
        this.loop({ range: false }, () => {
            for (const loopBody of this.bodies(node, close)) this.body(loopBody);
        });
    }

    // A range for: gdb stops at its line at the start, and again after
    // each pass (the step and the test), but not after a break. Its header
    // has no place for a mark that runs at each pass: the line is told
    // at the end of the body instead, and before each continue.
    rangeFor(node, line) {
        this.mark(node);
        const loopBody = children(node).pop();
        const again = `${MARK}(${line}); `;
        this.loop({ range: true, line }, () => {
            if (loopBody.kind === "CompoundStmt") {
                this.block(loopBody);
                this.insert(this.fileLocation(loopBody.range.end).offset, again);
            } else if (loopBody.kind === "NullStmt") {
                this.insert(this.start(loopBody), `{ ${again}}`);
            } else {
                this.insert(this.start(loopBody), "{ ");
                this.statement(loopBody);
                this.insert(this.endOf(loopBody), ` ${again}}`);
            }
        });
    }

    // A do loop: gdb never stops at the do, only in its body and at its
    // while, at each test of the condition.
    doStatement(node) {
        const [loopBody] = children(node);
        this.loop({ range: false }, () => this.body(loopBody));
        const keyword = this.tokenAtOrAfter(this.endOf(loopBody));
        if (this.spelling(keyword) !== "while" || this.spelling(keyword + 1) !== "(") {
            throw new MarkError('um do sem o seu "while (" depois do corpo', this.lineOf(this.start(node)));
        }
        const close = this.matching(keyword + 1);
        if (this.runsTest(keyword + 2, close)) {
            this.markTest(this.tokens[keyword + 1][1], this.tokens[close][0], this.lineOf(this.tokens[keyword][0]));
        }
    }

    marked() {
        const pieces = [];
        let last = 0;
        const sorted = this.insertions.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
        const encoder = new TextEncoder();
        for (const [offset, , text] of sorted) {
            pieces.push(this.bytes.subarray(last, offset), encoder.encode(text));
            last = offset;
        }
        pieces.push(this.bytes.subarray(last));
        const whole = new Uint8Array(pieces.reduce((total, piece) => total + piece.length, 0));
        let at = 0;
        for (const piece of pieces) {
            whole.set(piece, at);
            at += piece.length;
        }
        // A byte order mark is only allowed at the very start, before the prelude.
        return new TextDecoder().decode(whole).replace(/^\uFEFF/, "");
    }
}

// main itself, defined in main.cpp: the dump also holds every declaration
// of the headers whose name holds "main" (remainder, domain_error...).
function mainBody(astJsonText) {
    for (const declaration of declarations(astJsonText)) {
        if (declaration.kind !== "FunctionDecl" || declaration.name !== "main" || declaration.mangledName !== "main") {
            continue;
        }
        noteFiles(declaration, { file: undefined });
        const location = declaration.loc && (declaration.loc.expansionLoc || declaration.loc);
        if (!location || location.$file !== FILE) continue;
        const body = children(declaration).find((child) => child.kind === "CompoundStmt");
        if (body) return body;
    }
    throw new MarkError("não há main para acompanhar linha a linha");
}

// The marked copy of `source` (main.cpp's text), and the lines of main
// that it marks, in order; `astJsonText` is what clang++ wrote on stdout
// for `source` with AST_ARGUMENTS and -fsyntax-only. Throws a MarkError
// for a main it cannot mark.
export function markStatements(source, astJsonText) {
    const marker = new Marker(source);
    marker.block(mainBody(astJsonText));
    return { source: PRELUDE + marker.marked(), lines: [...marker.lines].sort((a, b) => a - b) };
}
