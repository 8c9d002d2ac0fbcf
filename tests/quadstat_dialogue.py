# SPDX-License-Identifier: MIT
"""Interactive runs of quadstat, answered one prompt at a time.

--pipes: stdin and stdout are pipes, and each answer is written only after
its prompt has arrived, as a client program would. A prompt kept in the
program's buffer while it waits makes this run hang, and fail.

--terminal: stdin and stdout are a pseudo-terminal. After two answers, one
Ctrl-D at the start of a line must end the input: the run ends with status 1
and the end-of-input message.
"""

import os
import select
import subprocess
import sys
import time

from driver import argument_parser, command, line_ends
from harness import SKIPPED

try:
    import pty
except ImportError:  # no pseudo-terminals on this system; --pipes still runs
    pty = None

PROMPT = b"Digite o valor e tecle 'Enter'"
TIMEOUT = 20.0
class Transcript:
    """What a descriptor has delivered so far, read as it arrives."""

    def __init__(self, descriptor):
        self.descriptor = descriptor
        self.data = b""

    def wait_for(self, text, count):
        """Reads until `text` has appeared `count` times, or fails."""
        deadline = time.monotonic() + TIMEOUT
        while self.data.count(text) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.descriptor], [], [], left)[0]:
                sys.exit(f"FAIL: no {text!r} (#{count}) within {TIMEOUT} s; got {self.data!r}")
            chunk = self.read()
            if not chunk:
                sys.exit(f"FAIL: output ended before {text!r} (#{count}); got {self.data!r}")
            self.data += chunk

    def read(self):
        try:
            return os.read(self.descriptor, 65536)
        except OSError:  # a pseudo-terminal whose other side has closed
            return b""

    def read_to_end(self):
        while chunk := self.read():
            self.data += chunk


def check(label, expected, actual):
    if expected != actual:
        sys.exit(f"FAIL: {label}: expected {expected!r}\n      got {actual!r}")


def pipes(options):
    process = subprocess.Popen(
        command(options), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    stdout = Transcript(process.stdout.fileno())
    # A rejected answer is asked again, so the prompts come one more time.
    for number, answer in enumerate([b"1", b"dois", b"2", b"3", b"4"], start=1):
        stdout.wait_for(PROMPT, number)
        process.stdin.write(answer + b"\n")
        process.stdin.flush()
    process.stdin.close()
    stdout.read_to_end()
    errors = process.stderr.read()
    status = process.wait(TIMEOUT)
    prompt = PROMPT.decode() + "\n"
    check(
        "stdout",
        line_ends(
            f"{prompt}Voce teclou: 1\n{prompt}{prompt}Voce teclou: 2\n{prompt}Voce teclou: 3\n"
            f"{prompt}Voce teclou: 4\n\nVetor valores[0]=1\nVetor valores[1]=2\n"
            "Vetor valores[2]=3\nVetor valores[3]=4\n\n=== A soma dos valores eh = 10 ===\n"
            "=== A media eh = 2.500\n=== A variancia do vetor eh = 1.250 ===\n",
            options,
        ),
        stdout.data,
    )
    check(
        "stderr",
        line_ends('quadstat: valor invalido: "dois" (digite um numero inteiro)\n', options),
        errors,
    )
    check("status", 0, status)


def terminal(options):
    if pty is None:
        print("skipped: this system has no pseudo-terminals")
        sys.exit(SKIPPED)
    try:
        controller, device = pty.openpty()
    except OSError as error:
        # A chroot or container without /dev/pts has no pseudo-terminals.
        print(f"skipped: no pseudo-terminal can be opened: {error}")
        sys.exit(SKIPPED)
    process = subprocess.Popen(
        command(options), stdin=device, stdout=device, stderr=subprocess.PIPE, close_fds=True
    )
    os.close(device)
    screen = Transcript(controller)
    screen.wait_for(PROMPT, 1)
    os.write(controller, b"5\n")
    screen.wait_for(PROMPT, 2)
    os.write(controller, b"6\n")
    screen.wait_for(PROMPT, 3)
    os.write(controller, b"\x04")  # one Ctrl-D, at the start of a line
    try:
        status = process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        sys.exit("FAIL: one Ctrl-D did not end the input")
    screen.read_to_end()
    os.close(controller)
    errors = process.stderr.read()
    for echo in (b"Voce teclou: 5", b"Voce teclou: 6"):
        if echo not in screen.data:
            sys.exit(f"FAIL: {echo!r} not on the terminal: {screen.data!r}")
    if b"Vetor" in screen.data:
        sys.exit(f"FAIL: a listing was written after the input ended: {screen.data!r}")
    check("stderr", b"quadstat: a entrada terminou antes do valor 3 de 4\n", errors)
    check("status", 1, status)


def main():
    parser = argument_parser(__doc__)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--pipes", action="store_true")
    mode.add_argument("--terminal", action="store_true")
    options = parser.parse_args()
    if options.terminal and options.windows:
        print("skipped: a Windows program cannot be given a POSIX pseudo-terminal")
        sys.exit(SKIPPED)
    (pipes if options.pipes else terminal)(options)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
