# SPDX-License-Identifier: MIT
"""The running line on the page against gdb: for each case of the table,
the lines of main.cpp that the page's program reports as it runs must be
the lines at which gdb's `next` stops in main, stepping the native program
built with g++ -O0 -g and given the same input.

gdb's trace is made comparable as a person reads it, with nothing taken
from the page's build: a statement written over several lines counts at its
first line (found from the text: a line goes on from the one above when that
one is no directive and ends in neither ';', '{', '}' nor ')'), a line stopped at twice in a row
counts once, and the closing brace of main, where gdb stops after the return,
may or may not come last. As each line is told, the page must have had all
that the native program has written when gdb stops there (its buffers
flushed by gdb). While the program waits for input, the page's last mark,
and window.vetores.lastLine, must be the line that reads; once it has ended,
the last line that ran. Some cases pause the run at every line, through the
promise that an observer's line(n) may return, and let it go on from the
test: the marks and the output must be the same.

It runs in any of the three engines (browser.py); it skips, saying why,
where g++ or gdb is missing.
"""

import dataclasses
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import browser
import harness
from web_cases import CTRL_C, CTRL_D

# The statement that reads, in each program that reads.
READING = {"quadstat": "entrada = askValue(input, controle + 1);"}

TRACE_PREFIX = "vetores-trace:"

# Steps gdb's `next` through main, printing each line it stops at as soon as
# it stops there, with the length of the output by then, and the inferior's
# process id first, so that the driver can interrupt it in mid-run. SIGINT goes to the program, as Ctrl-C on its
# terminal would send it, and ends it; gdb does not stop for it.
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


@dataclasses.dataclass
class Case:
    name: str
    program: str
    steps: list  # keys typed, a step at a time (see browser.py)
    # Whether the run pauses at every line, until the test lets it go on.
    paused: bool = False


def keys(*steps):
    return list(steps)


CASES = [
    # The plain path: four reads, the listing and the results, each line
    # marked in the order it ran, and a for's line at each test.
    Case("values", "quadstat", keys("1\n", "2\n", "3\n", "4\n")),
    # A refused value: the mark stays on the reading line while it is asked
    # again, and no line of main runs in between.
    Case("refused", "quadstat", keys("dois\n", "1\n", "2\n", "3\n", "4\n")),
    # Two values on one line: the second read waits for nothing, and both
    # rounds of the loop are marked.
    Case("two-on-a-line", "quadstat", keys("1 2\n", "3\n", "4\n")),
    # The input ends before the third value: the run ends on the reading
    # line, the last line of main that ran.
    Case("early-end", "quadstat", keys("1\n", "2\n", CTRL_D)),
    # Ctrl-C in mid-line at the second read: the same, with status 130.
    Case("ctrl-c", "quadstat", keys("1\n", "23", CTRL_C)),
    # No input at all: every statement of main, with a multi-line one at
    # its first line, and no mark on a declaration that makes no code.
    Case("initlist", "initlist", []),
    Case("clearlist", "clearlist", []),
    # Paused at every line: a pause loses no line and tells none twice, and
    # what a line printed has reached the page before the next one is told,
    # though the program's own buffer would hold it until its next read.
    Case("values-paused", "quadstat", keys("1\n", "2 3\n", "4\n"), paused=True),
    Case("early-end-paused", "quadstat", keys("5\n", "seis\n", CTRL_D), paused=True),
    Case("clearlist-paused", "clearlist", [], paused=True),
]

# Records each run's marks, and the output it had by each, as a run
# observer with line(n); with marksTest.pausing on, it pauses the run at
# each line until marksTest.resume() is called.
RECORDER = """
window.marksTest = { runs: [], pausing: false, paused: null, resume: null };
vetores.addRunObserver({
    begin(program) { marksTest.runs.push({ program, lines: [], outputs: [], output: "" }); },
    output(stream, text) { marksTest.runs.at(-1).output += text; },
    end() {},
    line(number) {
        const run = marksTest.runs.at(-1);
        run.lines.push(number);
        run.outputs.push(run.output);
        if (!marksTest.pausing)
            return undefined;
        return new Promise((resolve) => {
            marksTest.paused = number;
            marksTest.resume = () => {
                marksTest.paused = null;
                resolve();
            };
        });
    },
});
"""

GDB_TIMEOUT = 60  # seconds for one trace
PAUSE_LOOK = 0.05  # seconds a paused run is watched, the first time at each line


def build_natives(sources, folder):
    """Each program built for gdb, as a learner's debugger builds it."""
    compiler = shutil.which("g++")
    if compiler is None:
        raise harness.Unavailable("g++ is missing (apt-get install g++), and gdb's trace needs the native build")
    natives = {}
    for program in harness.PROGRAMS:
        output = folder / program
        subprocess.run([compiler, "-std=c++20", "-O0", "-g", "-o", output, sources / program / "main.cpp"],
                       check=True)
        natives[program] = output
    return natives


@dataclasses.dataclass
class Stop:
    line: int
    output: str  # stdout and stderr, as written by then


def gdb_trace(gdb, native, steps, folder, reading_line):
    """The Stops of gdb's `next` in main, the program given the keys
    of `steps` as a terminal would hand them over: each line at its Enter,
    the end of the input at a Ctrl-D on an empty line, and at Ctrl-C a
    SIGINT once the program has come back to its reading line for the read
    after the lines given (each of which, in this table, holds one value)."""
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
            if code.startswith("#") or code[-1:] in (";", "{", "}", ")", ""):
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


def run_page(page, case, reading_line):
    """Runs a case on the page; returns its marks, the output it had by
    each, and the problems seen at each wait, each pause and the end."""
    problems = []

    def check_waiting(after):
        if page.state() != "waiting":
            return
        marks = page.script("return marksTest.runs.at(-1).lines;")
        last = page.script("return vetores.lastLine;")
        if not marks or marks[-1] != reading_line or last != reading_line:
            problems.append(f"waiting after {after}: last mark {marks[-1:]}, lastLine {last}, "
                            f"not the reading line {reading_line}")

    page.script("marksTest.pausing = arguments[0];", case.paused)
    if case.paused:
        run_paused(page, case, problems, check_waiting)
    else:
        page.press(case.program)
        check_waiting("the start")
        for step in case.steps:
            page.type(step)
            if browser.hands_over(step):
                check_waiting(repr(step))
    page.wait_ended()
    page.script("marksTest.pausing = false;")
    run = page.script("return marksTest.runs.at(-1);")
    last = page.script("return vetores.lastLine;")
    if not run["lines"] or last != run["lines"][-1]:
        problems.append(f"ended: lastLine {last}, last mark {run['lines'][-1:]}")
    return run["lines"], run["outputs"], problems


def run_paused(page, case, problems, check_waiting):
    """Lets the run go on one line at a time, typing the next step where it
    waits for input."""
    page.before_run()
    page.click(f"button[data-program='{case.program}']")
    steps = list(case.steps)
    held = set()
    while True:
        page.wait_for("marksTest.paused !== null || ['waiting', 'ended'].includes(document.body.dataset.state)",
                      "a pause, a wait or the end")
        paused = page.script("return marksTest.paused;")
        if paused is not None:
            # Held there: the run neither goes on nor counts as waiting; it
            # shows as paused, as line by line holds it.
            if paused not in held:
                held.add(paused)
                time.sleep(PAUSE_LOOK)
                state, last = page.script("return [document.body.dataset.state, vetores.lastLine];")
                if state != "paused" or last != paused or page.script("return marksTest.paused;") != paused:
                    problems.append(f"paused at line {paused}: state {state}, lastLine {last}")
            page.script("marksTest.resume();")
            continue
        if page.state() == "ended":
            return
        check_waiting("a pause")
        if not steps:
            raise AssertionError("the run waits for input after the last step")
        step = steps.pop(0)
        page.type(step, wait=False)


def compare(source, marks, outputs, trace):
    """Problems with the page's marks, and the output it had by each,
    against gdb's readable trace."""
    stops = readable(source, trace)
    expected = [stop.line for stop in stops]
    if source.lines[expected[-1] - 1].strip() == "}" and marks == expected[:-1]:
        expected.pop()
    if marks != expected:
        for index, (mark, line) in enumerate(zip(marks, expected)):
            if mark != line:
                return [f"mark {index} is line {mark}, gdb's is line {line}",
                        f"page: {marks[max(0, index - 3):index + 4]}",
                        f"gdb:  {expected[max(0, index - 3):index + 4]}"]
        return [f"the page marked {len(marks)} lines, gdb stopped at {len(expected)}",
                f"page ends {marks[-5:]}", f"gdb ends  {expected[-5:]}"]
    for index, (output, stop) in enumerate(zip(outputs, stops)):
        if output != stop.output:
            return [f"at mark {index}, line {stop.line}, the page had the output {output[-60:]!r}",
                    f"     the native program had written {stop.output[-60:]!r}"]
    return []


def cases(options, tally):
    gdb = shutil.which("gdb")
    if gdb is None:
        raise harness.Unavailable("gdb is missing (apt-get install gdb): it is the oracle of the page's marks")
    sources = Path(options.sources)
    programs = {program: Source(sources / program / "main.cpp") for program in harness.PROGRAMS}
    with tempfile.TemporaryDirectory(prefix="vetores-marks-") as scratch:
        folder = Path(scratch)
        natives = build_natives(sources, folder)
        with browser.Browser() as page:
            page.open(options.page)
            page.install(RECORDER)
            for case in CASES:
                if options.only and case.name != options.only:
                    continue
                source = programs[case.program]
                reading_line = source.line_of(READING[case.program]) if case.program in READING else None
                try:
                    trace = gdb_trace(gdb, natives[case.program], case.steps, folder, reading_line)
                    marks, outputs, problems = run_page(page, case, reading_line)
                    problems += compare(source, marks, outputs, trace)
                except AssertionError as error:
                    problems = [str(error)]
                tally.report(case.name, problems)
            tally.report("console", page.console_errors())


def arguments(parser):
    parser.add_argument("--sources", required=True, help="the project's sources, with each program's main.cpp")


if __name__ == "__main__":
    harness.browser_test(__doc__, cases, only=True, extra=arguments)
