# SPDX-License-Identifier: MIT
"""Runs a check that needs an outside tool, looked up when the test runs.

    tool_check.py manpage PAGE      UTF-8, said so, and mandoc's lint (or groff's)
    tool_check.py format SOURCE...  clang-format, which must change nothing

Where no such tool is installed, the check is reported as skipped, with the
reason, instead of passing or vanishing from the suite.
"""

import re
import shutil
import subprocess
import sys

from harness import skip


def run(command, fail_on_output=False):
    print("+", " ".join(command), flush=True)
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    sys.stdout.buffer.write(result.stdout + result.stderr)
    if result.returncode != 0 or (fail_on_output and (result.stdout or result.stderr)):
        sys.exit("FAIL")


# A page with letters outside ASCII says so on one of its first two lines,
# where man-db, groff's preconv and mandoc look for it.
CODING = ".\\\" -*- coding: UTF-8 -*-"


def manpage(page):
    with open(page, "rb") as source:
        text = source.read()
    try:
        text.decode("utf-8")
    except UnicodeDecodeError as error:
        sys.exit(f"FAIL: {page} is not UTF-8: {error}")
    if not text.isascii() and CODING.encode() not in text.split(b"\n")[:2]:
        sys.exit(f"FAIL: {page} holds letters outside ASCII, and its first two lines lack {CODING}")
    mandoc = shutil.which("mandoc")
    if mandoc:
        run([mandoc, "-Tlint", "-Wwarning", page])
        return
    groff = shutil.which("groff")
    if groff:
        # groff reports problems as warnings and still succeeds; -k runs
        # preconv, which reads the page's UTF-8.
        run([groff, "-k", "-mandoc", "-ww", "-z", page], fail_on_output=True)
        return
    skip("neither mandoc nor groff is installed (apt-get install mandoc)")


# Each release of clang-format lays code out a little differently; the
# sources follow this one's, the clang-format of Debian 12; another
# release's verdict would say nothing about them.
FORMAT_VERSION = 14


def major_version(program):
    result = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL, capture_output=True)
    match = re.search(rb"version (\d+)\.", result.stdout)
    return int(match.group(1)) if match else None


def format_check(sources):
    clang_format = shutil.which(f"clang-format-{FORMAT_VERSION}")
    if not clang_format:
        clang_format = shutil.which("clang-format")
        if not clang_format:
            skip(f"clang-format is not installed (apt-get install clang-format-{FORMAT_VERSION})")
        version = major_version(clang_format)
        if version != FORMAT_VERSION:
            skip(f"the sources follow clang-format {FORMAT_VERSION}, and this is {version}")
    run([clang_format, "--dry-run", "-Werror", *sources])


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("manpage", "format"):
        sys.exit(__doc__)
    if sys.argv[1] == "manpage":
        manpage(sys.argv[2])
    else:
        format_check(sys.argv[2:])
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
