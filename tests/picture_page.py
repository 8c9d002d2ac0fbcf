# SPDX-License-Identifier: MIT
"""The picture of the arrays on the page, as a person uses it: every case
of the browser's keystroke table (web_cases.py), and the extremes of the
32-bit range, typed into the page in a browser (browser.py). At each wait and at
the end, the picture's cells, marks, results, chart and text alternative
must be what the program's output lines so far say, and those lines must be
the native program's, typed the same keys on a terminal. Then the picture
is looked at: wide, narrow, at 200% zoom and in forced colours, laid out
inside its box, axe-core clean, and photographed."""

import os

import browser
import harness
import native_terminal
import picture_checks as checks
import web_cases

# Beyond the browser's table: the extremes, typed (one value far from three
# small ones, all negative, all equal, both ends of the range with a variance
# of 19 digits), and markup in a refused answer.
MORE_CASES = [
    web_cases.Case("one-huge", "quadstat", web_cases.typed("2147483647\n", "1\n", "2\n", "3\n")),
    web_cases.Case("all-negative", "quadstat", web_cases.typed("-5 -100\n", "-7\n", "-2147483648\n")),
    web_cases.Case("all-equal", "quadstat", web_cases.typed("7 7 7 7\n")),
    web_cases.Case("both-ends", "quadstat", web_cases.typed("-2147483648 2147483647\n", "-2147483648 2147483647\n")),
    # A refused answer that looks like markup stays text in the picture too.
    web_cases.Case("markup", "quadstat", web_cases.typed("<b>x</b><img\n", "1 2 3 4\n")),
]

# Records what the program writes, as the page's run observers get it.
RECORDER = """
window.pictureTest = { program: null, chunks: [], status: null };
vetores.addRunObserver({
    begin(program) { window.pictureTest = { program, chunks: [], status: null }; },
    output(stream, text) { window.pictureTest.chunks.push([stream, text]); },
    end(status) { window.pictureTest.status = status; },
});
"""


def is_subsequence(text, whole):
    """Whether the characters of `text` appear in `whole` in order."""
    characters = iter(whole)
    return all(character in characters for character in text)


def check_now(page, failures, where):
    """The picture against what the program has written so far."""
    run = page.script("return window.pictureTest;")
    ended = run["status"] is not None
    lines = checks.tagged_lines(run["chunks"], ended)
    status = run["status"] if ended else None
    shown = page.script(checks.READ_PICTURE)
    expected = checks.expected_picture(run["program"], lines, status)
    checks.check_picture(shown, expected, status, failures, where)
    if run["program"] == "quadstat":
        chart = page.script(checks.READ_CHART)
        checks.check_chart(chart, expected["arrays"], expected["results"], failures, where)
    return run


def run_case(page, case, natives, failures):
    native_program, native_screen, native_status, _ = native_terminal.run(natives, case.program, case.steps)
    press(page, case.program)
    check_now(page, failures, f"{case.name}, start")
    for number, step in enumerate(case.steps, 1):
        take_steps(page, [step])
        check_now(page, failures, f"{case.name}, step {number} {step[1]!r}")
    page.wait_ended()
    run = check_now(page, failures, f"{case.name}, end")
    if run["status"] == 0:
        lines = checks.tagged_lines(run["chunks"], True)
        failures += [f"{case.name}: a line that program_lines.json lacks: {line!r}" for line in checks.unknown_lines(run["program"], lines)]
    # The lines the picture was held to are the native program's own.
    written = "".join(text for _, text in run["chunks"])
    if run["program"] != native_program or run["status"] != native_status:
        failures.append(f"{case.name}: the page ran {run['program']} to {run['status']}, "
                        f"natively {native_program} to {native_status}")
    if not is_subsequence(written, native_screen):
        failures.append(f"{case.name}: the page's output {written!r} is not the native {native_screen!r}")


# The sizes the picture is looked at: a projector or laptop, a phone, and
# the laptop at 200% zoom, which halves its width in CSS pixels.
SIZES = [("1280x800", 1280, 800, 1), ("390x844", 390, 844, 1), ("1280x800-zoom200", 640, 400, 2)]

# What the picture is looked at in: a name, a program and the steps, in
# the form of web_cases.py. Values are pasted, which the page takes as
# typed, and much faster than key by key.
STATES = [
    ("quadstat-waiting", "quadstat", [("paste", "1\ndois\n")]),
    ("quadstat-results", "quadstat", [("paste", "-5 0 010 0x10\n")]),
    ("quadstat-one-huge", "quadstat", [("paste", "2147483647 1 2 3\n")]),
    ("quadstat-both-ends", "quadstat", [("paste", "-2147483648 2147483647 -2147483648 2147483647\n")]),
    ("quadstat-early-end", "quadstat", [("paste", "1\n2\n"), ("type", "\x04")]),
    ("quadstat-interrupted", "quadstat", [("paste", "1\n"), ("type", "\x03")]),
    ("initlist", "initlist", []),
    ("clearlist", "clearlist", []),
]


def take_steps(page, steps):
    for kind, value in steps:
        if kind == "press":
            press(page, value)
        elif kind == "paste":
            page.paste(value)
        else:
            page.type(value)


def press(page, program):
    """Presses a program's button, and makes sure that a fresh run began:
    a press lost on its way would leave the last run's picture on show."""
    page.script("window.pictureTest.program = null;")
    page.press(program)
    if page.script("return window.pictureTest.program;") != program:
        raise AssertionError(f"pressing {program} started no run")


def check_looks(axe, screenshots, page_path, failures, skipped):
    for forced in (False, True):
        for size, width, height, scale in SIZES:
            if forced and scale != 1:
                continue
            with browser.Browser(width, height) as page:
                where = f"{size}{' in forced colours' if forced else ''}"
                # Without motion a screenshot never catches a value in
                # mid-drop; an engine that cannot be told so is waited for.
                settle = False
                try:
                    page.set_view(width, height, scale)
                    features = [{"name": "prefers-reduced-motion", "value": "reduce"}]
                    if forced:
                        features.append({"name": "forced-colors", "value": "active"})
                    page.emulate_media(features)
                except browser.Unsupported as reason:
                    if forced or scale != 1:
                        skipped.append(f"{where}: {reason}")
                        continue
                    print(f"note {where}: {reason}; the drops are waited for instead")
                    settle = True
                page.open(page_path)
                page.install(RECORDER)
                for state, program, steps in STATES:
                    where = f"{state} at {size}{' in forced colours' if forced else ''}"
                    press(page, program)
                    take_steps(page, steps)
                    if settle:
                        page.wait_for("document.getAnimations().every((animation) => animation.playState !== 'running')",
                                      "the picture's animations to end")
                    check_now(page, failures, where)
                    failures += [f"{where}: {fault}" for fault in page.script(checks.READ_LAYOUT)]
                    if forced:
                        failures += [f"{where}: {fault}" for fault in page.script(checks.READ_FORCED)]
                    else:
                        failures += [f"{where}: axe {violation}" for violation in page.axe(axe)]
                    if screenshots:
                        suffix = "-forced-colors" if forced else ""
                        name = f"{state}-{size}{suffix}.png"
                        if page.engine != "chromium":
                            name = f"{page.engine}-{name}"
                        page.screenshot(os.path.join(screenshots, name))


def picture(options, tally):
    if options.screenshots:
        os.makedirs(options.screenshots, exist_ok=True)
    with browser.Browser() as page:
        page.open(options.page)
        page.install(RECORDER)
        for case in web_cases.CASES + MORE_CASES:
            if options.only and case.name != options.only:
                continue
            failures = []
            try:
                run_case(page, case, options.natives, failures)
            except AssertionError as error:
                failures.append(str(error))
            tally.report(case.name, failures)
        tally.report("console", page.console_errors())
    if not options.only:
        failures, skipped = [], []
        try:
            check_looks(options.axe, options.screenshots, options.page, failures, skipped)
        except AssertionError as error:
            failures.append(str(error))
        for reason in skipped:
            print(f"skip {reason}")
        tally.report("looks", failures)


def screenshots_option(parser):
    parser.add_argument("--screenshots", help="a folder for the screenshots")


if __name__ == "__main__":
    harness.browser_test(__doc__, picture, natives=True, axe=True, only=True, extra=screenshots_option)
