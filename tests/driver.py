# SPDX-License-Identifier: MIT
"""Runs a table of cases against a real executable.

Each case gives the program's arguments and standard input, where its standard
output goes, and the exact standard output, standard error and exit status
expected. Expected texts are written with "\\n"; on a platform whose line end is
CRLF (--windows), both are compared in that form.
"""

import argparse
import dataclasses
import os
import subprocess
import sys
import tempfile

# Ways to connect a standard stream besides plain bytes and a pipe.
CLOSED = "closed"  # the descriptor is not open at all
DIRECTORY = "directory"  # standard input is a directory: every read fails
FULL = "/dev/full"  # standard output accepts nothing: every write fails
PIPE = "pipe"


@dataclasses.dataclass
class Case:
    name: str
    stdout: str = ""
    stderr: str = ""
    status: int = 0
    args: tuple = ()
    stdin: object = b""  # bytes, CLOSED or DIRECTORY
    sink: str = PIPE  # where standard output goes: PIPE, FULL or CLOSED


def listing_cases(program, listing):
    """The table of a program that reads nothing and always prints the same
    listing: neither arguments nor input change it, and a lost write is
    reported instead of passing for success."""
    write_error = f"{program}: erro ao escrever na saida padrao\n"
    return [
        Case("plain", stdout=listing),
        # Arguments are ignored, even ones that look like options.
        Case("arguments", args=("-h", "--help", "x y", ""), stdout=listing),
        # Input is never read, so neither junk nor a missing stdin changes anything.
        Case("junk-input", stdin=b"1 2 3\n\x00\xff\x1b[2J abc\n", stdout=listing),
        Case("stdin-closed", stdin=CLOSED, stdout=listing),
        # A failed write must not end in status 0.
        Case("stdout-full", sink=FULL, stderr=write_error, status=1),
        Case("stdout-closed", sink=CLOSED, stderr=write_error, status=1),
    ]


def argument_parser(description):
    """The options of every test that runs the executable under test."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True, help="the executable under test")
    parser.add_argument(
        "--emulator",
        action="append",
        default=[],
        help="a word of the command that runs the executable (e.g. wine); may repeat",
    )
    parser.add_argument(
        "--windows",
        action="store_true",
        help="the executable is a Windows build: its line end is CRLF",
    )
    return parser


def command(options, *args):
    return [*options.emulator, options.program, *args]


def line_ends(text, options):
    data = text.encode("ascii")
    return data.replace(b"\n", b"\r\n") if options.windows else data


def run(case, options):
    """Runs one case and returns (stdout, stderr, status); stdout is None
    when the case sends it anywhere but a pipe."""
    closed = []
    stdin_file = None
    with tempfile.TemporaryDirectory() as scratch:
        if case.stdin == CLOSED:
            closed.append(0)
            stdin = subprocess.DEVNULL
        elif case.stdin == DIRECTORY:
            stdin_file = os.open(scratch, os.O_RDONLY)
            stdin = stdin_file
        else:
            stdin = subprocess.PIPE
        if case.sink == FULL:
            stdout = open(FULL, "wb")
        elif case.sink == CLOSED:
            closed.append(1)
            stdout = subprocess.DEVNULL
        else:
            stdout = subprocess.PIPE

        def close_descriptors():
            for descriptor in closed:
                os.close(descriptor)

        try:
            result = subprocess.run(
                command(options, *case.args),
                input=case.stdin if stdin == subprocess.PIPE else None,
                stdin=None if stdin == subprocess.PIPE else stdin,
                stdout=stdout,
                stderr=subprocess.PIPE,
                preexec_fn=close_descriptors if closed else None,
                timeout=120,
            )
        finally:
            if stdin_file is not None:
                os.close(stdin_file)
            if case.sink == FULL:
                stdout.close()
    output = result.stdout if case.sink == PIPE else None
    return output, result.stderr, result.returncode


def check(case, options):
    """Returns the list of differences between what the case expects and
    what the program did."""
    output, errors, status = run(case, options)
    problems = []
    if output is not None and output != line_ends(case.stdout, options):
        problems.append(f"stdout: expected {line_ends(case.stdout, options)!r}\n     got {output!r}")
    if errors != line_ends(case.stderr, options):
        problems.append(f"stderr: expected {line_ends(case.stderr, options)!r}\n     got {errors!r}")
    if status != case.status:
        problems.append(f"status: expected {case.status}, got {status}")
    return problems


def main(cases, description):
    options = argument_parser(description).parse_args()
    names = [case.name for case in cases]
    duplicated = {name for name in names if names.count(name) > 1}
    if duplicated:
        sys.exit(f"duplicated case names: {sorted(duplicated)}")
    passed = failed = 0
    for case in cases:
        problems = check(case, options)
        if problems:
            failed += 1
            print(f"FAIL {case.name}")
            for problem in problems:
                print(f"  {problem}")
        else:
            passed += 1
            print(f"ok   {case.name}")
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
