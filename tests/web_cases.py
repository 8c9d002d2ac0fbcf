# SPDX-License-Identifier: MIT
"""The page against the native programs: one table of keystroke cases,
each typed into the page in a browser (browser.py) and into the native program
on a Linux pseudo-terminal. The session that "Baixar sessão" downloads must
be the terminal's screen, and the page's status the native exit status.

Steps: ("type", keys) types keys (see browser.py for the control keys) and
waits until the program waits again or ends; ("paste", text) pastes text;
("press", name) presses a program's button in mid-run, which starts a fresh
run. Each typed step ends where a line is handed over, as a person types
one line and then reads the answer.
"""

import dataclasses
import time

import browser
import harness
import native_terminal

ENTER = "\n"
BACKSPACE = "\x7f"
CTRL_U = "\x15"
CTRL_W = "\x17"
CTRL_D = "\x04"
CTRL_C = "\x03"


@dataclasses.dataclass
class Case:
    name: str
    program: str
    steps: list


def typed(*lines):
    return [("type", line) for line in lines]


CASES = [
    # The plain path: a prompt shows before each wait, and the results after.
    Case("values", "quadstat", typed("1\n", "2\n", "3\n", "4\n")),
    # Octal, hexadecimal, signs and the edges of the 32-bit range.
    Case("notations", "quadstat", typed("010\n", "0x10\n", "-2147483648\n", "+2147483647\n")),
    # A rejected value is reported on stderr, in order with stdout, and asked again.
    Case("bad-input", "quadstat", typed("dois\n", "99999999999\n", "1\n", "2\n", "3\n", "4\n")),
    # An empty line is no value: the read goes on waiting.
    Case("empty-line", "quadstat", typed("\n", "   \n", "5\n", "6\n", "7\n", "8\n")),
    # Backspace takes back the last character, and does nothing on an empty line.
    Case("backspace", "quadstat", typed(f"12{BACKSPACE}3\n", f"67{BACKSPACE}\n", f"{BACKSPACE}{BACKSPACE}4\n", f"-{BACKSPACE}5\n")),
    # Ctrl-U clears the line; Ctrl-W takes back the last word.
    Case("kill-line", "quadstat", typed(f"999{CTRL_U}7\n", f"1 2{CTRL_W}3\n", "4\n")),
    # Ctrl-D in mid-line hands over what was typed, with no line end: the
    # number goes on in the next line.
    Case("ctrl-d-mid-line", "quadstat", typed(f"12{CTRL_D}", "3\n", "4\n", "5\n", "6\n")),
    # Ctrl-D twice: the text, then the end of the input.
    Case("ctrl-d-twice", "quadstat", typed(f"12{CTRL_D}", CTRL_D)),
    # Ctrl-D on an empty line ends the input: the program reports it and fails.
    Case("ctrl-d-empty-line", "quadstat", typed("1\n", "2\n", CTRL_D)),
    # Ctrl-C ends the run with status 130, and drops the line being typed.
    Case("ctrl-c", "quadstat", typed("1\n", "23", CTRL_C)),
    Case("ctrl-c-at-once", "quadstat", typed(CTRL_C)),
    # A paste is typed: several values on one line, and lines queued ahead
    # of the reads, with a line left over after the end.
    Case("paste", "quadstat", [("paste", "1 2\n3\n4\n9\n")]),
    Case("paste-partial-line", "quadstat", [("paste", "7 8"), ("type", f"{BACKSPACE}9\n"), ("type", "10 11\n")]),
    # A fresh run in mid-run replaces the old one: nothing of it is left.
    Case("fresh-run", "quadstat", typed("1\n", "2\n") + [("press", "quadstat")] + typed("5\n", "6\n", "7\n", "8\n")),
    Case("other-program", "quadstat", typed("1\n") + [("press", "initlist")]),
    # The listing programs read nothing: keys typed at them change nothing.
    Case("initlist", "initlist", []),
    Case("clearlist", "clearlist", []),
]


# How long the echo of the last keys typed may take to be drawn after the
# program waits again.
ECHO_SECONDS = 2.0
# How many of the last lines on screen are compared at each wait.
SCREEN_LINES = 16  # fewer than the 24 rows, less the cursor's


def last_lines(text):
    lines = text.rstrip("\n").split("\n")
    return lines[-SCREEN_LINES:]


def wrapped(text, columns):
    """The rows that `text` takes on a terminal `columns` wide, which wraps
    a longer line onto the next row, as the page's terminal does."""
    rows = []
    for line in text.split("\n"):
        pieces = [line[start : start + columns] for start in range(0, len(line), columns)] or [""]
        rows += [piece.rstrip(" ") for piece in pieces]
    return "\n".join(rows)


def run_page(page, case, screens):
    """Runs a case on the page; returns (program, file name, session,
    status, status line). At each wait, and at the end, the terminal must
    show what the native program's terminal showed then."""
    problems = []

    def compare(step, screen):
        expected = last_lines(wrapped(screen, page.columns()))
        # The page waits once the program's output is on screen; the echo
        # of the keys typed just before a Ctrl-D may still be a frame or
        # two from it, which a loaded machine stretches.
        deadline = time.monotonic() + ECHO_SECONDS
        while (shown := last_lines(page.session_on_screen())) != expected and time.monotonic() < deadline:
            time.sleep(0.02)
        if shown != expected:
            problems.append(f"screen after {step}: expected {expected!r}\n     got {shown!r}")

    page.press(case.program)
    compare("the start", screens[0])
    program = case.program
    for (kind, value), screen in zip(case.steps, screens[1:]):
        if kind == "press":
            page.press(value)
            program = value
        elif kind == "paste":
            page.paste(value)
        else:
            page.type(value)
        if kind == "press" or browser.hands_over(value):
            compare(repr(value), screen)
    page.wait_ended()
    if problems:
        raise AssertionError("\n  ".join(problems))
    name, text = page.download_session()
    return program, name, text, page.status(), page.status_line()


def cases(options, tally):
    with browser.Browser() as page:
        page.open(options.page)
        for case in CASES:
            if options.only and case.name != options.only:
                continue
            native_name, expected, expected_status, screens = native_terminal.run(options.natives, case.program, case.steps)
            problems = []
            try:
                program, name, text, status, line = run_page(page, case, screens)
                if text != expected:
                    problems.append(f"session: expected {expected!r}\n     got {text!r}")
                if status != expected_status:
                    problems.append(f"status: expected {expected_status}, got {status}")
                if name != f"{native_name}-sessao.txt":
                    problems.append(f"file name: {name!r}")
                if program not in line or str(status) not in line:
                    problems.append(f"status line: {line!r}")
            except AssertionError as error:
                problems.append(str(error))
            tally.report(case.name, problems)
        foreign = page.foreign_requests()
        tally.report("requests", foreign and f"the page asked for {foreign}")
        tally.report("console", page.console_errors())


if __name__ == "__main__":
    harness.browser_test(__doc__, cases, natives=True, only=True)
