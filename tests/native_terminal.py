# SPDX-License-Identifier: MIT
"""The native program on a Linux pseudo-terminal in canonical mode, given
keys as a person types them, and the screen that it leaves, as text.

A fresh pseudo-terminal has Linux's defaults: canonical mode, echo, erase
shown as backspace-space-backspace, ^C shown and turned into SIGINT. The
program is its session's foreground process, as a shell would start it.
"""

import fcntl
import os
import select
import subprocess
import termios
import time

import harness
from driver import wait_until_blocked_reading

TIMEOUT = 20.0


class Unavailable(harness.Unavailable):
    """No pseudo-terminal here; the message says why."""


def _read_syscalls(pid):
    try:
        with open(f"/proc/{pid}/io") as io:
            for line in io:
                if line.startswith("syscr:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def _make_foreground():
    # start_new_session has made the child a session leader; the terminal on
    # its stdin becomes its controlling terminal, so that ^C signals it.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class NativeRun:
    """One run of a program on a fresh pseudo-terminal."""

    def __init__(self, program, echo=True):
        try:
            self.controller, device = os.openpty()
        except OSError as error:
            raise Unavailable(f"no pseudo-terminal can be opened: {error}") from error
        if not echo:
            # The screen then holds only what the program wrote.
            attributes = termios.tcgetattr(device)
            attributes[3] &= ~termios.ECHO
            termios.tcsetattr(device, termios.TCSANOW, attributes)
        self.process = subprocess.Popen(
            [program],
            stdin=device,
            stdout=device,
            stderr=device,
            start_new_session=True,
            preexec_fn=_make_foreground,
            close_fds=True,
        )
        # Kept open to see the terminal's input queue: the program has taken
        # what was typed once it is empty.
        self.device = device
        self.output = b""
        self.settle(0)

    def settle(self, reads_before):
        """Waits until the program has made a read past `reads_before` and
        blocks in the next one, or has ended; then takes what it wrote."""
        deadline = time.monotonic() + TIMEOUT
        while self.process.poll() is None:
            reads = _read_syscalls(self.process.pid)
            if reads_before == 0 or reads is None or reads > reads_before:
                if not wait_until_blocked_reading(self.process, self.device, deadline) and (
                    self.process.poll() is None
                ):
                    self.process.kill()
                    raise AssertionError(f"the native program neither waited nor ended; got {self.output!r}")
                break
            if time.monotonic() > deadline:
                self.process.kill()
                raise AssertionError(f"the native program neither waited nor ended; got {self.output!r}")
            self.drain(0.002)
        self.drain(0.05)

    def drain(self, idle):
        """Reads what the terminal has to show, until `idle` seconds pass
        with nothing new or the program's side is closed."""
        while select.select([self.controller], [], [], idle)[0]:
            try:
                chunk = os.read(self.controller, 65536)
            except OSError:  # the program has ended and closed its side
                return
            if not chunk:
                return
            self.output += chunk

    def type(self, keys):
        """Types keys, as a terminal sends them: Enter is a carriage return."""
        reads = _read_syscalls(self.process.pid) or 0
        os.write(self.controller, keys.replace("\n", "\r").encode("utf-8"))
        if "\x03" in keys:
            self.process.wait(TIMEOUT)
        if any(key in keys for key in "\n\x04\x03"):
            self.settle(reads)
        else:
            self.drain(0.05)  # only the echo

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(TIMEOUT)
        os.close(self.device)
        os.close(self.controller)

    def finish(self):
        """Waits for the end; returns (screen text, status as a shell gives it)."""
        status = self.process.wait(TIMEOUT)
        # With the last descriptor of its side closed, the terminal tells
        # the end of the output at once.
        os.close(self.device)
        self.drain(1.0)
        os.close(self.controller)
        if status < 0:
            status = 128 - status  # killed by a signal, as a shell reports it
        return screen_text(self.output), status


def screen_text(data):
    """What a terminal shows after `data`: lines without trailing blanks,
    with "\\n" line ends. A backspace moves back one column, a carriage
    return to the start of the line; characters overwrite what is there."""
    lines = [[]]
    column = 0
    for character in data.decode("utf-8", "replace"):
        line = lines[-1]
        if character == "\n":
            lines.append([])
            column = 0  # with onlcr, each "\n" arrives as "\r\n" anyway
        elif character == "\r":
            column = 0
        elif character == "\b":
            column = max(0, column - 1)
        else:
            if column < len(line):
                line[column] = character
            else:
                line.append(character)
            column += 1
    return "\n".join("".join(line).rstrip(" \t") for line in lines)


def run(programs, first, steps, echo=True):
    """Runs program `first` (programs maps a name to its executable) on a
    terminal through `steps` (see web_cases.py): typed keys, pasted text
    (typed all at once) and presses of a program's button, which replace
    the run before with a fresh one. Returns the name of the last run's
    program, its screen text and status, and the screen text after the
    start and after each step. With echo off, the screen shows only the
    program's output."""
    name = first
    current = NativeRun(programs[name], echo)
    screens = [screen_text(current.output)]
    for kind, value in steps:
        if kind == "press":
            current.kill()
            name = value
            current = NativeRun(programs[name], echo)
        else:
            current.type(value)
        screens.append(screen_text(current.output))
    text, status = current.finish()
    return name, text, status, screens
