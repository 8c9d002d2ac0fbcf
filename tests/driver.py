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

from harness import SKIPPED

try:
    import resource
except ImportError:  # not on Windows
    resource = None
try:
    import fcntl
    import pty
    import termios
    import tty
except ImportError:  # not on Windows
    fcntl = pty = termios = tty = None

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
        if os.name == "nt" or pty is None:
            return "there are no pseudo-terminals here"
        if sleep_record(os.getpid()) is None:
            return "/proc/PID/task/PID/status does not tell here when a process sleeps"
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


def input_queued(terminal):
    """How many bytes wait in the terminal's input queue, unread."""
    count = fcntl.ioctl(terminal, termios.FIONREAD, b"\0" * 4)
    return int.from_bytes(count, sys.byteorder)


def sleep_record(pid):
    """The state of the process's first thread and its count of voluntary
    context switches, or None once it has gone. Under an emulator (qemu-user,
    valgrind) that thread runs the program's code and makes its system calls;
    any helper threads of the emulator are left out."""
    try:
        with open(f"/proc/{pid}/task/{pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
        return fields["State"].split()[0], int(fields["voluntary_ctxt_switches"])
    except (OSError, KeyError, ValueError, IndexError):
        return None


# How long a process must lie asleep, without once waking, before it counts
# as blocked for good.
SETTLE_SECONDS = 0.2


def wait_until_blocked_reading(process, terminal, deadline):
    """Returns once the program has read every byte queued on the terminal
    and has lain asleep since, without waking: blocked in its next read.
    Nothing here depends on the machine's system call numbers, so the same
    wait holds natively, under qemu-user, valgrind or a foreign loader."""
    settled_since = record = None
    while process.poll() is None and time.monotonic() < deadline:
        now = time.monotonic()
        current = sleep_record(process.pid) if input_queued(terminal) == 0 else None
        if current is None or current[0] != "S" or current != record:
            settled_since, record = now, current
        elif now - settled_since >= SETTLE_SECONDS:
            return True
        time.sleep(0.01)
    return False


def run_hung_up_input(case, options):
    controller, device = open_terminal()
    try:
        input_queued(device)
    except OSError as error:
        os.close(controller)
        os.close(device)
        raise Unavailable(f"a terminal's input queue cannot be measured here: {error}") from error
    # Raw, the terminal hands over bytes as they come, not at a line end.
    tty.setraw(device)
    os.write(controller, case.stdin.data)
    deadline = time.monotonic() + 60
    # What the controller writes reaches the input queue a moment later;
    # only once it is there can an empty queue mean that the program read it.
    while input_queued(device) < len(case.stdin.data) and time.monotonic() < deadline:
        time.sleep(0.001)
    process = subprocess.Popen(
        command(options, *case.args), stdin=device, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    # Hanging up wakes a read in progress with EIO; a read begun after the
    # hang-up would only see an end of file. So wait for the program to block.
    if not wait_until_blocked_reading(process, device, deadline):
        process.kill()
    os.close(controller)
    os.close(device)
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
