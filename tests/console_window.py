# SPDX-License-Identifier: MIT
"""Runs a program alone on a console of its own, as a double click starts it
on Windows, then from a shell that shares the console, and then alone on a
console again but with files for its input or its output.

Alone on its console, with its input and output on that console, a Windows
build must end with the line "Tecle 'Enter' para fechar a janela", after
everything else it writes, and wait for Enter before it exits, with its own
exit status. Started from cmd, with its input or its output in a file, or
built for any other system, it must exit without waiting: whoever started it
then waits for it to end, with nobody at the window.

Under Wine, a program started in a terminal is alone on the console that
Wine makes for the terminal, so a pseudo-terminal stands in for the window.
With --launcher, a helper built for Windows also starts the program on a new
console, the way Windows does: once with its standard handles on files, as a
script run by pythonw that captures its output does, and once as a double
click does, reading that console's screen and typing on its keyboard.
Where Xvfb and xdotool are installed, a Windows build also runs in a real
console window, wineconsole's, and is answered with key presses there. That
console cannot be read, but the exit tells enough: a program that reads
input is given Ctrl-Z and Enter, the end of the input on a console, and must
then still wait, and exit with status 1 only at the next Enter.
"""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

from driver import argument_parser, command
from harness import SKIPPED

try:
    import pty
    import tty
except ImportError:  # no pseudo-terminals on this system
    pty = None


PAUSE = b"Tecle 'Enter' para fechar a janela"
TIMEOUT = 60.0  # a Wine start can take seconds on a busy machine
QUIET = 1.0  # how long a waiting program must stay alive
ENDS = 10.0  # how long a program that must not wait may take to exit
# What Wine's terminal console adds to the text: cursor moves and erasures;
# it writes a space as "erase to the end of the line, one column on".
SPACE = re.compile(rb"\x1b\[K\x1b\[1C")
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class NothingShown(Exception):
    """The console closed before anything at all was on show."""


class Console:
    """The program on a pseudo-terminal: its only console."""

    def __init__(self, words, stdin=None, stdout=None):
        """`stdin` and `stdout`, if given, are open files that take the place
        of the terminal for the program's input or output."""
        controller, device = pty.openpty()
        # Raw, as Wine's terminal console sets it anyway: Enter is one CR,
        # and nothing is echoed or translated before the program sees it.
        tty.setraw(device)
        self.process = subprocess.Popen(
            words,
            stdin=stdin or device,
            stdout=stdout or device,
            stderr=device,
            close_fds=True,
        )
        os.close(device)
        self.controller = controller
        self.data = b""

    def text(self):
        return ESCAPE.sub(b"", SPACE.sub(b" ", self.data)).replace(b"\r", b"")

    def read(self, seconds):
        """Reads what arrives within `seconds`; False once the terminal has
        closed."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([self.controller], [], [], left)[0]:
                return True
            try:
                chunk = os.read(self.controller, 65536)
            except OSError:  # the other side has closed
                return False
            if not chunk:
                return False
            self.data += chunk
        return True

    def wait_for(self, text):
        deadline = time.monotonic() + TIMEOUT
        alive = True
        while text not in self.text():
            if not alive and not self.text().strip():
                self.close()
                raise NothingShown(f"the console closed before anything was shown (status {self.process.poll()})")
            if not alive or time.monotonic() > deadline:
                self.fail(f"no {text!r} within {TIMEOUT} s")
            alive = self.read(0.2)

    def type(self, keys):
        os.write(self.controller, keys)

    def status(self, seconds):
        """The exit status, once the program has ended within `seconds`, or
        None while it still runs."""
        deadline = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < deadline:
            self.read(0.1)
        return self.process.poll()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.controller)

    def fail(self, problem):
        self.close()
        sys.exit(f"FAIL: {problem}; the console showed {self.text()!r}")


def windows_path(path):
    """The path as Wine's default drive Z: (the Unix root) names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_file(path):
    with open(path, "rb") as data:
        return data.read()


def answer_file(options, folder):
    """A file that holds the answer, if any, as a line."""
    path = os.path.join(folder, "entrada.txt")
    with open(path, "wb") as answer:
        answer.write(options.answer.encode() + b"\n" if options.answer else b"")
    return path


def run(options, words, pauses):
    console = Console(words)
    if options.answer:
        console.wait_for(b"Digite o valor")
        console.type(options.answer.encode() + b"\r")
    last = options.last_line.encode()
    console.wait_for(last)
    if pauses:
        console.wait_for(PAUSE)
        after = console.text().split(last, 1)[1]
        if after.strip() != PAUSE:
            console.fail(f"{PAUSE!r} is not the one line after {last!r}")
        if console.status(QUIET) is not None:
            console.fail("the program did not wait for Enter")
        console.type(b"\r")
    status = console.status(TIMEOUT if pauses else ENDS)
    if status is None:
        console.fail("the program did not exit")
    if not pauses and PAUSE in console.text():
        console.fail(f"{PAUSE!r} was written")
    if status != 0:
        console.fail(f"exit status {status}")
    console.close()


def redirected_run(options, redirect):
    """Runs the program alone on the terminal's console, but with its input
    (`redirect` "stdin") or its output ("stdout") in a file: it must exit by
    itself, without the pause."""
    with tempfile.TemporaryDirectory() as folder:
        output_path = os.path.join(folder, "saida.txt")
        with open(answer_file(options, folder), "rb") as stdin, open(output_path, "wb") as stdout:
            console = Console(
                command(options),
                stdin=stdin if redirect == "stdin" else None,
                stdout=stdout if redirect == "stdout" else None,
            )
        last = options.last_line.encode()
        if redirect == "stdin":
            console.wait_for(last)
        else:
            if options.answer:
                console.type(options.answer.encode() + b"\r")
            deadline = time.monotonic() + TIMEOUT
            while last not in read_file(output_path) and time.monotonic() < deadline:
                console.read(0.1)
        status = console.status(ENDS)
        output = read_file(output_path)
        what = f"with its {redirect} in a file"
        if status is None:
            console.fail(f"{what}, the program did not exit")
        if PAUSE in console.text() + output:
            console.fail(f"{what}, {PAUSE!r} was written")
        if status != 0:
            console.fail(f"{what}, exit status {status}")
        if redirect == "stdout" and last not in output:
            console.fail(f"{what}, the file holds {output!r}")
        console.close()


def launch(options, *words):
    """Runs the launcher and returns its report, one finding a line."""
    result = subprocess.run(
        [*options.emulator, options.launcher, *words],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=4 * TIMEOUT,
    )
    report = result.stdout.decode(errors="replace").replace("\r", "").splitlines()
    if result.returncode != 0:
        sys.exit(f"FAIL: the launcher failed, status {result.returncode}: {report}")
    return report


def new_console_runs(options):
    """Starts the program on a new console through the launcher: with its
    handles on files it must end by itself, its output in the file; as a
    double click starts it, it must wait, and end at Enter."""
    program = windows_path(options.program)
    with tempfile.TemporaryDirectory() as folder:
        output_path, errors_path = (os.path.join(folder, name) for name in ("saida", "erros"))
        files = [windows_path(path) for path in (answer_file(options, folder), output_path)]
        report = launch(options, "redirected", program, *files, windows_path(errors_path))
        written = read_file(output_path).replace(b"\r", b"").decode(errors="replace")
    if report != ["status 0"]:
        sys.exit(f"FAIL: on a new console with files, the launcher reported {report}")
    if not written.endswith(options.last_line + "\n"):
        sys.exit(f"FAIL: on a new console with files, the output file holds {written!r}")

    answer = [options.answer] if options.answer else []
    report = launch(options, "double-click", program, *answer)
    screen = [line[len("screen ") :] for line in report if line.startswith("screen ")]
    findings = [line for line in report if not line.startswith("screen ")]
    if screen[-2:] != [options.last_line, PAUSE.decode()]:
        sys.exit(f"FAIL: as a double click, the console shows {screen}")
    if findings != ["waiting", "status 0"]:
        sys.exit(f"FAIL: as a double click, the launcher reported {findings}")


def window_run(options):
    """Runs the program in wineconsole's window on a virtual display; returns
    why it could not, or None once the run has passed."""
    emulator = options.emulator[0] if options.emulator else ""
    wine_tools = os.path.dirname(emulator) or None
    wineconsole = shutil.which("wineconsole", path=wine_tools)
    wineserver = shutil.which("wineserver", path=wine_tools) or shutil.which("wineserver")
    for tool, found in (
        ("wineconsole", wineconsole),
        ("wineserver", wineserver),
        ("Xvfb", shutil.which("Xvfb")),
        ("xdotool", shutil.which("xdotool")),
    ):
        if not found:
            return f"no {tool}"
    reader, writer = os.pipe()
    display = subprocess.Popen(
        ["Xvfb", "-displayfd", str(writer), "-nolisten", "tcp", "-screen", "0", "640x480x24"],
        pass_fds=[writer],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(writer)
    program = None
    try:
        with os.fdopen(reader) as numbers:
            number = numbers.readline().strip()  # once the server listens
        if not number:
            return "Xvfb did not start"
        # A prefix of its own: Wine's desktop process, once started without
        # a display, as the other tests start it, makes no window.
        environment = {
            **os.environ,
            "DISPLAY": f":{number}",
            "WINEPREFIX": os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")) + "-window",
        }
        program = subprocess.Popen(
            [wineconsole, os.path.abspath(options.program)],
            env=environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )

        def keys(*names):
            subprocess.run(
                ["xdotool", "search", "--sync", "--name", os.path.basename(options.program)]
                + ["key", "--window", "%1", *names],
                env=environment,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                timeout=TIMEOUT,
            )

        expected = 0
        if options.answer:
            keys("ctrl+z", "Return")
            expected = 1
        time.sleep(2 * QUIET)
        if program.poll() is not None:
            sys.exit(f"FAIL: in a window, exit status {program.poll()} before any Enter")
        # Keys that come before the program is waiting are dropped, on
        # purpose: Enter is pressed until it exits.
        deadline = time.monotonic() + TIMEOUT
        while program.poll() is None and time.monotonic() < deadline:
            keys("Return")
            try:
                program.wait(2 * QUIET)
            except subprocess.TimeoutExpired:
                pass
        if program.poll() != expected:
            sys.exit(f"FAIL: in a window, exit status {program.poll()}, expected {expected}")
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        if program is not None:
            # The desktop must not outlive its display.
            for flag in ("-k", "-w"):
                subprocess.run([wineserver, flag], env=environment, stdin=subprocess.DEVNULL)
        display.terminate()
        display.wait()
    return None


def on_terminal(options, check, *args, **keywords):
    """Runs one of the checks on the terminal. Now and then Wine closes the
    terminal's console before the program has started, with nothing shown;
    a program of ours always writes something first. Under Wine such a run
    gets one more try, and says so; a second one fails."""
    tries = 2 if options.windows else 1
    for attempt in range(1, tries + 1):
        try:
            check(*args, **keywords)
            return
        except NothingShown as error:
            if attempt == tries:
                sys.exit(f"FAIL: {error}")
            print(f"note: {error}; under Wine, once more")


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--answer", help="what to type at the first prompt")
    parser.add_argument("--last-line", required=True, help="the last line of the program's own")
    parser.add_argument("--launcher", help="the helper that starts a program on a new console")
    options = parser.parse_args()
    if pty is None:
        print("skipped: this system has no pseudo-terminals")
        sys.exit(SKIPPED)
    try:
        for descriptor in pty.openpty():
            os.close(descriptor)
    except OSError as error:
        # A chroot or container without /dev/pts has none to give.
        print(f"skipped: no pseudo-terminal can be opened: {error}")
        sys.exit(SKIPPED)
    # Alone on its console.
    on_terminal(options, run, options, command(options), pauses=options.windows)
    # Alone, but its input or its output is a file: nobody is at the window.
    on_terminal(options, redirected_run, options, "stdin")
    on_terminal(options, redirected_run, options, "stdout")
    passed = 3
    skipped = []
    if options.windows:
        # cmd shares the console: no pause.
        shell = [*options.emulator, "cmd", "/c", windows_path(options.program)]
        on_terminal(options, run, options, shell, pauses=False)
        passed += 1
        if options.launcher:
            new_console_runs(options)
            passed += 1
        else:
            skipped.append("the runs on a new console: no --launcher was given")
        missing = window_run(options)
        if missing:
            skipped.append(f"the check in a real console window: {missing}")
        else:
            passed += 1
    if skipped:
        # The rest passed, but the check is not whole: say so, as a skip.
        print(f"{passed} passed, 0 failed, {len(skipped)} skipped")
        for reason in skipped:
            print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    print(f"{passed} passed, 0 failed")

if __name__ == "__main__":
    main()
