# SPDX-License-Identifier: MIT
"""Runs a table of cases against a real executable.

Each case gives the program's arguments and standard input, where its standard
output goes, and the exact standard output, standard error and exit status
expected. Expected texts are written with "\\n"; on a platform whose line end is
CRLF (--windows), both are compared in that form. A case that needs what the
platform lacks (/dev/full, preexec_fn, a file size limit, a pseudo-terminal)
is skipped with the reason, and the rest still run.
"""

import argparse
import dataclasses
import os
import signal
import subprocess
import sys
import tempfile
import time

try:
    import resource
except ImportError:  # not on Windows
    resource = None
try:
    import pty
    import tty
except ImportError:  # not on Windows
    pty = tty = None

# Ways to connect a standard stream besides plain bytes and a pipe.
CLOSED = "closed"  # the descriptor is not open at all
DIRECTORY = "directory"  # standard input is a directory: every read fails
FULL = "/dev/full"  # standard output accepts nothing: every write fails
HUNGUP = "hung-up"  # standard output is a terminal whose other end has closed
LIMITED = "limited"  # standard output is a file that may grow to `limit` bytes only
PIPE = "pipe"


@dataclasses.dataclass
class HungUpTerminal:
    """Standard input is a terminal that delivers `data` at once, and hangs
    up while the program waits for more: that read fails (EIO)."""

    data: bytes


SKIPPED = 77  # the status that CTest is told means "skipped"


@dataclasses.dataclass
class Case:
    name: str
    stdout: str = ""
    stderr: str = ""
    status: int = 0
    args: tuple = ()
    stdin: object = b""  # bytes, CLOSED, DIRECTORY or a HungUpTerminal
    sink: str = PIPE  # where standard output goes: PIPE, FULL, CLOSED, LIMITED or HUNGUP
    limit: int = 0  # with LIMITED: the size the file may reach; later writes fail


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
        # On a terminal stdout is line buffered, so each line's write fails on
        # its own and the final flush finds nothing left: only the stream's
        # error flag still tells of the loss.
        Case("stdout-hung-up", sink=HUNGUP, stderr=write_error, status=1),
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


class Unavailable(Exception):
    """What a case needs is missing here; the message says what."""


def unavailable(case, options):
    """Returns why the case cannot run on this platform, or None if it can."""
    if os.name == "nt" and CLOSED in (case.stdin, case.sink):
        return "closing a descriptor in the child needs preexec_fn, which Windows lacks"
    if os.name == "nt" and case.stdin == DIRECTORY:
        return "Windows cannot open a directory as standard input"
    if case.sink == FULL and not os.path.exists(FULL):
        return f"there is no {FULL} here"
    if case.sink == LIMITED:
        limits = hasattr(resource, "RLIMIT_FSIZE") and hasattr(signal, "SIGXFSZ")
        if os.name == "nt" or not limits:
            return "there is no file size limit (RLIMIT_FSIZE, SIGXFSZ) here"
        if options.windows:
            return "a Unix file size limit is not what a Windows program meets"
    if isinstance(case.stdin, HungUpTerminal):
        if os.name == "nt" or pty is None or not os.path.exists("/proc/self/syscall"):
            return "there are no pseudo-terminals, or no /proc/PID/syscall, here"
        if options.windows:
            return "a Unix terminal is not what a Windows program meets"
    if case.sink == HUNGUP:
        if os.name == "nt" or pty is None:
            return "there are no pseudo-terminals here"
        if options.windows:
            return "a Unix terminal is not what a Windows program meets"
    return None


def run(case, options):
    """Runs one case and returns (stdout, stderr, status); stdout is None
    when the case sends it anywhere but a pipe or a file it can read back."""
    closed = []
    stdin_file = stdout_file = None
    with tempfile.TemporaryDirectory() as scratch:
        if case.stdin == CLOSED:
            closed.append(0)
            stdin = subprocess.DEVNULL
        elif case.stdin == DIRECTORY:
            stdin = stdin_file = os.open(scratch, os.O_RDONLY)
        elif isinstance(case.stdin, HungUpTerminal):
            return run_hung_up_input(case, options)
        else:
            stdin = subprocess.PIPE
        output_path = os.path.join(scratch, "stdout")
        if case.sink == FULL:
            stdout = stdout_file = os.open(FULL, os.O_WRONLY)
        elif case.sink == CLOSED:
            closed.append(1)
            stdout = subprocess.DEVNULL
        elif case.sink == LIMITED:
            stdout = stdout_file = os.open(output_path, os.O_WRONLY | os.O_CREAT, 0o600)
        elif case.sink == HUNGUP:
            controller, device = open_terminal()
            # Closing this end hangs the terminal up before the program writes.
            os.close(controller)
            stdout = stdout_file = device
        else:
            stdout = subprocess.PIPE

        def prepare_child():
            for descriptor in closed:
                os.close(descriptor)
            if case.sink == LIMITED:
                # Ignored, SIGXFSZ leaves the write to fail with EFBIG, which
                # the program must report; its default would kill it instead.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (case.limit, case.limit))

        try:
            result = subprocess.run(
                command(options, *case.args),
                input=case.stdin if stdin == subprocess.PIPE else None,
                stdin=None if stdin == subprocess.PIPE else stdin,
                stdout=stdout,
                stderr=subprocess.PIPE,
                preexec_fn=prepare_child if closed or case.sink == LIMITED else None,
                timeout=120,
            )
        finally:
            for descriptor in (stdin_file, stdout_file):
                if descriptor is not None:
                    os.close(descriptor)
        if case.sink == LIMITED:
            with open(output_path, "rb") as written:
                output = written.read()
        else:
            output = result.stdout if case.sink == PIPE else None
    return output, result.stderr, result.returncode


def open_terminal():
    try:
        return pty.openpty()
    except OSError as error:
        raise Unavailable(f"no pseudo-terminal could be opened: {error}") from error


def waits_on_stdin(pid):
    """Whether the process is blocked in read(2) on descriptor 0."""
    try:
        with open(f"/proc/{pid}/syscall") as state:
            return state.read().split()[:2] == ["0", "0x0"]
    except OSError:
        return False


def run_hung_up_input(case, options):
    controller, device = open_terminal()
    # Raw, the terminal hands over bytes as they come, not at a line end.
    tty.setraw(device)
    os.write(controller, case.stdin.data)
    process = subprocess.Popen(
        command(options, *case.args), stdin=device, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    os.close(device)
    # Hanging up wakes a read in progress with EIO; a read begun after the
    # hang-up would only see an end of file. So wait for the program to block.
    deadline = time.monotonic() + 60
    while not waits_on_stdin(process.pid) and process.poll() is None:
        if time.monotonic() > deadline:
            process.kill()
            break
        time.sleep(0.01)
    os.close(controller)
    output, errors = process.communicate(timeout=120)
    return output, errors, process.returncode


def check(case, options):
    """Returns the list of differences between what the case expects and
    what the program did."""
    output, errors, status = run(case, options)
    expected = line_ends(case.stdout, options)
    if case.sink == LIMITED:
        expected = expected[: case.limit]  # what fitted before the limit
    problems = []
    if output is not None and output != expected:
        problems.append(f"stdout: expected {expected!r}\n     got {output!r}")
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
    passed = failed = skipped = 0
    for case in cases:
        reason = unavailable(case, options)
        if reason is None:
            try:
                problems = check(case, options)
            except Unavailable as missing:
                reason = str(missing)
        if reason is not None:
            skipped += 1
            print(f"skip {case.name}: {reason}")
        elif problems:
            failed += 1
            print(f"FAIL {case.name}")
            for problem in problems:
                print(f"  {problem}")
        else:
            passed += 1
            print(f"ok   {case.name}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if failed:
        sys.exit(1)
    # Only a run in which nothing could be tried counts as skipped.
    sys.exit(SKIPPED if skipped and not passed else 0)
