#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes the page's copy of a program's main.cpp, in which each statement
# of main first calls vetores_line(N), N being the line the statement starts
# at, so that the page can show which line runs, and pause there:
#
#     mark-lines.py SOURCE OUTPUT
#
# The statements and their lines come from clang's own parse of SOURCE
# (libclang), never from a reading of the text, so that a mark cannot drift
# from the line it names. The marks follow what gdb's `next` stops at in a
# build with -O0 -g: every statement that makes code, where it starts; a
# for's or a while's line again at each test of its condition (a call in
# the condition, as a comma expression, does that), unless the condition is
# missing or a lone literal, which makes no code; nothing for a
# declaration that makes no code (no initialiser, a static one, or one that
# only names things: using, typedef, a local struct), nor for
# code that the preprocessor leaves out (#ifdef _WIN32 on the web).
#
# The copy keeps SOURCE's lines where they are: the marks are inserted
# within lines, and a #line directive after the one line added on top makes
# the compiler's messages name SOURCE and its lines.

import bisect
import sys

import clang.cindex as cindex

K = cindex.CursorKind
MARK = "vetores_line"
DECLARATION = f'extern "C" void {MARK}(int);\n'
PARSE_ARGUMENTS = ["-x", "c++", "-std=c++20"]
LITERAL_CONDITIONS = {"true", "false", "0", "1"}
# Declarations that only name things, and make no code where they stand.
NAMING_DECLARATIONS = {K.USING_DIRECTIVE, K.USING_DECLARATION, K.TYPEDEF_DECL, K.TYPE_ALIAS_DECL, K.STATIC_ASSERT,
                       K.STRUCT_DECL, K.CLASS_DECL, K.UNION_DECL, K.ENUM_DECL, K.NAMESPACE_ALIAS, K.FUNCTION_DECL}


class Unmarkable(Exception):
    pass


class Marker:
    def __init__(self, path, text):
        index = cindex.Index.create()
        self.unit = index.parse(path, args=PARSE_ARGUMENTS)
        errors = [d for d in self.unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
        if errors:
            raise Unmarkable("; ".join(str(d) for d in errors))
        self.path = path
        self.text = text
        # Tokens, comments aside, with their offsets, for what the cursors do
        # not say: where a statement's ';' is, and a for's ';'s and parentheses.
        # libclang hands over comments as tokens too: one before a ';' or in
        # a for's empty test would take the mark's place.
        file_tokens = [t for t in self.unit.get_tokens(extent=self.unit.cursor.extent)
                       if t.location.file and t.location.file.name == path and t.kind != cindex.TokenKind.COMMENT]
        self.tokens = [(t.extent.start.offset, t.extent.end.offset, t.spelling) for t in file_tokens]
        self.starts = [t[0] for t in self.tokens]
        self.insertions = []  # (offset, order, text)

    def insert(self, offset, text):
        self.insertions.append((offset, len(self.insertions), text))

    def token_at_or_after(self, offset):
        i = bisect.bisect_left(self.starts, offset)
        return i if i < len(self.tokens) else None

    def matching(self, i):
        """The index of the token that closes the bracket at token i."""
        opening = self.tokens[i][2]
        closing = {"(": ")", "{": "}", "[": "]"}[opening]
        depth = 0
        for j in range(i, len(self.tokens)):
            spelling = self.tokens[j][2]
            if spelling == opening:
                depth += 1
            elif spelling == closing:
                depth -= 1
                if depth == 0:
                    return j
        raise Unmarkable(f"{self.path}: no {closing} for the {opening} at offset {self.tokens[i][0]}")

    def end_of(self, cursor):
        """The offset just past a statement, its ';' included."""
        end = cursor.extent.end.offset
        i = self.token_at_or_after(end)
        if i is not None and self.tokens[i][2] == ";" and cursor.kind != K.COMPOUND_STMT:
            return self.tokens[i][1]
        return end

    def check_location(self, cursor):
        start = cursor.extent.start
        if start.file is None or start.file.name != self.path:
            raise Unmarkable(f"{self.path}: a statement of main outside the file (a macro?)")

    def makes_code(self, declaration):
        """Whether a declaration statement runs code where it stands."""
        for variable in declaration.get_children():
            if variable.kind in NAMING_DECLARATIONS:
                continue
            if variable.kind != K.VAR_DECL:
                return True  # a local type, or the like: let gdb decide, and the test tell
            if variable.storage_class == cindex.StorageClass.STATIC:
                continue
            if not variable.type.get_canonical().is_pod():
                return True
            name = self.token_at_or_after(variable.location.offset)
            j = name + 1
            while self.tokens[j][2] == "[":
                j = self.matching(j) + 1
            if self.tokens[j][2] in ("=", "{", "("):
                return True
        return False

    def header_close(self, cursor):
        """The token index of the ')' that closes a for's, while's or if's header."""
        opening = self.token_at_or_after(cursor.extent.start.offset) + 1
        if self.tokens[opening][2] != "(":
            raise Unmarkable(f"{self.path}:{cursor.extent.start.line}: a header without '('")
        return opening, self.matching(opening)

    def runs_test(self, start, end):
        """Whether a loop's condition, tokens start to end, makes code: an
        empty one or a lone literal (for (;;), while (true)) makes none,
        and gdb never stops there for it."""
        condition = self.tokens[start:end]
        return len(condition) > 1 or (len(condition) == 1 and condition[0][2] not in LITERAL_CONDITIONS)

    def bodies(self, cursor, close):
        after = self.tokens[close][1]
        return [c for c in cursor.get_children() if c.extent.start.offset >= after]

    def body(self, cursor):
        """Marks a statement that stands alone as a branch or a loop's body."""
        if cursor.kind == K.COMPOUND_STMT:
            self.block(cursor)
            return
        if cursor.kind == K.NULL_STMT:
            return
        # Made a block, so that its mark goes with it.
        self.insert(cursor.extent.start.offset, "{ ")
        self.statement(cursor)
        self.insert(self.end_of(cursor), " }")

    def block(self, cursor):
        for child in cursor.get_children():
            self.statement(child)

    def mark(self, cursor):
        self.insert(cursor.extent.start.offset, f"{MARK}({cursor.extent.start.line}); ")

    def statement(self, cursor):
        self.check_location(cursor)
        kind = cursor.kind
        line = cursor.extent.start.line
        if kind == K.COMPOUND_STMT:
            self.block(cursor)
        elif kind == K.NULL_STMT:
            pass
        elif kind == K.DECL_STMT:
            if self.makes_code(cursor):
                self.mark(cursor)
        elif kind in (K.RETURN_STMT, K.BREAK_STMT, K.CONTINUE_STMT) or kind.is_expression():
            self.mark(cursor)
        elif kind == K.IF_STMT:
            self.mark(cursor)
            _, close = self.header_close(cursor)
            for branch in self.bodies(cursor, close):
                self.body(branch)
        elif kind == K.FOR_STMT:
            # The for's line at its first part, and again at each test:
            # gdb stops there at the start, and after each pass.
            opening, close = self.header_close(cursor)
            if self.tokens[opening + 1][2] != ";":
                self.mark(cursor)
            semicolons = []
            depth = 0
            for j in range(opening + 1, close):
                spelling = self.tokens[j][2]
                depth += spelling in ("(", "[", "{")
                depth -= spelling in (")", "]", "}")
                if spelling == ";" and depth == 0:
                    semicolons.append(j)
            if len(semicolons) != 2:
                raise Unmarkable(f"{self.path}:{line}: a range for, which is not marked")
            first, second = semicolons
            if self.runs_test(first + 1, second):
                self.insert(self.tokens[first + 1][0], f"({MARK}({line}), ")
                self.insert(self.tokens[second - 1][1], ")")
            elif second + 1 < close:
                # No test, but a step after each pass, where gdb stops too.
                self.insert(self.tokens[second + 1][0], f"({MARK}({line}), ")
                self.insert(self.tokens[close - 1][1], ")")
            for loop_body in self.bodies(cursor, close):
                self.body(loop_body)
        elif kind == K.WHILE_STMT:
            opening, close = self.header_close(cursor)
            if self.runs_test(opening + 1, close):
                self.insert(self.tokens[opening][1], f"({MARK}({line}), ")
                self.insert(self.tokens[close][0], ")")
            for loop_body in self.bodies(cursor, close):
                self.body(loop_body)
        else:
            raise Unmarkable(f"{self.path}:{line}: a statement of kind {kind.name}, which is not marked")

    def main_body(self):
        for cursor in self.unit.cursor.get_children():
            if (cursor.kind == K.FUNCTION_DECL and cursor.spelling == "main" and cursor.is_definition()
                    and cursor.location.file.name == self.path):
                for child in cursor.get_children():
                    if child.kind == K.COMPOUND_STMT:
                        return child
        raise Unmarkable(f"{self.path}: no main")

    def marked(self):
        self.block(self.main_body())
        data = self.text.encode("utf-8")
        pieces = []
        last = 0
        for offset, _, text in sorted(self.insertions):
            pieces.append(data[last:offset])
            pieces.append(text.encode("utf-8"))
            last = offset
        pieces.append(data[last:])
        return b"".join(pieces).decode("utf-8")


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("mark-lines.py: uso: mark-lines.py ORIGEM DESTINO\n")
        return 2
    source, output = sys.argv[1:]
    with open(source, encoding="utf-8") as file:
        text = file.read()
    try:
        marked = Marker(source, text).marked()
    except Unmarkable as error:
        sys.stderr.write(f"mark-lines.py: {error}\n")
        return 1
    escaped = source.replace("\\", "\\\\").replace('"', '\\"')
    with open(output, "w", encoding="utf-8") as file:
        file.write(f'{DECLARATION}#line 1 "{escaped}"\n{marked}')
    return 0


if __name__ == "__main__":
    sys.exit(main())
