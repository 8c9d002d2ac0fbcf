# SPDX-License-Identifier: MIT
"""What the picture of the arrays must show, read from the program's own
output lines alone, and the page's scripts that read what it does show:
the cells and their marks, the results, the text alternative, the chart's
geometry, its layout and its look in forced colours."""

import json
import re
from fractions import Fraction
from pathlib import Path

# The programs' lines, as the native programs print them, kept in one file
# that every test of the picture reads (the unit tests check it against the
# native programs' real output).
LINES = json.loads((Path(__file__).parent / "program_lines.json").read_text(encoding="utf-8"))
LINES.pop("about")
FORMATS = {"%i": r"(-?\d+)", "%.3f": r"(-?\d+\.\d{3})"}


def line_pattern(text, arrays=None):
    """The pattern of a line written as in program_lines.json; %a takes one
    of `arrays`, and a line without it gives the name as ""."""
    pattern = re.escape(text)
    for directive, group in FORMATS.items():
        pattern = pattern.replace(re.escape(directive), group)
    if arrays is not None:
        names = "|".join(re.escape(name) for name in arrays)
        pattern = pattern.replace(re.escape("%a"), f"({names})") if "%a" in text else "()" + pattern
    return re.compile(pattern + "$")


ARRAYS = {program: lines["arrays"] for program, lines in LINES.items()}
PROMPT = LINES["quadstat"]["prompt"]
ECHO = line_pattern(LINES["quadstat"]["echo"])
LISTINGS = {program: line_pattern(lines["listing"], lines["arrays"]) for program, lines in LINES.items()}
RESULTS = {key: line_pattern(text) for key, text in LINES["quadstat"]["results"].items()}


def unknown_lines(program, tagged):
    """The stdout lines among `tagged` that are none of the program's lines
    in program_lines.json (blank lines are)."""
    lines = LINES[program]
    known = [line_pattern(lines["listing"], lines["arrays"])] + [line_pattern(text) for text in lines["results"].values()]
    if "prompt" in lines:
        known += [line_pattern(lines["prompt"]), line_pattern(lines["echo"])]
    return [line for stream, line in tagged if stream == "stdout" and line and not any(p.match(line) for p in known)]


def expected_picture(program, tagged, status):
    """What the picture must show after the lines `tagged`, read from them
    alone; `status` is None while the run goes on."""
    arrays = {name: [""] * length for name, length in ARRAYS[program].items()}
    results = {key: "" for key in RESULTS} if program == "quadstat" else {}
    marks = {name: [""] * length for name, length in ARRAYS[program].items()}
    echoes = 0
    asking = None
    refused = False
    complaints = []
    for stream, line in tagged:
        if stream == "stderr":
            refused = asking is not None
            complaints.append(line)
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
            arrays[name or next(iter(arrays))][int(index)] = value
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
    # The program's last complaint is shown, as text, beside the cell it
    # refused while that cell is asked for again, and with an early end.
    shown = (status is None and asking is not None and refused) or status not in (None, 0)
    messages = complaints[-1:] if shown else []
    return {"arrays": arrays, "marks": marks, "results": results, "messages": messages}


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
const messages = [...section.querySelectorAll(".picture-message")]
    .filter((message) => message.offsetParent !== null)
    .map((message) => message.textContent);
return {
    arrays, marks, results, messages,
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
    if chart["legend"] != f"média = {results['media']}":
        failures.append(f"{where}: the legend {chart['legend']!r} is not the printed mean")
    exact = [Fraction(value) for value in values]
    mean = Fraction(results["media"])
    points = [row["dot"] for row in chart["rows"]]
    for row in chart["rows"]:
        if "NaN" in row["styles"] or "Infinity" in row["styles"]:
            failures.append(f"{where}: bad bar style {row['styles']}")
        # A margin keeps every dot off the track's ends: one at an end, or
        # outside, was placed by a broken scale.
        low, high = row["track"]
        if not low + 2 <= row["dot"] <= high - 2:
            failures.append(f"{where}: a dot at {row['dot']} is not inside its track {low}..{high}")
    if not chart["rows"][0]["track"][0] + 2 <= chart["mean"] <= chart["rows"][0]["track"][1] - 2:
        failures.append(f"{where}: the mean line at {chart['mean']} is not inside the tracks")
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


def check_picture(shown, expected, status, failures, where):
    # A run that ended well printed every cell and every result: were one
    # left empty, the program's lines have changed from program_lines.json,
    # and nothing here would see the picture miss them.
    if status == 0:
        unread = [name for name, cells in expected["arrays"].items() if "" in cells]
        unread += [key for key, value in expected["results"].items() if value == ""]
        if unread:
            failures.append(f"{where}: status 0, yet no line filled {unread}: the output is not as program_lines.json has it")
    for key in ("arrays", "marks", "results", "messages"):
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



def tagged_lines(chunks, ended):
    """The whole lines in `chunks`, [(stream, text)] in the order written,
    as [(stream, line)]; a run that has ended adds what it left without a
    line end."""
    partial = {"stdout": "", "stderr": ""}
    lines = []
    for stream, text in chunks:
        pieces = (partial[stream] + text).split("\n")
        partial[stream] = pieces.pop()
        lines += [(stream, line) for line in pieces]
    if ended:
        lines += [(stream, rest) for stream, rest in partial.items() if rest]
    return lines
