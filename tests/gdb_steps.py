# SPDX-License-Identifier: MIT
"""gdb as the oracle of the running line: the lines at which gdb's `next`
stops in main, stepping a native program built with g++ -O0 -g and given
some input, with what the program had written by each; and that trace read
as a person reads it, with nothing taken from the page's build: a statement
written over several lines counts at its first line (found from the text: a
line goes on from the one above when that one is no directive and ends in
neither ';', '{', '}', ')', ':' (a label), "else" nor "do"), a line stopped
at twice in a row counts once, and the closing brace of main, where gdb
stops after the return, may or may not come last."""

import dataclasses
import os
import re
import shutil
import signal
import subprocess
import threading

import harness
from web_cases import CTRL_C, CTRL_D

TRACE_PREFIX = "vetores-trace:"

# Steps gdb's `next` through main, printing each line it stops at as soon as
# it stops there, with the length of the output by then, and the inferior's
# process id first, so that the driver can interrupt it in mid-run. SIGINT
# goes to the program, as Ctrl-C on its terminal would send it, and ends
# it; gdb does not stop for it.
GDB_SCRIPT = f"""
import os
import gdb

def say(text):
    print("{TRACE_PREFIX} " + text, flush=True)

for setting in ("pagination off", "confirm off", "debuginfod enabled off", "startup-with-shell on"):
    try:
        gdb.execute("set " + setting)
    except gdb.error:
        pass
gdb.execute("handle SIGINT nostop noprint pass")
gdb.execute("break main")
gdb.execute("run < {{0}} > {{1}} 2>&1".format(os.environ["VETORES_STDIN"], os.environ["VETORES_OUTPUT"]))
say("pid %d" % gdb.selected_inferior().pid)
while gdb.selected_inferior().pid:
    try:
        frame = gdb.selected_frame()
    except gdb.error:
        break
    if frame.name() != "main":
        break
    # What the program has written by now, its buffers flushed as the
    # page's are before each line is told.
    gdb.execute("call (int) fflush(0)", to_string=True)
    say("line %d %d" % (frame.find_sal().line, os.path.getsize(os.environ["VETORES_OUTPUT"])))
    try:
        gdb.execute("next", to_string=True)
    except gdb.error:
        break
say("end")
"""

GDB_TIMEOUT = 60  # seconds for one trace


def find_tools():
    """Returns (gdb, g++), or raises Unavailable."""
    gdb = shutil.which("gdb")
    if gdb is None:
        raise harness.Unavailable("gdb is missing (apt-get install gdb): it is the oracle of the running line")
    compiler = shutil.which("g++")
    if compiler is None:
        raise harness.Unavailable("g++ is missing (apt-get install g++), and gdb's trace needs the native build")
    return gdb, compiler


def build(compiler, source, output):
    """A program built for gdb, as a learner's debugger builds it."""
    subprocess.run([compiler, "-std=c++20", "-O0", "-g", "-o", output, source], check=True)
    return output


@dataclasses.dataclass
class Stop:
    line: int
    output: str  # stdout and stderr, as written by then


def trace(gdb, native, steps, folder, reading_line=None):
    """The Stops of gdb's `next` in main, the program given the keys
    of `steps` as a terminal would hand them over: each line at its Enter,
    the end of the input at a Ctrl-D on an empty line, and at Ctrl-C a
    SIGINT once the program has come back to its reading line for the read
    after the lines given (each of which must hold one value)."""
    script = folder / "trace.py"
    script.write_text(GDB_SCRIPT)
    fifo = folder / "stdin"
    if fifo.exists():
        fifo.unlink()
    os.mkfifo(fifo)
    environment = dict(os.environ, VETORES_STDIN=str(fifo), VETORES_OUTPUT=str(folder / "output"))
    process = subprocess.Popen(
        [gdb, "-q", "-batch", "-nx", "-x", str(script), str(native)],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
    timer = threading.Timer(GDB_TIMEOUT, process.kill)
    timer.start()
    lines = []
    lengths = []
    transcript = []
    pid = None

    def follow(until):
        """Reads gdb's trace until `until()` holds or the trace ends."""
        nonlocal pid
        while not until():
            text = process.stdout.readline()
            if text == "":
                return
            transcript.append(text)
            if not text.startswith(TRACE_PREFIX):
                continue
            word, _, value = text[len(TRACE_PREFIX):].strip().partition(" ")
            if word == "pid":
                pid = int(value)
            elif word == "line":
                line, length = value.split()
                lines.append(int(line))
                lengths.append(int(length))

    try:
        # Opened for reading too, so as not to wait for the program to open
        # it, which a gdb that cannot start programs never does; and kept
        # open until the program has it (it stops in main), as a pipe with
        # no one at either end drops what it holds.
        with os.fdopen(os.open(fifo, os.O_RDWR), "w") as stdin:
            follow(lambda: pid is not None)
            given = 0
            for step in steps:
                if step == CTRL_C:
                    follow(lambda: lines.count(reading_line) > given)
                    if pid is not None:
                        os.kill(pid, signal.SIGINT)
                    break
                if step == CTRL_D:
                    break
                if step.endswith("\n"):
                    stdin.write(step)
                    stdin.flush()
                    given += 1
        follow(lambda: False)
        process.wait()
    finally:
        timer.cancel()
        if process.poll() is None:
            process.kill()
            process.wait()
    if pid is None and any("ptrace" in text for text in transcript):
        # A container without the right to trace its processes.
        raise harness.Unavailable("gdb cannot start a program here: " + "".join(transcript[-3:]).strip())
    if process.returncode != 0 or not lines:
        raise AssertionError("gdb gave no trace:\n" + "".join(transcript[-20:]))
    output = (folder / "output").read_bytes()
    return [Stop(line, output[:length].decode("utf-8")) for line, length in zip(lines, lengths)]


class Source:
    """A program's main.cpp, read as a person reads it."""

    def __init__(self, path):
        self.lines = path.read_text(encoding="utf-8").split("\n")

    def code(self, number):
        text = self.lines[number - 1]
        return text.split("//")[0].strip()

    def statement_start(self, number):
        while number > 1:
            above = number - 1
            while above > 1 and self.code(above) == "":
                above -= 1
            code = self.code(above)
            if code.startswith("#") or code[-1:] in (";", "{", "}", ")", ":", "") or re.search(r"\b(else|do)$", code):
                return number
            number = above
        return number

    def line_of(self, text):
        found = [n for n, line in enumerate(self.lines, 1) if line.strip() == text]
        if len(found) != 1:
            raise AssertionError(f"{text!r} is on {len(found)} lines of the program")
        return found[0]


def readable(source, trace):
    """gdb's trace as the page's marks should be: at the first line of each
    statement, a line twice in a row once, with the output by the first
    time gdb stopped there."""
    stops = []
    for stop in trace:
        start = source.statement_start(stop.line)
        if not stops or stops[-1].line != start:
            stops.append(Stop(start, stop.output))
    return stops


def compare(source, marks, outputs, stops):
    """Problems with marks, and the output had by each (unless outputs is
    None), against gdb's trace, `stops`."""
    stops = readable(source, stops)
    expected = [stop.line for stop in stops]
    if source.lines[expected[-1] - 1].strip() == "}" and marks == expected[:-1]:
        expected.pop()
    if marks != expected:
        for index, (mark, line) in enumerate(zip(marks, expected)):
            if mark != line:
                return [f"mark {index} is line {mark}, gdb's is line {line}",
                        f"marks: {marks[max(0, index - 3):index + 4]}",
                        f"gdb:   {expected[max(0, index - 3):index + 4]}"]
        return [f"marked {len(marks)} lines, gdb stopped at {len(expected)}",
                f"page ends {marks[-5:]}", f"gdb ends  {expected[-5:]}"]
    for index, (output, stop) in enumerate(zip(outputs or [], stops)):
        if output != stop.output:
            return [f"at mark {index}, line {stop.line}, the output was {output[-60:]!r}",
                    f"     the native program had written {stop.output[-60:]!r}"]
    return []
