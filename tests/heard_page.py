# SPDX-License-Identifier: MIT
"""What a screen reader hears of the page, in the browser that browser.py
starts, as the page's own live region gives it: every line that the
program writes, as often as it writes it, in order and soon after the key
that caused it; the run's end after the last line, once, in the same
voice; the session kept
as text to read back, outside the live region; and the line being typed
mirrored in the element that has the focus; and the page read from the
top by npm's @guidepup/virtual-screen-reader.

The lines to be heard come from the native program on a terminal with
echo off, which shows only what the program wrote; the copy to read back
is the native terminal's screen with echo on.
"""

from pathlib import Path

import browser
import harness
import native_terminal
from web_cases import CTRL_C, CTRL_D, CTRL_U, Case, typed

ENDS = (" terminou com o status", " foi interrompido")  # after the program's name, in the line that ends a run
# The 95th percentile of the time from Enter to the first line it causes.
MAX_LATENCY_MS = 500

CASES = [
    # Every line, a prompt printed four times heard four times.
    Case("values", "quadstat", typed("1\n", "2\n", "3\n", "4\n")),
    # stderr in order with stdout, and a failed run's end after its last line.
    Case("bad-input", "quadstat", typed("dois\n", "99999999999\n", "1\n", "2\n", "3\n", "4\n")),
    Case("end-of-input", "quadstat", typed("1\n", CTRL_D)),
    # A paste of eight values is heard in full: no line cut or doubled.
    Case("paste-eight", "quadstat", [("paste", "1\n2\n3\n4\n5\n6\n7\n8\n")]),
    Case("paste-one-line", "quadstat", [("paste", "1 2 3 4\n")]),
    # The listings' twelve and four lines, none left unsaid.
    Case("initlist", "initlist", []),
    Case("clearlist", "clearlist", []),
    Case("ctrl-c", "quadstat", typed("1\n", "23", CTRL_C)),
]

RECORDER = """
window.heard = [];
const log = document.getElementById("live-output");
const status = document.getElementById("status");
new MutationObserver((records) => {
    for (const record of records)
        for (const node of record.addedNodes)
            for (const line of node.textContent.split("\\n"))
                heard.push(["line", performance.now(), line]);
}).observe(log, { childList: true });
new MutationObserver(() => heard.push(["status", performance.now(), status.textContent]))
    .observe(status, { childList: true, characterData: true, subtree: true });
document.addEventListener("keydown", (event) => {
    if (event.key === "Enter") heard.push(["enter", performance.now(), ""]);
}, true);
"""

# The copy that a screen reader reads back, and where it is.
COPY = """
const copy = document.getElementById("session-text");
const lines = [...document.querySelectorAll("#session-lines > *")].map((line) => line.textContent.trimEnd());
return {
    text: lines.join("\\n").replace(/\\n+$/, ""),
    inLiveRegion: !!copy.closest("[aria-live], [role=log]") || !!document.getElementById("live-output").contains(copy),
    hidden: !!copy.closest("[aria-hidden=true]"),
    rowsHidden: [...document.querySelectorAll("#terminal .xterm-rows")].every((rows) => rows.closest("[aria-hidden=true]")),
    xtermRegion: !!document.querySelector("#terminal .xterm-accessibility, #terminal [aria-live]"),
};
"""

TYPED = """
const area = document.activeElement;
return [area === document.querySelector("#terminal textarea"), area.value, area.selectionStart, area.selectionEnd];
"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else 0.0


def spoken_lines(text):
    """The lines of a screen that there is something in to say."""
    return [line.rstrip() for line in text.split("\n") if line.strip()]


def heard_in_order(lines, program, said, status):
    """What is wrong with the lines heard of a run: each line of the native
    program's output in order, as often as it was written, and the end with
    its status last."""
    problems = []
    expected = spoken_lines(said)
    if lines[:-1] != expected:
        problems.append(f"heard {lines[:-1]!r}\n     not {expected!r}")
    ends = [index for index, line in enumerate(lines) if any(line.startswith(program + end) for end in ENDS)]
    if ends != [len(lines) - 1] or f"status {status}" not in lines[-1]:
        problems.append(f"the end, with status {status}, heard at {ends} of {len(lines)}: {lines[-1:]!r}")
    return problems


def run_case(page, case, options):
    _, said, status, _ = native_terminal.run(options.natives, case.program, case.steps, echo=False)
    _, screen, _, _ = native_terminal.run(options.natives, case.program, case.steps)
    page.script("window.heard.length = 0;")
    page.press(case.program)
    for kind, value in case.steps:
        if kind == "paste":
            page.paste(value)
        else:
            page.type(value)
    page.wait_ended()
    events = page.script("return window.heard;")
    problems = heard_in_order([text for kind, _, text in events if kind == "line"], case.program, said, status)
    statuses = [text for kind, _, text in events if kind == "status"]
    if statuses[-1:] != [page.status_line()] or not statuses[-1].startswith(case.program):
        problems.append(f"the status line {page.status_line()!r} is not the last said: {statuses!r}")
    copy = page.script(COPY)
    if copy["text"] != screen.rstrip("\n"):
        problems.append(f"copy {copy['text']!r}\n     not {screen!r}")
    if copy["inLiveRegion"] or copy["hidden"] or not copy["rowsHidden"] or copy["xtermRegion"]:
        problems.append(f"the copy's place: {copy!r}")
    latencies = []
    for index, (kind, time, _) in enumerate(events):
        if kind == "enter":
            following = next((later for k, later, _ in events[index + 1 :] if k in ("line", "status")), None)
            if following is not None:
                latencies.append(following - time)
    return problems, latencies


def check_typed_line(page, checks):
    """The focused element holds the line shown, its caret at the end where
    the terminal's cursor is, after each edit: typing, Backspace, the
    arrows, Home and End (which move nothing on the line), Ctrl-U, Enter."""
    page.press("quadstat")
    steps = [
        (lambda: page.type("12"), "12"),
        (lambda: page.press_keys("Backspace"), "1"),
        (lambda: page.press_keys("Left"), "1"),
        (lambda: page.press_keys("Home"), "1"),
        (lambda: page.press_keys("Right"), "1"),
        (lambda: page.press_keys("End"), "1"),
        (lambda: page.type("34"), "134"),
        (lambda: page.type(CTRL_U), ""),
        (lambda: page.type("5"), "5"),
        (lambda: page.type("\n"), ""),
    ]
    problems = []
    for number, (step, line) in enumerate(steps):
        step()
        focused, value, start, end = page.script(TYPED)
        if [focused, value, start, end] != [True, line, len(line), len(line)]:
            problems.append(f"step {number}: focus on the textarea {focused}, value {value!r}, caret {start}-{end}; the line is {line!r}")
    page.type(CTRL_C)
    checks.report("the focused element mirrors the line typed", problems)


# Walks the whole page with the virtual screen reader, from the top, as a
# screen reader reads it; returns what it says, phrase by phrase.
WALK = """
const done = arguments[arguments.length - 1];
(async () => {
    const reader = window.vetoresVirtual;
    await reader.start({ container: document.body });
    for (let step = 0; step < arguments[0] && (await reader.lastSpokenPhrase()) !== "end of document"; step++)
        await reader.next();
    const said = await reader.spokenPhraseLog();
    await reader.stop();
    return said;
})().then(done, (error) => done(["error: " + error]));
"""
WALK_STEPS = 2000
COPY_START = "heading, Sessão em texto, level 2"
COPY_END = "end of region, Sessão em texto"


def check_walk(page, checks, options):
    """The page read from the top after a run: the session in the copy, the
    typed lines with the prompts, each output line as many times as it was
    written in all of the page, and nothing of the terminal's rows."""
    steps = [("type", f"{value}\n") for value in "1234"]
    _, said, _, _ = native_terminal.run(options.natives, "quadstat", steps, echo=False)
    _, screen, _, _ = native_terminal.run(options.natives, "quadstat", steps)
    page.press("quadstat")
    for _, keys in steps:
        page.type(keys)
    page.wait_ended()
    page.wait_for("document.getElementById('live-output').childElementCount === 0", "the live region to empty once quiet")
    page.script(Path(options.virtual).read_text())
    phrases = page.async_script(WALK, WALK_STEPS)
    problems = []
    if COPY_START not in phrases or COPY_END not in phrases:
        problems.append(f"no copy in the walk: {phrases[:40]!r}")
    else:
        copy = phrases[phrases.index(COPY_START) + 1 : phrases.index(COPY_END)]
        if copy != spoken_lines(screen):
            problems.append(f"the copy read as {copy!r}\n     not {spoken_lines(screen)!r}")
    for line in set(spoken_lines(said)):
        if phrases.count(line) != spoken_lines(said).count(line):
            problems.append(f"{line!r} read {phrases.count(line)} times, written {spoken_lines(said).count(line)}")
    terminal = phrases.index("textbox, Entrada do terminal") if "textbox, Entrada do terminal" in phrases else None
    if terminal is None or phrases[terminal + 1] != "log, Saída do programa":
        problems.append(f"the terminal reads as {phrases[terminal:terminal + 4] if terminal is not None else phrases[:20]!r}")
    checks.report("the page read from the top by a virtual screen reader", problems)


def heard(options, checks):
    with browser.Browser() as page:
        page.open(options.page)
        page.install(RECORDER)
        latencies = []
        for case in CASES:
            if options.only and case.name != options.only:
                continue
            try:
                problems, times = run_case(page, case, options)
            except AssertionError as error:
                problems, times = [str(error)], []
            latencies += times
            checks.report(case.name, problems)
        if latencies:
            p95 = percentile(latencies, 0.95)
            print(f"Enter to the first line heard: p50 {percentile(latencies, 0.5):.0f} ms, p95 {p95:.0f} ms, {len(latencies)} presses")
            checks.report(f"heard within {MAX_LATENCY_MS} ms (p95)", None if p95 <= MAX_LATENCY_MS else f"p95 {p95:.0f} ms")
        # Once quiet, the live region is empty: reading from the top meets
        # each line once, in the copy.
        page.press("initlist")
        page.wait_ended()
        page.wait_for(
            "document.getElementById('live-output').childElementCount === 0",
            "the live region to empty once quiet",
        )
        copied = page.script("return document.querySelectorAll('#session-lines > *').length;")
        checks.report("the copy stays once the live region is empty", None if copied >= 12 else f"{copied} lines")
        check_typed_line(page, checks)
        check_walk(page, checks, options)
        checks.report("console", page.console_errors())


def virtual_option(parser):
    parser.add_argument("--virtual", required=True, help="the virtual screen reader, bundled for the browser")


if __name__ == "__main__":
    harness.browser_test(__doc__, heard, natives=True, only=True, extra=virtual_option)
