# SPDX-License-Identifier: MIT
"""The running line on the page against gdb: for each case of the table,
the lines of main.cpp that the page's program reports as it runs must be
the lines at which gdb's `next` stops in main, stepping the native program
built with g++ -O0 -g and given the same input, as gdb_steps.py reads them.
As each line is told, the page must have had all that the native program
had written when gdb stopped there (its buffers flushed by gdb). While the
program waits for input, the page's last mark, and window.vetores.lastLine,
must be the line that reads; once it has ended, the last line that ran.
Some cases pause the run at every line, through the promise that an
observer's line(n) may return, and let it go on from the test: the marks
and the output must be the same.

It runs in any of the three engines (browser.py); it skips, saying why,
where g++ or gdb is missing.
"""

import dataclasses
import tempfile
import time
from pathlib import Path

import browser
import gdb_steps
import harness
from web_cases import CTRL_C, CTRL_D

# The statement that reads, in each program that reads.
READING = {"quadstat": "entrada = askValue(input, controle + 1);"}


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

PAUSE_LOOK = 0.05  # seconds a paused run is watched, the first time at each line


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


def cases(options, tally):
    gdb, compiler = gdb_steps.find_tools()
    sources = Path(options.sources)
    programs = {program: gdb_steps.Source(sources / program / "main.cpp") for program in harness.PROGRAMS}
    with tempfile.TemporaryDirectory(prefix="vetores-marks-") as scratch:
        folder = Path(scratch)
        natives = {program: gdb_steps.build(compiler, sources / program / "main.cpp", folder / program)
                   for program in harness.PROGRAMS}
        with browser.Browser() as page:
            page.open(options.page)
            page.install(RECORDER)
            for case in CASES:
                if options.only and case.name != options.only:
                    continue
                source = programs[case.program]
                reading_line = source.line_of(READING[case.program]) if case.program in READING else None
                try:
                    trace = gdb_steps.trace(gdb, natives[case.program], case.steps, folder, reading_line)
                    marks, outputs, problems = run_page(page, case, reading_line)
                    problems += gdb_steps.compare(source, marks, outputs, trace)
                except AssertionError as error:
                    problems = [str(error)]
                tally.report(case.name, problems)
            tally.report("console", page.console_errors())


def arguments(parser):
    parser.add_argument("--sources", required=True, help="the project's sources, with each program's main.cpp")


if __name__ == "__main__":
    harness.browser_test(__doc__, cases, only=True, extra=arguments)
