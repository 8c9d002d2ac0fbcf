# SPDX-License-Identifier: MIT
"""Checks the spelling of the project's prose with Hunspell's Brazilian
Portuguese dictionary (Debian's hunspell and hunspell-pt-br).

    spelling.py --words LIST [--report] FILE...

Only prose is read: code, commands, file and program names and quoted
program output are left out, since the programs print plain letters on
purpose and a name is spelt as it is. What counts as prose depends on the
kind of file:

- Markdown (.md): everything but HTML comments, code blocks and `code`,
  with a link's address dropped and its text kept;
- a manual page (.1): the text lines and headings, and the roman parts of
  the alternating font macros (.BR, .RB, .IR, .RI); the bold and italic
  parts, which hold names, options and the programs' own lines, the
  examples between .EX and .EE, and comments are left out;
- HTML (.html): the text a reader sees or hears (text, title, alt and
  aria-label), outside script, style, code, kbd, samp and pre;
- plain text (.txt, such as LEIAME.txt): every line but the indented
  blocks, which hold commands and what they print;
- a Debian changelog (CHANGELOG): its entries.

A word that the dictionary does not know and that is not in LIST (one word
a line; # starts a comment) fails the check. --report lists, for every
file, how many words it has and how many of them the dictionary alone does
not know, and fails nothing.
"""

import argparse
import html.parser
import os
import re
import shutil
import subprocess
import sys

from harness import skip

DICTIONARY = "pt_BR"

# A run of letters, with single hyphens or apostrophes inside it.
WORD = re.compile(r"[^\W\d_]+(?:[-'’][^\W\d_]+)*")
# A chunk of text between spaces that holds any of these is a name, a path,
# an option, a number or a piece of code, not a word: vetores.html,
# build/web, -Tascii, 0x10, UTF-16, x86_64, --extras.
NOT_PROSE = re.compile(r"[\d/\\_@=<>{}|~*$#%+^]|\w\.\w|^[-‐]")
EDGE_PUNCTUATION = "\"'“”‘’«»()[],.;:!?…"


def words_of(text):
    """The words of a line of prose, each with nothing else around it."""
    found = []
    for chunk in text.split():
        # A leading dot is a file's extension or a path: .deb, .\quadstat.
        chunk = chunk.lstrip(EDGE_PUNCTUATION.replace(".", "")).rstrip(EDGE_PUNCTUATION)
        if not chunk or chunk.startswith(".") or NOT_PROSE.search(chunk):
            continue
        found += WORD.findall(chunk)
    return found


# Markdown.

INLINE_CODE = re.compile(r"(`+)(?:(?!\n\s*\n).)*?\1", re.S)
LINK = re.compile(r"\[([^\]]*)\]\([^)]*\)")
AUTOLINK = re.compile(r"<[a-z]+:[^>]*>|https?://\S+")
TABLE_RULE = re.compile(r"^\s*\|?\s*:?-{3,}")


def markdown_prose(text):
    text = re.sub(r"<!--.*?-->", lambda match: "\n" * match.group(0).count("\n"), text, flags=re.S)
    kept, fence = [], None
    for line in text.split("\n"):
        marker = re.match(r"\s*(```+|~~~+)", line)
        if fence:
            if marker and marker.group(1)[0] == fence[0] and len(marker.group(1)) >= len(fence):
                fence = None
            line = ""
        elif marker:
            fence = marker.group(1)
            line = ""
        elif TABLE_RULE.match(line):
            line = ""
        kept.append(line)
    # A code span may go on to the next line of its paragraph.
    text = INLINE_CODE.sub(lambda match: " " + "\n" * match.group(0).count("\n"), "\n".join(kept))
    lines = []
    for number, line in enumerate(text.split("\n"), 1):
        line = LINK.sub(r"\1", line)
        line = AUTOLINK.sub(" ", line)
        lines.append((number, line))
    return lines


# Manual pages.

# The escapes that a page's prose uses, as a reader sees them: a special
# character by name, a font change, a zero-width break, an escaped minus or
# backslash.
ESCAPE = re.compile(r"\\(\(..|\[[^\]]*\]|f[BIRP]|f\(..|[&c])|\\-|\\e")
ROMAN_PARTS = {".BR": 1, ".IR": 1, ".RB": 0, ".RI": 0}  # the first roman argument
TEXT_MACROS = {".SH", ".SS"}


def macro_arguments(rest):
    """A macro's arguments, split as roff splits them: at spaces, with a
    double quote grouping and "" standing for one quote inside a group."""
    arguments, current, quoted, i = [], "", False, 0
    while i < len(rest):
        char = rest[i]
        if quoted and rest.startswith('""', i):
            current += '"'
            i += 2
            continue
        if char == '"':
            quoted = not quoted
        elif char == " " and not quoted:
            if current:
                arguments.append(current)
            current = ""
        else:
            current += char
        i += 1
    if current:
        arguments.append(current)
    return arguments


def unescaped(text):
    return ESCAPE.sub(lambda match: "-" if match.group(0) == "\\-" else " ", text)


def manpage_prose(text):
    lines, example = [], False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith((".\\\"", "'\\\"")):
            continue
        if line.startswith(".EX"):
            example = True
            continue
        if line.startswith(".EE"):
            example = False
            continue
        if example:
            continue
        if line.startswith((".", "'")):
            macro, _, rest = line.partition(" ")
            if macro in TEXT_MACROS:
                lines.append((number, unescaped(" ".join(macro_arguments(rest)))))
            elif macro in ROMAN_PARTS:
                roman = macro_arguments(rest)[ROMAN_PARTS[macro] :: 2]
                lines.append((number, unescaped(" ".join(roman))))
            continue
        lines.append((number, unescaped(line)))
    return lines


# HTML.


class VisibleText(html.parser.HTMLParser):
    """The text of a page that a reader sees or a screen reader says."""

    HIDDEN = {"script", "style", "code", "kbd", "samp", "pre", "template"}
    SPOKEN = ("title", "alt", "aria-label", "placeholder")

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines, self.hidden = [], []

    def handle_starttag(self, tag, attrs):
        if tag in self.HIDDEN:
            self.hidden.append(tag)
        for name, value in attrs:
            if name in self.SPOKEN and value and not self.hidden:
                self.lines.append((self.getpos()[0], value))

    def handle_endtag(self, tag):
        if tag in self.HIDDEN and tag in self.hidden:
            while self.hidden.pop() != tag:
                pass

    def handle_data(self, data):
        if self.hidden:
            return
        first = self.getpos()[0]
        for offset, line in enumerate(data.split("\n")):
            # The page's template marks where the build puts its parts: @STYLES@.
            lines = re.sub(r"@[A-Z_]+@", " ", line)
            self.lines.append((first + offset, lines))


def html_prose(text):
    parser = VisibleText()
    parser.feed(text)
    parser.close()
    return parser.lines


# Plain text: LEIAME.txt and the CHANGELOG.


def plain_prose(text):
    """The text's lines but its indented blocks, which hold commands and
    what they print, its rules of = or -, and its tags."""
    lines = []
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("  ") or re.fullmatch(r"[-=]+", line) or line.startswith("SPDX-"):
            continue
        lines.append((number, re.sub(r"@[A-Z_]+@", " ", line)))
    return lines


def changelog_prose(text):
    """The entries of a Debian changelog, without its header and trailer."""
    lines = []
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("    ") or line.startswith("  * "):
            lines.append((number, line.lstrip(" *-")))
    return lines


READERS = {".md": markdown_prose, ".1": manpage_prose, ".html": html_prose, ".txt": plain_prose}


def prose_words(path):
    """(line number, word) for each word of the file's prose."""
    if os.path.basename(path) == "CHANGELOG":
        reader = changelog_prose
    else:
        reader = READERS.get(os.path.splitext(path)[1])
    if reader is None:
        sys.exit(f"FAIL: {path}: no reader for this kind of file")
    with open(path, encoding="utf-8") as source:
        text = source.read()
    return [(number, word) for number, line in reader(text) for word in words_of(line)]


def unknown_parts(hunspell, words):
    """For each word, the parts of it that the dictionary does not know
    (Hunspell checks the parts of a hyphenated word one by one)."""
    # -l lists the words it does not know, without looking for suggestions,
    # which would take it many times longer.
    unique = sorted(set(words))
    answer = subprocess.run(
        [hunspell, "-l", "-d", DICTIONARY],
        input="".join(f"{word}\n" for word in unique),
        capture_output=True,
        text=True,
        encoding="utf-8",
        env={**os.environ, "LC_ALL": "C.UTF-8"},
    )
    if answer.returncode != 0:
        sys.exit(f"FAIL: hunspell: {answer.stderr.strip()}")
    unknown = set(answer.stdout.split())
    results = []
    for word in words:
        pieces = [word] + word.split("-") if "-" in word else [word]
        results.append([piece for piece in pieces if piece in unknown])
    return results


def allowed_words(path):
    with open(path, encoding="utf-8") as listing:
        return {line.split("#")[0].strip() for line in listing} - {""}


def is_allowed(word, parts, allowed):
    def listed(candidate):
        return candidate in allowed or candidate.lower() in allowed

    return listed(word) or all(listed(part) for part in parts)


def find_hunspell():
    hunspell = shutil.which("hunspell")
    if not hunspell:
        return None, "hunspell is not installed (apt-get install hunspell hunspell-pt-br)"
    found = subprocess.run(
        [hunspell, "-D"], input="", capture_output=True, text=True
    ).stderr
    if not re.search(rf"/{DICTIONARY}$", found, re.M):
        return None, f"Hunspell's {DICTIONARY} dictionary is missing (apt-get install hunspell-pt-br)"
    return hunspell, None


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--words", required=True, help="the project's technical words, one a line")
    parser.add_argument("--report", action="store_true", help="count unknown words, fail nothing")
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()

    hunspell, missing = find_hunspell()
    if missing:
        skip(missing)
    allowed = allowed_words(options.words)

    # One run of Hunspell for every file: loading the dictionary is most of
    # what it costs.
    found_in = {path: prose_words(path) for path in options.files}
    answers = iter(unknown_parts(hunspell, [word for path in options.files for _, word in found_in[path]]))
    failures, total_words, total_unknown = 0, 0, 0
    for path in options.files:
        found = found_in[path]
        parts = [next(answers) for _ in found]
        unknown = [(number, word) for (number, word), missed in zip(found, parts) if missed]
        if options.report:
            share = 100 * len(unknown) / len(found) if found else 0
            print(f"{path}: {len(found)} words, {len(unknown)} unknown to {DICTIONARY} ({share:.1f}%)")
            for number, word in unknown:
                print(f"    {number}: {word}")
        else:
            for (number, word), missed in zip(found, parts):
                if missed and not is_allowed(word, missed, allowed):
                    print(f"{path}:{number}: {word}")
                    failures += 1
            if not found:
                print(f"{path}: no prose found")
                failures += 1
        total_words += len(found)
        total_unknown += len(unknown)
    share = 100 * total_unknown / total_words if total_words else 0
    print(
        f"{total_words} words, {total_unknown} unknown to {DICTIONARY} ({share:.1f}%),"
        f" {failures} neither in the dictionary nor in {os.path.basename(options.words)}"
    )
    if failures:
        sys.exit(f"FAIL: {failures} words misspelt or missing from {options.words}")
    print(f"{len(options.files)} passed, 0 failed")


if __name__ == "__main__":
    main()
