# SPDX-License-Identifier: MIT
"""Runs every cmd example of the Windows zip's documents under cmd, as
printed, and compares what cmd shows with what the document says it shows.

An example is a line that starts with the prompt "C:\\vetores> ", the lines
after it up to the next prompt or the end of the example being its output.
In LEIAME.txt an example is a block of indented lines; in a manual page it
is a block between .EX and .EE of the page's source, and the text page that
the zip ships must show that block as it stands. The examples of one
document run one after another in one folder, beside the three programs, so
that a file made by one example is there for the next. stdout and stderr
share one pipe, as they share a console.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from harness import SKIPPED

PROMPT = "C:\\vetores> "
TIMEOUT = 60  # seconds for one example; a Wine start can take some


def fail(problem):
    sys.exit(f"FAIL: {problem}")


def unescaped(line, page):
    """A line of a manual page's source as the reader sees it. Only the
    escapes that the examples use are known; any other is a failure, so that
    no example is compared in a form that nobody reads."""
    text = line.replace("\\-", "-").replace("\\e", "\0").replace("\\&", "")
    if "\\" in text:
        fail(f"{page}: an escape in an example that this test does not read: {line!r}")
    return text.replace("\0", "\\")


def page_blocks(source, rendered):
    """The .EX blocks of the page's source, each checked against the text
    page that the zip ships."""
    with open(source, encoding="utf-8") as page:
        lines = page.read().splitlines()
    # The zip's texts are UTF-8 with a byte-order mark, for Notepad.
    with open(rendered, encoding="utf-8-sig") as text:
        shown = [line.strip() for line in text.read().splitlines()]
    blocks, block = [], None
    for line in lines:
        if line == ".EX":
            block = []
        elif line == ".EE":
            blocks.append(block)
            block = None
        elif block is not None:
            block.append(unescaped(line, source))
    for block in blocks:
        wanted = [line.strip() for line in block]
        if not any(shown[i : i + len(wanted)] == wanted for i in range(len(shown))):
            fail(f"{rendered} does not show this example of {source} as it stands: {block}")
    return blocks


def readme_blocks(path):
    """The blocks of lines indented by two spaces."""
    with open(path, encoding="utf-8-sig") as text:
        lines = text.read().splitlines()
    blocks, block = [], []
    for line in lines + [""]:
        if line.startswith("  ") and line.strip():
            block.append(line[2:])
        elif block:
            blocks.append(block)
            block = []
    return blocks


def examples(blocks):
    """(command, output lines) for each prompt line of the blocks."""
    found = []
    for block in blocks:
        output = None  # the output of the block's last command so far
        for line in block:
            if line.startswith(PROMPT):
                output = []
                found.append((line[len(PROMPT) :], output))
            elif output is not None:
                output.append(line)
    return found


def run(options, document, found):
    """Runs the examples of one document; returns how many passed."""
    with tempfile.TemporaryDirectory() as folder:
        for program in options.program:
            shutil.copy(program, folder)
        for command, expected in found:
            # A batch file carries the command to cmd as typed: a command line
            # given to cmd through Wine would have its quotes escaped.
            with open(os.path.join(folder, "exemplo.cmd"), "w", newline="") as batch:
                batch.write(f"@echo off\r\n{command}\r\n")
            result = subprocess.run(
                [*options.emulator, "cmd", "/c", "exemplo.cmd"],
                cwd=folder,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                timeout=TIMEOUT,
            )
            shown = result.stdout.decode("ascii", errors="replace").replace("\r\n", "\n")
            if shown.splitlines() != expected:
                fail(
                    f"{document}: {command!r} showed\n{shown}\n"
                    f"where the document shows\n" + "\n".join(expected)
                )
            print(f"ok   {os.path.basename(document)}: {command}")
    return len(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", action="append", required=True, help="a program to copy")
    parser.add_argument("--emulator", action="append", default=[], help="a word of the command")
    parser.add_argument("--windows", action="store_true", help="the programs are Windows builds")
    parser.add_argument("--readme", required=True, help="the zip's LEIAME.txt")
    parser.add_argument(
        "--page",
        nargs=2,
        action="append",
        default=[],
        metavar=("SOURCE", "TEXT"),
        help="a manual page's source and the text page made from it",
    )
    options = parser.parse_args()
    if not options.windows or (os.name != "nt" and not options.emulator):
        print("skipped: the cmd examples need a Windows build and Windows or Wine to run it")
        sys.exit(SKIPPED)

    documents = [(options.readme, readme_blocks(options.readme))]
    documents += [(text, page_blocks(source, text)) for source, text in options.page]
    passed = 0
    for document, blocks in documents:
        found = examples(blocks)
        if not found:
            fail(f"{document} has no example with the prompt {PROMPT!r}")
        passed += run(options, document, found)
    print(f"{passed} passed, 0 failed")


if __name__ == "__main__":
    main()
