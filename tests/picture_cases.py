# SPDX-License-Identifier: MIT
"""Cases for the picture of the arrays: each native program's real output is
replayed into the picture, line by line and in arbitrary chunks, and after
every line the picture's cells, marks, results and text alternative are
checked against the lines printed so far."""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

SKIPPED = 77

PROMPT = "Digite o valor e tecle 'Enter'"
ECHO = re.compile(r"Voce teclou: (-?\d+)$")
LISTINGS = {
    "quadstat": re.compile(r"Vetor (valores)\[(\d)\]=(-?\d+)$"),
    "initlist": re.compile(r"vetor (valorZero|valor|semInicializador)\[(\d)\] = (-?\d+)$"),
    "clearlist": re.compile(r"valor do vetor()\[(\d)\] = (-?\d+)$"),
}
RESULTS = {
    "soma": re.compile(r"=== A soma dos valores eh = (-?\d+) ===$"),
    "media": re.compile(r"=== A media eh = (-?\d+\.\d{3})$"),
    "variancia": re.compile(r"=== A variancia do vetor eh = (-?\d+\.\d{3}) ===$"),
}
ARRAYS = {
    "quadstat": {"valores": 4},
    "initlist": {"valorZero": 4, "valor": 5, "semInicializador": 3},
    "clearlist": {"valor": 4},
}
INT_MAX = 2**31 - 1
INT_MIN = -(2**31)


class Case:
    """A run of `program` on `stdin`. With `cut`, the replay stops after that
    many of its lines and the run ends there with status `cut_status`, as a
    run interrupted on the page does."""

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
    # All negative, the smallest Integer among them.
    quadstat("all-negative", b"-5 -100 -7 -2147483648\n"),
    # No spread at all: a zero-wide chart must not divide by zero.
    quadstat("all-equal", b"7 7 7 7\n"),
    quadstat("all-zero", b"0 0 0 0\n"),
    quadstat("all-smallest", b"-2147483648 -2147483648 -2147483648 -2147483648\n"),
    # Both ends of the range: a variance of 19 digits, printed as it is.
    quadstat("both-ends", b"-2147483648 2147483647 -2147483648 2147483647\n"),
    # Octal and hexadecimal: the cell shows the value as echoed, not as typed.
    quadstat("bases", b"-5 0 010 0x10\n"),
    # A refused answer keeps the same cell asked for, marked as refused.
    quadstat("refused", b"dois\n1\n99999999999\n2\n3 4\n"),
    # The input ends after two values: the picture stops there, marked.
    quadstat("early-end", b"1\n2\n"),
    # Ctrl-C while the third value is asked for.
    quadstat("interrupted", b"1\n2\n3\n4\n", cut=5, cut_status=130),
    Case("initlist", "initlist"),
    Case("clearlist", "clearlist"),
    # clearlist stopped after two lines: the other two cells are missing.
    Case("clearlist-cut", "clearlist", cut=2, cut_status=1),
]


def transcript(case, programs):
    """Runs the native program and returns ([(stream, line)], status). Both
    streams go to one pipe, so their order is kept; every stderr line names
    the program first, which no stdout line does."""
    result = subprocess.run(
        [programs[case.program]],
        input=case.stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=30,
        check=False,
    )
    lines = result.stdout.decode("ascii").split("\n")
    assert lines.pop() == "", "the output ends with a line end"
    tagged = [("stderr" if line.startswith(case.program + ": ") else "stdout", line) for line in lines]
    if case.cut is not None:
        return tagged[: case.cut], case.cut_status
    return tagged, result.returncode


def expected_picture(program, tagged, status):
    """What the picture must show after the lines `tagged`, read from them
    alone; `status` is None while the run goes on."""
    arrays = {name: [""] * length for name, length in ARRAYS[program].items()}
    results = {key: "" for key in RESULTS} if program == "quadstat" else {}
    marks = {name: [""] * length for name, length in ARRAYS[program].items()}
    echoes = 0
    asking = None
    refused = False
    for stream, line in tagged:
        if stream == "stderr":
            refused = asking is not None
            continue
        # A refused answer stays marked while its cell is asked for again.
        if program == "quadstat" and line == PROMPT:
            asking = echoes
        elif program == "quadstat" and ECHO.match(line):
            arrays["valores"][echoes] = ECHO.match(line).group(1)
            echoes += 1
            asking = None
            refused = False
        elif LISTINGS[program].match(line):
            name, index, value = LISTINGS[program].match(line).groups()
            arrays[name or "valor"][int(index)] = value
        elif program == "quadstat":
            for key, pattern in RESULTS.items():
                if pattern.match(line):
                    results[key] = pattern.match(line).group(1)
    if status is None and asking is not None:
        marks["valores"][asking] = "recusado" if refused else "esperando"
    if status not in (None, 0):
        for name, cells in arrays.items():
            for index, value in enumerate(cells):
                if value == "":
                    marks[name][index] = "faltou"
    return {"arrays": arrays, "marks": marks, "results": results}


READ_PICTURE = """
const section = document.getElementById("picture");
const drawing = section.querySelector('[role="img"]');
const arrays = {}, marks = {};
for (const array of section.querySelectorAll("[data-array]")) {
    const cells = [...array.querySelectorAll("[data-index]")];
    arrays[array.dataset.array] = cells.map((cell) => cell.textContent);
    marks[array.dataset.array] = cells.map((cell) =>
        cell.parentElement.querySelector(".picture-mark").textContent);
    if (cells.some((cell, index) => cell.dataset.index !== String(index)))
        arrays[array.dataset.array] = "cells out of order";
}
const results = {};
for (const result of section.querySelectorAll("[data-result]"))
    results[result.dataset.result] = result.textContent;
const end = section.querySelector(".picture-end");
return {
    arrays, marks, results,
    label: drawing.getAttribute("aria-label"),
    end: end && !end.hidden ? end.innerText : null,
};
"""

# The chart's geometry: the mean line, and per value its dot and bar.
READ_CHART = """
const box = (element) => element.getBoundingClientRect();
const section = document.getElementById("picture");
const plot = section.querySelector(".picture-plot");
if (!plot || !plot.classList.contains("is-ready")) return null;
const marks = [...plot.querySelectorAll(".picture-mean-mark")].map(box);
const rows = [...plot.querySelectorAll(".picture-row:not(.picture-head) .picture-track")].map((track) => {
    const bar = track.querySelector(".picture-bar");
    const dot = box(track.querySelector(".picture-dot"));
    const b = box(bar);
    const t = box(track);
    return {
        track: [t.left, t.right],
        dot: (dot.left + dot.right) / 2,
        bar: bar.hidden ? null : [b.left, b.right],
        styles: bar.style.cssText + track.querySelector(".picture-dot").style.cssText,
    };
});
const values = [...plot.querySelectorAll(".picture-row-value")].map((value) => value.textContent);
const centres = marks.map((mark) => (mark.left + mark.right) / 2);
return { mean: centres[0], meanSpread: Math.max(...centres) - Math.min(...centres), rows, values,
         legend: section.querySelector(".picture-legend").textContent };
"""


def check_chart(chart, arrays, results, failures, where):
    """The chart places each value by its printed number: order and ties as
    the exact numbers have them, the mean between, and every bar running from
    the mean to its value inside its track."""
    values = arrays["valores"]
    if results.get("media", "") == "" or "" in values:
        if chart is not None:
            failures.append(f"{where}: the chart is drawn before the mean is printed")
        return
    if chart is None:
        failures.append(f"{where}: no chart after the mean line")
        return
    if chart["values"] != values:
        failures.append(f"{where}: chart values {chart['values']} != printed {values}")
    if chart["meanSpread"] > 0.5:
        failures.append(f"{where}: the mean marks of the rows do not line up")
    if chart["legend"] != f"media = {results['media']}":
        failures.append(f"{where}: the legend {chart['legend']!r} is not the printed mean")
    exact = [Fraction(value) for value in values]
    mean = Fraction(results["media"])
    points = [row["dot"] for row in chart["rows"]]
    for row in chart["rows"]:
        if "NaN" in row["styles"] or "Infinity" in row["styles"]:
            failures.append(f"{where}: bad bar style {row['styles']}")
        low, high = row["track"]
        if not low - 1 <= row["dot"] <= high + 1:
            failures.append(f"{where}: a dot lies outside its track")
    # Each dot sits where a linear scale through the two outermost values
    # puts its exact value, and so does the mean line: a fault of scale
    # or of sign moves some of them by more than a pixel.
    low, high = min(exact), max(exact)
    if low < high:
        first = points[exact.index(low)]
        last = points[exact.index(high)]
        if not last > first:
            failures.append(f"{where}: the largest value is not right of the smallest")
        scale = Fraction(last - first) / (high - low)
        for i, a in enumerate(exact + [mean]):
            at = chart["mean"] if i == len(exact) else points[i]
            if abs(first + (a - low) * scale - Fraction(at)) > 1:
                failures.append(f"{where}: {'the mean' if i == len(exact) else f'valores[{i}]'} off the scale")
    for i, a in enumerate(exact):
        bar = chart["rows"][i]["bar"]
        if a == mean:
            if bar is not None:
                failures.append(f"{where}: a bar for a value equal to the mean")
            if abs(points[i] - chart["mean"]) > 0.5:
                failures.append(f"{where}: a value equal to the mean off the mean line")
            continue
        if bar is None:
            failures.append(f"{where}: no bar for valores[{i}]")
            continue
        if (a < mean) != (points[i] < chart["mean"]) and abs(points[i] - chart["mean"]) > 0.5:
            failures.append(f"{where}: valores[{i}] on the wrong side of the mean")
        # However short the distance, its bar stays in sight.
        near, far = sorted([chart["mean"], points[i]])
        if bar[0] > near + 1 or bar[1] < far - 1 or bar[1] - bar[0] < 2:
            failures.append(f"{where}: bar {bar} does not span mean..value {near}..{far}")


def check_picture(shown, expected, program, status, failures, where):
    for key in ("arrays", "marks", "results"):
        if shown[key] != expected[key]:
            failures.append(f"{where}: {key} {shown[key]} != {expected[key]}")
    # The text alternative lists every cell as it stands.
    label = shown["label"] or ""
    for name, cells in expected["arrays"].items():
        for index, value in enumerate(cells):
            said = f"{name}[{index}] = {value}" if value else f"{name}[{index}] "
            if said not in label:
                failures.append(f"{where}: the text alternative lacks {said!r}: {label!r}")
    for key, value in expected["results"].items():
        if value and value not in label:
            failures.append(f"{where}: the text alternative lacks the {key} {value}")
    if status is None:
        if shown["end"] is not None:
            failures.append(f"{where}: an end is shown while the run goes on")
    elif shown["end"] is None or f"status {status}" not in shown["end"]:
        failures.append(f"{where}: the end line {shown['end']!r} does not give status {status}")
    elif (status != 0) != ("ERRO" in shown["end"]):
        failures.append(f"{where}: the end line {shown['end']!r} misses or misplaces ERRO")
    elif status != 0 and f"status {status}" not in label:
        failures.append(f"{where}: the text alternative does not tell the early end")


def chunks(text, seed):
    """Cuts `text` at arbitrary places, as the program's writes may come."""
    pieces = []
    rng = random.Random(seed)
    while text:
        size = rng.randint(1, 9)
        pieces.append(text[:size])
        text = text[size:]
    return pieces


class Browser:
    """Headless Chromium, driven by Selenium through chromedriver."""

    def __init__(self, chromium, chromedriver):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="vetores-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in (
            "--headless=new",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            f"--user-data-dir={self.profile}",
            "--window-size=1280,800",
        ):
            options.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service(chromedriver), options=options)

    def viewport(self, width, height, scale=1):
        self.driver.execute_cdp_cmd(
            "Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": False},
        )

    def forced_colors(self, active):
        features = [{"name": "forced-colors", "value": "active" if active else "none"}]
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": features})

    def screenshot(self, path):
        """The whole page, however long, as a PNG."""
        import base64

        shot = self.driver.execute_cdp_cmd(
            "Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True}
        )
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


REPLAY = """
const [observer, calls] = [harnessObservers[0], arguments[0]];
for (const [method, ...args] of calls) observer[method](...args);
"""


def replay_case(browser, case, programs, failures):
    tagged, status = transcript(case, programs)
    where = case.name
    browser.run(REPLAY, [["begin", case.program]])
    shown = browser.run(READ_PICTURE)
    check_picture(shown, expected_picture(case.program, [], None), case.program, None, failures, where)
    # Line by line: after each, the picture is what the lines so far say.
    for count, (stream, line) in enumerate(tagged, 1):
        browser.run(REPLAY, [["output", stream, line + "\n"]])
        expected = expected_picture(case.program, tagged[:count], None)
        shown = browser.run(READ_PICTURE)
        at = f"{where}, line {count}"
        check_picture(shown, expected, case.program, None, failures, at)
        if case.program == "quadstat":
            check_chart(browser.run(READ_CHART), expected["arrays"], expected["results"], failures, at)
    browser.run(REPLAY, [["end", status]])
    final = expected_picture(case.program, tagged, status)
    check_picture(browser.run(READ_PICTURE), final, case.program, status, failures, f"{where}, end")
    # The same run again in arbitrary chunks, the streams interleaved as
    # written: a fresh run first clears what the last one showed.
    calls = [["begin", case.program]]
    for stream, line in tagged:
        calls += [["output", stream, piece] for piece in chunks(line + "\n", case.name)]
    browser.run(REPLAY, calls + [["end", status]])
    check_picture(browser.run(READ_PICTURE), final, case.program, status, failures, f"{where}, chunks")
    if case.program == "quadstat":
        chart = browser.run(READ_CHART)
        check_chart(chart, final["arrays"], final["results"], failures, f"{where}, chunks")
    return tagged, status


# Everything the picture shows stays inside it, and nothing makes the page
# scroll sideways: a number too long for its box or a label past the edge
# of a track would.
READ_LAYOUT = """
const page = document.documentElement;
const section = document.getElementById("picture").getBoundingClientRect();
const faults = [];
if (page.scrollWidth > page.clientWidth) faults.push(`the page scrolls sideways: ${page.scrollWidth} > ${page.clientWidth}`);
const selector = "[data-index], [data-result], .picture-row-value, .picture-mean-tag, .picture-legend, .picture-index, .picture-end";
for (const element of document.getElementById("picture").querySelectorAll(selector)) {
    const box = element.getBoundingClientRect();
    if (box.width === 0) continue;
    if (element.scrollWidth > element.clientWidth + 1 && element.clientWidth > 0)
        faults.push(`${element.className || element.tagName} overflows: ${element.textContent}`);
    if (box.left < section.left - 1 || box.right > section.right + 1)
        faults.push(`${element.className || element.tagName} sticks out of the picture: ${element.textContent}`);
}
return faults;
"""

# In forced colours the page's colours are gone: each cell, bar and dot
# must still have a border or a fill of the system's own colours, and the
# two sides of the mean must still differ.
READ_FORCED = """
const faults = [];
if (!matchMedia("(forced-colors: active)").matches) return ["forced colours are not active"];
const visible = (element) => {
    const style = getComputedStyle(element);
    const border = ["Top", "Right", "Bottom", "Left"].some((side) =>
        style[`border${side}Style`] !== "none" && parseFloat(style[`border${side}Width`]) > 0);
    return border || style.backgroundColor !== getComputedStyle(document.body).backgroundColor;
};
for (const element of document.querySelectorAll("#picture [data-index], #picture .picture-bar:not([hidden]), #picture .picture-dot, #picture .picture-mean-mark"))
    if (!visible(element)) faults.push(`${element.className} has neither border nor fill`);
const above = document.querySelector("#picture .picture-bar.is-above");
const below = document.querySelector("#picture .picture-bar.is-below");
if (above && below && getComputedStyle(above).backgroundColor === getComputedStyle(below).backgroundColor)
    faults.push("bars above and below the mean look the same");
return faults;
"""

RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } })
    .then((results) => done(results.violations.map((v) =>
        `${v.id}: ${v.help} (${v.nodes.map((node) => node.target.join(" ")).join(", ")})`)))
    .catch((error) => done([`axe failed: ${error}`]));
"""

# The sizes the picture is looked at: a projector or laptop, a phone, and
# the laptop at 200% zoom, which halves its width in CSS pixels.
SIZES = [("1280x800", 1280, 800, 1), ("390x844", 390, 844, 1), ("1280x800-zoom200", 640, 400, 2)]

# The states that each size is checked and photographed in: (case, how
# many of its lines, whether the run has ended).
STATES = [
    ("quadstat-waiting", "refused", 3, False),
    ("quadstat-results", "one-huge", None, True),
    ("quadstat-both-ends", "both-ends", None, True),
    ("quadstat-early-end", "early-end", None, True),
    ("initlist", "initlist", None, True),
    ("clearlist", "clearlist", 2, False),
]


def show(browser, case, programs, count, ended):
    tagged, status = transcript(case, programs)
    if count is not None:
        tagged = tagged[:count]
    calls = [["begin", case.program]] + [["output", stream, line + "\n"] for stream, line in tagged]
    browser.run(REPLAY, calls + ([["end", status]] if ended else []))


def check_looks(browser, programs, axe, screenshots, failures):
    """Every state at every size, and in forced colours: laid out inside the
    picture, axe-core clean, and photographed."""
    by_name = {case.name: case for case in CASES}
    for forced in (False, True):
        browser.forced_colors(forced)
        for size, width, height, scale in SIZES if not forced else SIZES[:2]:
            browser.viewport(width, height, scale)
            for state, name, count, ended in STATES:
                where = f"{state} at {size}{' in forced colours' if forced else ''}"
                show(browser, by_name[name], programs, count, ended)
                failures += [f"{where}: {fault}" for fault in browser.run(READ_LAYOUT)]
                if forced:
                    failures += [f"{where}: {fault}" for fault in browser.run(READ_FORCED)]
                if axe and not forced:
                    failures += [f"{where}: {fault}" for fault in browser.driver.execute_async_script(RUN_AXE)]
                if screenshots:
                    suffix = "-forced-colors" if forced else ""
                    browser.screenshot(os.path.join(screenshots, f"{state}-{size}{suffix}.png"))
    browser.forced_colors(False)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for program in ARRAYS:
        parser.add_argument(f"--{program}", required=True, help=f"the native {program}")
    parser.add_argument("--page", required=True, help="the page with the picture")
    parser.add_argument("--axe", help="axe-core's axe.min.js")
    parser.add_argument("--screenshots", help="a folder for screenshots")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--chromedriver", default=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    options = parser.parse_args()
    programs = {program: getattr(options, program) for program in ARRAYS}

    for tool in (options.chromium, options.chromedriver):
        if not os.access(tool, os.X_OK):
            print(f"skipped: {tool} is missing (apt-get install chromium chromium-driver)")
            return SKIPPED
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("skipped: python3-selenium is missing (apt-get install python3-selenium)")
        return SKIPPED

    failed = 0
    browser = Browser(options.chromium, options.chromedriver)
    try:
        browser.driver.get("file://" + os.path.abspath(options.page))
        if options.axe:
            with open(options.axe, encoding="utf-8") as source:
                browser.run(source.read())
        if options.screenshots:
            os.makedirs(options.screenshots, exist_ok=True)
        checks = [(case.name, lambda failures, case=case: replay_case(browser, case, programs, failures))
                  for case in CASES]
        checks.append(("looks", lambda failures: check_looks(
            browser, programs, options.axe, options.screenshots, failures)))
        for name, check in checks:
            failures = []
            check(failures)
            print(f"{'FAIL' if failures else 'ok'}: {name}")
            for failure in failures[:10]:
                print(f"  {failure}")
            failed += bool(failures)
    finally:
        browser.close()
    if not options.axe:
        print("axe-core not given (--axe): the accessibility rules were not checked")
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
