# SPDX-License-Identifier: MIT
"""Makes the Windows zip with CPack in a scratch folder, as the package step
does, and checks what a Windows user finds in it: one folder with the
programs, LEIAME.txt, LICENSE.txt and the manual pages as text; each text in
UTF-8 with a byte-order mark, so that every Notepad shows its accents, with
CRLF line ends and no overstrikes; and each manual page showing its NOME
line, accents and all, as its source has it.

    zip_contents.py --cpack CPACK --config CPackConfig.cmake --folder NAME --page PAGE...
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

BOM = b"\xef\xbb\xbf"
TIMEOUT = 120  # seconds for CPack to install the build and pack it


def fail(problem):
    sys.exit(f"FAIL: {problem}")


def name_line(page):
    """The text of the page's NOME section as a reader sees it."""
    with open(page, encoding="utf-8") as source:
        lines = source.read().splitlines()
    line = lines[lines.index(".SH NOME") + 1]
    return line.replace("\\-", "-")


def check_text(name, data):
    """A text that Notepad shows as it is meant: UTF-8, a BOM, CRLF."""
    if not data.startswith(BOM):
        fail(f"{name} does not start with UTF-8's byte-order mark")
    body = data[len(BOM) :]
    try:
        text = body.decode("utf-8")
    except UnicodeDecodeError as error:
        fail(f"{name} is not UTF-8: {error}")
    if "\ufeff" in text:
        fail(f"{name} holds a second byte-order mark")
    if re.search(r"(?<!\r)\n", text) or re.search(r"\r(?!\n)", text):
        fail(f"{name} has a line end other than CRLF")
    if "\b" in text:
        fail(f"{name} keeps a renderer's overstrike")
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True, help="the build's CPackConfig.cmake")
    parser.add_argument("--folder", required=True, help="the zip's one folder")
    parser.add_argument("--page", action="append", required=True, help="a manual page's source")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        made = subprocess.run(
            [options.cpack, "-G", "ZIP", "--config", options.config, "-B", scratch],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=TIMEOUT,
        )
        if made.returncode != 0:
            fail(f"cpack failed:\n{made.stdout}{made.stderr}")
        archive = os.path.join(scratch, f"{options.folder}.zip")
        with zipfile.ZipFile(archive) as packed:
            names = set(packed.namelist())
            contents = {name: packed.read(name) for name in names if not name.endswith("/")}

    programs = [os.path.splitext(os.path.basename(page))[0] for page in options.page]
    wanted = {"LEIAME.txt", "LICENSE.txt"}
    wanted |= {f"{program}.exe" for program in programs}
    wanted |= {f"{program}.txt" for program in programs}
    top = options.folder + "/"
    found = {name[len(top) :] for name in contents if name.startswith(top)}
    if found != wanted or len(found) != len(contents):
        fail(f"the zip holds {sorted(contents)}, where it should hold {sorted(wanted)} under {top}")
    texts = {name: check_text(name, contents[top + name]) for name in wanted if name.endswith(".txt")}
    checks = len(texts)
    print(f"ok   {len(texts)} texts in UTF-8 with a byte-order mark and CRLF")

    if "três programas" not in texts["LEIAME.txt"]:
        fail("LEIAME.txt lacks its accents: no 'três programas' in it")
    checks += 1
    print("ok   LEIAME.txt keeps its accents")
    for page, program in zip(options.page, programs):
        wanted_line = name_line(page)
        if not any(line.strip() == wanted_line for line in texts[f"{program}.txt"].splitlines()):
            fail(f"{program}.txt does not show the NOME line of {page}: {wanted_line!r}")
        checks += 1
        print(f"ok   {program}.txt shows: {wanted_line}")
    print(f"{checks} passed, 0 failed")


if __name__ == "__main__":
    main()
