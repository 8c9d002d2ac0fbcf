# SPDX-License-Identifier: MIT
"""The code panel and line by line, in the browser that browser.py starts.

- The panel: for each program, one [data-line] per line of its main.cpp,
  read here from the sources, each with that line's text; one line marked
  once the run has ended, in a named region; ordinary runs say nothing.
- Line by line: quadstat stepped through with "Próxima linha" and with F10
  in the terminal, given a refused value and then four; at each pause the
  state, the one mark, what is on screen and the one announcement; the
  session at the end is the native program's. Turning the option off
  mid-run lets the run end; Ctrl-C ends a paused run. axe-core with a run
  paused.
- On a phone (390x844): at every pause the marked line, "Próxima linha"
  and the terminal's last row are in view together, the keyboard up after
  typing and down after a tap; screenshots stay in the build folder.
- The teacher's steps: a handed-in session stepped through marks the line
  that reads at each step and the live run's last line at the last one.
"""

import os
import re
import tempfile
from pathlib import Path

import browser
import harness
import native_terminal
from harness import PROGRAMS
from session_review import Review

SOURCES = Path(__file__).resolve().parent.parent
READING = "entrada = askValue(input, controle + 1);"  # quadstat's line that reads

OPTION = "input[type='checkbox'][data-option='passo-a-passo']"
NEXT = "button[data-step='linha']"

# Counts the times <body> has turned to data-state="paused", as
# browser.py's counter does for "waiting", and what the panel's live
# region has said.
PAUSE_COUNTER = """
window.codeTest = { pauses: 0, said: [] };
new MutationObserver((records) => {
    const values = records.map((record) => record.oldValue).slice(1);
    values.push(document.body.dataset.state);
    window.codeTest.pauses += values.filter((value) => value === "paused").length;
}).observe(document.body, { attributes: true, attributeFilter: ["data-state"], attributeOldValue: true });
const said = document.getElementById("code-said");
new MutationObserver(() => window.codeTest.said.push(said.textContent)).observe(said, { childList: true, characterData: true, subtree: true });
"""

READ_MARK = """
const marked = [...document.querySelectorAll("#code [data-line][aria-current='step']")];
return marked.map((line) => [Number(line.dataset.line), line.textContent.trim()]);
"""


def source_lines(program):
    """The lines of a program's main.cpp, trailing blanks aside."""
    text = (SOURCES / program / "main.cpp").read_text(encoding="utf-8")
    return [line.rstrip() for line in text.removesuffix("\n").split("\n")]


def line_of(program, text):
    """The number of the one line of main.cpp that is `text`, indent aside."""
    found = [number for number, line in enumerate(source_lines(program), 1) if line.strip() == text]
    assert len(found) == 1, f"{program}/main.cpp has {len(found)} lines {text!r}"
    return found[0]


def main_start(program):
    """The line where main begins."""
    return next(number for number, line in enumerate(source_lines(program), 1) if re.match(r"int main\(", line))


def marks(page):
    """The lines marked, once the panel holds its program's code."""
    wait_code(page)
    return page.script(READ_MARK)


def wait_code(page):
    # The code goes in after the frame that shows the first prompt.
    page.wait_for("!document.getElementById('code').hasAttribute('data-pending')", "the panel's code")


def counters(page):
    return page.script("return [window.codeTest.pauses, window.vetoresTest.waits];")


def settle(page, before):
    """Waits, after a step or a typed line, for the run to pause, wait or end."""
    pauses, waits = before
    page.wait_for(
        f"window.codeTest.pauses > {pauses} || window.vetoresTest.waits > {waits} || document.body.dataset.state === 'ended'",
        f"the run to pause, wait or end, from {before} at {marks(page)}",
    )


def start_stepping(page, program):
    """Turns line by line on and starts `program`, to its first pause."""
    if not page.script(f"return document.querySelector(\"{OPTION}\").checked;"):
        page.click(OPTION)
    page.before_run()
    before = counters(page)
    page.click(f"button[data-program='{program}']")
    settle(page, before)


def step(page, how="button"):
    before = counters(page)
    if how == "button":
        page.tap(NEXT)
    elif isinstance(page, browser.SeleniumPage):
        # The key goes to the terminal, wherever it is scrolled to: a
        # selenium action aimed at an element out of view fails.
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        page.script("document.querySelector('#terminal textarea').focus();")
        ActionChains(page.driver).send_keys(Keys.F10).perform()
    else:
        page._keys("#terminal textarea", [("press", "F10")])
    settle(page, before)


def type_line(page, keys):
    before = counters(page)
    page._keys("#terminal textarea", [("text", keys), ("press", "Enter")])
    settle(page, before)


def last_row(page):
    return page.session_on_screen().split("\n")[-1]


def check_panel(page, tally):
    for program in PROGRAMS:
        page.press(program)
        wait_code(page)
        shown = page.script("return [...document.querySelectorAll('#code [data-line]')].map((line) => [Number(line.dataset.line), line.textContent.trimEnd()]);")
        expected = [[number, line] for number, line in enumerate(source_lines(program), 1)]
        wrong = [f"line {want[0]}: {got!r}, not {want[1]!r}" for got, want in zip(shown, expected) if got != want]
        if len(shown) != len(expected):
            wrong.append(f"{len(shown)} lines, main.cpp has {len(expected)}")
        # A panel copied by hand, or split wrongly at a comment's line end,
        # would drift from the file.
        tally.report(f"{program}: the panel shows main.cpp line for line", wrong)
        # quadstat waits at the line that reads; the others end, the mark
        # staying on the last line that ran, and only there.
        marked = marks(page)
        wanted = [line_of(program, READING)] if program == "quadstat" else None
        tally.report(f"{program}: one line of main marked once it waits or ends",
                     None if len(marked) == 1 and marked[0][0] > main_start(program)
                     and (wanted is None or [marked[0][0]] == wanted) else repr(marked))
    region = page.script("const section = document.getElementById('code');"
                         "return document.getElementById(section.getAttribute('aria-labelledby'))?.textContent;")
    # The panel is a region named by its heading.
    tally.report("the panel is the region \"O código\"", None if region == "O código" else repr(region))
    # Tab goes on from the option to "Próxima linha", and the keys help
    # names its shortcut.
    page.script(f"document.querySelector(\"{OPTION}\").focus();")
    page.tab()
    focused = page.script("return document.activeElement.dataset.step ?? document.activeElement.tagName;")
    help_text = page.script("return document.querySelector('details.keys').textContent;")
    tally.report("Tab reaches Próxima linha, and the keys help names F10",
                 None if focused == "linha" and "F10" in help_text and "Próxima linha" in help_text else f"focus on {focused!r}")
    # An ordinary run does not speak every line.
    said = page.script("return window.codeTest.said;")
    tally.report("ordinary runs say no lines", repr(said) if said else None)


# quadstat line by line: the lines typed at each wait, a refused value first.
VALUES = ["dois", "12", "-3", "7", "8"]

# What the screen's last row is at a pause on a line (by its text): what
# the line before it printed shows, though stdout would still hold it.
SHOWN_AT = {
    "valores[controle] = entrada;": re.compile(r"^Voce teclou: -?\d+$"),
    "return 0;": re.compile(r"^=== A variancia do vetor eh = [\d.]+ ===$"),
}


def check_stepping(page, natives, axe, screenshots, tally):
    reading = line_of("quadstat", READING)
    start = main_start("quadstat")
    for how in ("button", "F10"):
        failures = []
        said_before = len(page.script("return window.codeTest.said;"))
        start_stepping(page, "quadstat")
        pauses = 0
        values = list(VALUES)
        previous = None
        seen_reading_wait = 0
        for _ in range(200):
            state = page.state()
            marked = marks(page)
            if len(marked) != 1:
                failures.append(f"{len(marked)} lines marked at a {state} state: {marked}")
                break
            number, text = marked[0]
            if number <= start:
                failures.append(f"line {number} marked, before main")
            if state == "ended":
                break
            if state == "waiting":
                # A line that reads waits for input, marked.
                if number != reading:
                    failures.append(f"waiting at line {number}, not at the line that reads, {reading}")
                seen_reading_wait += 1
                if not values:
                    failures.append("waits with every value given")
                    break
                type_line(page, values.pop(0))
                continue
            if state != "paused":
                failures.append(f"state {state!r} after a step")
                break
            pauses += 1
            if (number, state) == previous:
                failures.append(f"the mark did not move from line {number}")
            previous = (number, state)
            pattern = SHOWN_AT.get(text)
            if pattern and not pattern.match(last_row(page)):
                failures.append(f"paused at {text!r}, the screen ends {last_row(page)!r}")
            if how == "button" and pauses == 3:
                tally.report("axe with a run paused", page.axe(axe))
            step(page, how)
        page.wait_ended()
        _, session = page.download_session()
        _, expected, status, _ = native_terminal.run(natives, "quadstat", [("type", value + "\n") for value in VALUES])
        if session != expected or page.status() != status:
            failures.append(f"session {session!r} status {page.status()}, natively {expected!r} {status}")
        if seen_reading_wait != len(VALUES):
            failures.append(f"{seen_reading_wait} waits at the line that reads, for {len(VALUES)} lines typed")
        said = page.script("return window.codeTest.said;")[said_before:]
        source = source_lines("quadstat")
        wrong = [text for text in said if not re.fullmatch(r"linha (\d+): .+", text)
                 or text != f"linha {int(text.split()[1][:-1])}: {source[int(text.split()[1][:-1]) - 1].strip()}"]
        # One announcement per pause, each "linha N: its text".
        if len(said) != pauses or wrong:
            failures.append(f"{len(said)} announcements for {pauses} pauses; wrong: {wrong[:3]}")
        tally.report(f"quadstat line by line with {how}: marks, states, screen, one announcement a step", failures)

    # Turned off mid-run, the run goes on to its end.
    failures = []
    start_stepping(page, "clearlist")
    step(page)
    step(page)
    page.click(OPTION)
    page.wait_ended()
    _, session = page.download_session()
    _, expected, status, _ = native_terminal.run(natives, "clearlist", [])
    if session != expected or page.status() != status:
        failures.append(f"session {session!r} status {page.status()}, natively {expected!r} {status}")
    marked = marks(page)
    if len(marked) != 1 or marked[0][1] != "return 0;":
        failures.append(f"marked at the end: {marked}")
    tally.report("line by line turned off mid-run: the run ends, marked at its last line", failures)

    # The panel's own dark colours, and the mark in forced colours, with a
    # run paused: axe-core's contrast rules, and a look in the screenshots.
    # Firefox would start afresh for each, and WebKit emulates neither.
    if page.engine == "chromium":
        start_stepping(page, "quadstat")
        for name, value in (("prefers-color-scheme", "dark"), ("forced-colors", "active")):
            page.emulate_media([{"name": name, "value": value}])
            step(page)
            tally.report(f"axe with a run paused, {name}: {value}", page.axe(axe))
            if screenshots:
                page.screenshot(os.path.join(screenshots, f"code-{value}.png"), full=False)
            page.emulate_media([])
        page._keys("#terminal textarea", [("control", "c")])
        page.wait_ended()
    else:
        print(f"skip the dark and forced colours: emulated in Chromium only here")

    # Ctrl-C stops a run held at a line.
    start_stepping(page, "quadstat")
    step(page)
    held = marks(page)
    page._keys("#terminal textarea", [("control", "c")])
    page.wait_ended()
    tally.report("Ctrl-C while paused", None if page.status() == 130 and marks(page) == held else f"status {page.status()}, marks {held} then {marks(page)}")
    page.click(OPTION)


# In view, and not under anything else: what is drawn at its middle is itself.
READ_IN_VIEW = """
const view = window.visualViewport;
const visible = (element) => {
    if (!element) return false;
    const box = element.getBoundingClientRect();
    if (box.height <= 0 || box.top < -1 || box.bottom > view.height + 1) return false;
    const x = box.left + Math.min(box.width, 40) / 2;
    const shown = document.elementFromPoint(x, box.top + box.height / 2);
    return !!shown && (element.contains(shown) || shown.contains(element));
};
// The terminal's last row written, or its first while nothing is.
const rows = [...document.querySelectorAll("#terminal .xterm-rows > div")];
const written = rows.filter((row) => row.textContent.trim() !== "");
return {
    marked: visible(document.querySelector("#code [aria-current='step']")),
    button: visible(document.querySelector("button[data-step='linha']")),
    lastRow: visible(written.length > 0 ? written.pop() : rows[0]),
};
"""

KEYBOARD_DOWN = (390, 844)
KEYBOARD_UP = (390, 470)


def set_phone(page, size):
    if page.engine == "chromium":
        page.emulate_phone(*size)
    else:
        page.set_view(*size)
    page.async_script(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));"
    )


def check_phone(options, tally):
    page = browser.Browser(*KEYBOARD_DOWN)
    try:
        page.as_phone()
        keyboard = True
    except browser.Unsupported as reason:
        print(f"skip the touch screen and the keyboard up: {reason}")
        keyboard = False
    with page:
        page.open(options.page)
        page.install(PAUSE_COUNTER)
        set_phone(page, KEYBOARD_DOWN)
        failures = []
        start_stepping(page, "quadstat")
        values = ["12", "-3", "7", "8"]
        shot = set()
        up = False
        for pause in range(200):
            state = page.state()
            if state == "ended":
                break
            if state == "waiting":
                # Typing, the keyboard is up; the tap on "Próxima linha"
                # puts it away.
                if keyboard:
                    set_phone(page, KEYBOARD_UP)
                    up = True
                type_line(page, values.pop(0))
                continue
            seen = page.script(READ_IN_VIEW)
            where = "keyboard up" if up else "keyboard down"
            for name, shown in seen.items():
                if not shown:
                    failures.append(f"pause {pause + 1} ({where}) at line {marks(page)}: {name} out of view")
            if options.screenshots and where not in shot and values and len(values) < 4:
                shot.add(where)
                page.screenshot(os.path.join(options.screenshots, f"{page.engine}-code-phone-{where.replace(' ', '-')}.png"), full=False)
            step(page)
            if up:
                set_phone(page, KEYBOARD_DOWN)
                up = False
        if options.screenshots:
            page.screenshot(os.path.join(options.screenshots, f"{page.engine}-code-phone-ended.png"), full=False)
        tally.report("phone 390x844: marked line, Próxima linha and the terminal's last row in view at every pause", failures)
        if keyboard:
            # The touch keys work on a run held at a line.
            start_stepping(page, "quadstat")
            step(page)
            page.tap("button[data-key='Ctrl-C']")
            page.wait_ended()
            tally.report("phone: the Interromper key ends a paused run", None if page.status() == 130 else f"status {page.status()}")
        tally.report("phone console", page.console_errors())


def check_teacher(page, natives, tally):
    values = ["4", "x", "5", "6", "7"]
    _, session, _, _ = native_terminal.run(natives, "quadstat", [("type", value + "\n") for value in values])
    # The live run's own marks, for the same input: where it ended.
    page.press("quadstat")
    for value in values:
        page.type(value + "\n")
    page.wait_ended()
    last = marks(page)
    reading = line_of("quadstat", READING)
    with tempfile.TemporaryDirectory(prefix="vetores-code-") as scratch:
        path = Path(scratch) / "quadstat-sessao.txt"
        path.write_text(session, encoding="utf-8")
        review = Review(page)
        review.open_files([path])
        failures = []
        count = int(review.body("steps"))
        # Opened at its last step, then stepped back to the first.
        for index in range(count, -1, -1):
            if index < count:
                review.step("anterior")
            marked = marks(page)
            want = last if index == count else [[reading, READING]]
            if marked != want:
                failures.append(f"step {index} of {count}: marked {marked}, not {want}")
        tally.report("the teacher's steps: the line that reads at each, the last line at the last", failures)


def code_checks(options, tally):
    if options.screenshots:
        os.makedirs(options.screenshots, exist_ok=True)
    if options.only in (None, "panel", "stepping", "teacher"):
        with browser.Browser() as page:
            page.open(options.page)
            page.install(PAUSE_COUNTER)
            if options.only in (None, "panel"):
                check_panel(page, tally)
            if options.only in (None, "stepping"):
                check_stepping(page, options.natives, options.axe, options.screenshots, tally)
            if options.only in (None, "teacher"):
                check_teacher(page, options.natives, tally)
            tally.report("console", page.console_errors())
    if options.only in (None, "phone"):
        check_phone(options, tally)


def code_options(parser):
    parser.add_argument("--screenshots", help="a folder for the screenshots")
    parser.add_argument("--only", choices=["panel", "stepping", "phone", "teacher"], help="run only this part")


if __name__ == "__main__":
    harness.browser_test(__doc__, code_checks, natives=True, axe=True, extra=code_options)
