# SPDX-License-Identifier: MIT
"""The picture of the arrays against each native program's real output,
handed to the page's run observers as the controller hands them a run's:
line by line, checking the picture against the lines so far after each,
and again in arbitrary chunks. Runs are also cut short, as no typing can
cut clearlist, to see what an early end leaves."""

import random
import subprocess

import browser
import harness
import picture_checks as checks


class Case:
    """A run of `program` on `stdin`. With `cut`, the replay stops after that
    many of its lines and the run ends there with status `cut_status`."""

    def __init__(self, name, program, stdin=b"", cut=None, cut_status=None):
        self.name = name
        self.program = program
        self.stdin = stdin
        self.cut = cut
        self.cut_status = cut_status


def quadstat(name, stdin, **cut):
    return Case(name, "quadstat", stdin, **cut)


CASES = [
    # The plain path: every cell filled in order, then the chart.
    quadstat("example", b"1\n2\n3\n4\n"),
    # One value far from three small ones: the small bars must still be
    # drawn, on the other side of the mean, not lost or made NaN wide.
    quadstat("one-huge", b"2147483647 1 2 3\n"),
    # All negative, the smallest Integer among them: three values a pixel
    # apart must keep to the one scale.
    quadstat("all-negative", b"-5 -100 -7 -2147483648\n"),
    # No spread at all: a zero-wide chart must not divide by zero.
    quadstat("all-equal", b"7 7 7 7\n"),
    quadstat("all-zero", b"0 0 0 0\n"),
    quadstat("all-smallest", b"-2147483648 -2147483648 -2147483648 -2147483648\n"),
    # Both ends of the range: a variance of 19 digits, shown as printed.
    quadstat("both-ends", b"-2147483648 2147483647 -2147483648 2147483647\n"),
    # Octal and hexadecimal: the cell shows the value as echoed, not as typed.
    quadstat("bases", b"-5 0 010 0x10\n"),
    # A refused answer keeps its cell asked for, marked as refused.
    quadstat("refused", b"dois\n1\n99999999999\n2\n3 4\n"),
    # A refused answer that looks like markup is shown as the text it is.
    quadstat("markup", b"<b>x</b><img\n1 2 3 4\n"),
    # The input ends after two values: the picture stops there, marked.
    quadstat("early-end", b"1\n2\n"),
    # Ctrl-C while the third value is asked for.
    quadstat("interrupted", b"1\n2\n3\n4\n", cut=5, cut_status=130),
    # The results cut off after the sum: the chart must wait for the mean.
    quadstat("cut-after-sum", b"1\n2\n3\n4\n", cut=15, cut_status=1),
    Case("initlist", "initlist"),
    # initlist stopped inside its second array.
    Case("initlist-cut", "initlist", cut=7, cut_status=1),
    Case("clearlist", "clearlist"),
    # clearlist stopped after two lines: the other two cells are missing.
    Case("clearlist-cut", "clearlist", cut=2, cut_status=1),
]

REPLAY = """
for (const [method, ...values] of arguments[0])
    for (const observer of vetores.runObservers) observer[method](...values);
"""


def transcript(case, natives):
    """Runs the native program and returns ([(stream, line)], status). Both
    streams go to one pipe, so their order is kept; every stderr line names
    the program first, which no stdout line does."""
    result = subprocess.run(
        [natives[case.program]],
        input=case.stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=30,
        check=False,
    )
    lines = result.stdout.decode("utf-8").split("\n")
    assert lines.pop() == "", "the output ends with a line end"
    tagged = [("stderr" if line.startswith(case.program + ": ") else "stdout", line) for line in lines]
    if case.cut is not None:
        return tagged[: case.cut], case.cut_status
    return tagged, result.returncode


def chunks(text, seed):
    """Cuts `text` at arbitrary places, as a program's writes may come."""
    pieces = []
    rng = random.Random(seed)
    while text:
        size = rng.randint(1, 9)
        pieces.append(text[:size])
        text = text[size:]
    return pieces


def replay(page, case, natives, failures):
    tagged, status = transcript(case, natives)
    program = case.program

    def check(lines, ended_with, where):
        shown = page.script(checks.READ_PICTURE)
        expected = checks.expected_picture(program, lines, ended_with)
        checks.check_picture(shown, expected, ended_with, failures, where)
        if program == "quadstat":
            chart = page.script(checks.READ_CHART)
            checks.check_chart(chart, expected["arrays"], expected["results"], failures, where)

    # What the program printed in a run that went well is all known here,
    # or the picture's checks would pass over what they cannot read.
    if status == 0:
        failures += [f"{case.name}: a line that program_lines.json lacks: {line!r}" for line in checks.unknown_lines(program, tagged)]
    page.script(REPLAY, [["begin", program]])
    check([], None, f"{case.name}, begin")
    for count, (stream, line) in enumerate(tagged, 1):
        page.script(REPLAY, [["output", stream, line + "\n"]])
        check(tagged[:count], None, f"{case.name}, line {count}")
    page.script(REPLAY, [["end", status]])
    check(tagged, status, f"{case.name}, end")

    # The same run in arbitrary chunks, the streams interleaved as written,
    # after a run replaced in the middle of a line: the fresh run clears
    # what the last one showed, and what it left unfinished.
    replaced = [["begin", program], ["output", "stdout", "vetor valor[0] = 9"], ["output", "stderr", "x"]]
    calls = replaced + [["begin", program]]
    for stream, line in tagged:
        calls += [["output", stream, piece] for piece in chunks(line + "\n", case.name)]
    page.script(REPLAY, calls + [["end", status]])
    check(tagged, status, f"{case.name}, in chunks")


def replays(options, tally):
    with browser.Browser() as page:
        page.open(options.page)
        for case in CASES:
            failures = []
            replay(page, case, options.natives, failures)
            tally.report(case.name, failures)
        tally.report("console", page.console_errors())


if __name__ == "__main__":
    harness.browser_test(__doc__, replays, natives=True)
