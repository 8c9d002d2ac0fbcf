# SPDX-License-Identifier: MIT
"""The teacher's exports, in a headless browser with the network off:

- "Baixar casos do VPL" works before any session is opened, for each
  program; later, for quadstat, with a case per opened session that
  agrees. Each file is read back as VPL reads vpl_evaluate.cases, and each
  case's input is given to the NATIVE program on a pseudo-terminal with no
  echo, as VPL runs it: its output (stdout and stderr together) and exit
  status must be the case's. "Expected exit code = -N" stands exactly
  where the status N is not 0.
- A session stopped with Ctrl-C, and one whose input has a line that VPL
  would read as a statement, get no case, and the page names them.
- "Baixar planilha" is off until sessions are open; then conferencia.csv
  is, byte for byte, one row per file in the table's order, for a class
  with genuine and altered sessions and a file that is no session, with
  names holding accents, ";" and '"', and one that begins with "=".
- A view resized with the focus at the exports (WebKit's download bars do
  it at every download) leaves the page where it was.

It runs in any of the three engines (browser.py).
"""

import os
import re
import select
import subprocess
import tempfile
import termios
import time
from pathlib import Path

import browser
import harness
import native_terminal
from session_review import OPEN_BY_SCRIPT
from web_cases import CTRL_C, CTRL_D, typed

VALUES = typed("1\n", "2\n", "3\n", "4\n")
AGREES = "O programa, com as mesmas entradas, escreve exatamente esta sessão."
NO_SESSION = "O arquivo não é uma sessão de nenhum destes programas."

# The class: file name, program, the keys typed natively (None: the text
# itself is the file), a change to the native session's lines, and the row
# conferencia.csv must hold for it, as bytes are written (UTF-8, quoted as
# RFC 4180 says, with OWASP's quote before a formula).
CLASS = [
    # A genuine session, its name with an accent, ";" and '"' (quoted, the
    # quotes doubled).
    ('Conceição; turma "A".txt', "quadstat", VALUES, None,
     f'"Conceição; turma ""A"".txt";quadstat;confere;;{AGREES}'),
    # An altered one: its first differing line and both versions of it.
    ("joão-quadstat.txt", "quadstat", VALUES, lambda lines: lines[:20] + [lines[20].replace("1.250", "1.350")] + lines[21:],
     "joão-quadstat.txt;quadstat;difere;21;Na sessão entregue: “=== A variancia do vetor eh = 1.350 ===”. "
     "O programa escreve: “=== A variancia do vetor eh = 1.250 ===”."),
    # A file that is no session, named like a formula: it must stay text.
    ("=SOMA(1;2).txt", None, "Notas da turma\n", None, f"\"'=SOMA(1;2).txt\";;não é sessão;;{NO_SESSION}"),
    # A refused value: a case, named after the file.
    ("refused.txt", "quadstat", typed("dois\n", "5\n", "6\n", "7\n", "8\n"), None, f"refused.txt;quadstat;confere;;{AGREES}"),
    # The input ends before the fourth value: a case whose status is 1.
    ("short.txt", "quadstat", typed("1\n", "2\n", "3\n", CTRL_D), None, f"short.txt;quadstat;confere;;{AGREES}"),
    # Stopped with Ctrl-C: no case, which VPL could not send.
    ("ctrl-c.txt", "quadstat", typed("1\n", "2" + CTRL_C), None, f"ctrl-c.txt;quadstat;confere;;{AGREES}"),
    # A line that VPL would read as an Output statement: no case.
    ("misread.txt", "quadstat", typed("1\n", "  OutPut  = 2\n", "2\n", "3\n", "4\n"), None, f"misread.txt;quadstat;confere;;{AGREES}"),
    # A session of another program: a row, and no quadstat case.
    ("initlist-sessao.txt", "initlist", [], None, f"initlist-sessao.txt;initlist;confere;;{AGREES}"),
]
CSV_HEADER = "arquivo;programa;resultado;linha;detalhe"

DEFAULT_CASES = {
    "quadstat": [
        "valores simples", "valores negativos", "octal e hexadecimal", "valor recusado e nova tentativa",
        "dois valores numa linha", "extremos de 32 bits", "entrada que acaba antes de quatro valores",
    ],
    "initlist": ["sem entrada"],
    "clearlist": ["sem entrada"],
}
# The sessions that become quadstat cases, and those left out, with a word
# the page's reason must hold.
SESSION_CASES = ["Conceição; turma \"A\".txt", "refused.txt", "short.txt"]
LEFT_OUT = {"ctrl-c.txt": "Ctrl-C", "misread.txt": "output ="}

# Statement names, as the built-in evaluator compares them: the letters
# before the first "=", in lower case.
KNOWN = {"case", "input", "output", "expectedexitcode"}
OTHER_STATEMENTS = {"inputend", "outputend", "gradereduction", "failmessage", "programtorun", "programarguments", "variation"}


def vpl_cases(text):
    """Reads a cases file as VPL's built-in evaluator does: a statement is
    a line whose letters before its first "=" name one; Input and Output go
    on, a line at a time, until the next statement. Returns a list of
    {name, input, output, exit} and a list of faults."""
    cases, faults, state, current = [], [], None, None
    for number, line in enumerate(text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"), 1):
        at = line.find("=")
        tag = re.sub("[^a-z]", "", line[:at].lower()) if at >= 0 else None
        if tag in OTHER_STATEMENTS or tag == "multilineend":
            faults.append(f"line {number}: a statement this file must not use: {line!r}")
        if state and tag not in KNOWN and tag not in OTHER_STATEMENTS:
            current[state] += line + "\n"
            continue
        state = None
        if tag == "case":
            current = {"name": line[at + 1 :].strip(), "input": None, "output": None, "exit": None}
            cases.append(current)
        elif current is None:
            if line.strip():
                faults.append(f"line {number}: {line!r} before any case")
        elif tag == "expectedexitcode":
            current["exit"] = int(line[at + 1 :])
        elif tag in ("input", "output"):
            if current[tag] is not None:
                faults.append(f"{current['name']}: two {tag} statements")
            current[tag] = line[at + 1 :] + "\n"
            state = tag
        elif line.strip():
            faults.append(f"line {number}: an unexpected line {line!r}")
    for case in cases:
        # The output ends at the next statement, less its last line end;
        # an exact one is what lies between its first and last quotes.
        output = (case["output"] or "")[:-1].strip()
        if len(output) < 2 or output[0] != '"' or output[-1] != '"':
            faults.append(f"{case['name']}: the output is not exact text: {output!r}")
        case["output"] = output[1:-1]
    return cases, faults


def run_native(path, input_text):
    """Runs a native program as VPL does: on a pseudo-terminal in canonical
    mode with no echo, its input there at once and then the end of the
    input. Returns (stdout and stderr as the terminal got them, less the
    CRs it added, status)."""
    controller, device = os.openpty()
    attributes = termios.tcgetattr(device)
    attributes[3] = (attributes[3] | termios.ICANON) & ~termios.ECHO
    termios.tcsetattr(device, termios.TCSANOW, attributes)
    process = subprocess.Popen([path], stdin=device, stdout=device, stderr=device, start_new_session=True, close_fds=True)
    os.close(device)
    os.write(controller, input_text.encode("utf-8") + b"\x04")
    output = b""
    deadline = time.monotonic() + native_terminal.TIMEOUT
    while time.monotonic() < deadline:
        if select.select([controller], [], [], 0.1)[0]:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # the program has ended and closed its side
                break
            if not chunk:
                break
            output += chunk
    else:
        process.kill()
    os.close(controller)
    return output.decode("utf-8").replace("\r", ""), process.wait(native_terminal.TIMEOUT)


def download(page, selector):
    """Clicks `selector` and returns (name, bytes) of the file it downloads."""
    before = set(page.downloads.iterdir())
    page.click(selector)
    deadline = time.monotonic() + browser.TIMEOUT
    while time.monotonic() < deadline:
        new = [
            path
            for path in set(page.downloads.iterdir()) - before
            if path.is_file() and not path.name.startswith(".") and not path.name.endswith((".crdownload", ".part"))
        ]
        if new:
            time.sleep(0.05)  # let the writer close it
            data = new[0].read_bytes()
            new[0].unlink()
            page.downloaded()
            return new[0].name, data
        time.sleep(0.02)
    raise AssertionError(f"{selector} downloaded no file")


def export_cases(page, program):
    page.script(
        "document.querySelector('input[name=\"export-programa\"][value=\"' + arguments[0] + '\"]').click();",
        program,
    )
    name, data = download(page, 'button[data-export="vpl"]')
    page.wait_for("document.body.dataset.exported === 'vpl'", "the cases' notice")
    return name, data.decode("utf-8"), page.script("return document.getElementById('export-notice').textContent;")


def check_cases(tally, options, page, program, expected_names, label):
    name, text, notice = export_cases(page, program)
    cases, problems = vpl_cases(text)
    if name != "vpl_evaluate.cases":
        problems.append(f"downloaded as {name!r}")
    names = [case["name"] for case in cases]
    if names != expected_names:
        problems.append(f"cases {names}, expected {expected_names}")
    seconds = f"{2 * len(cases)} s"
    if seconds not in notice:
        problems.append(f"the notice does not give the time limit, {seconds}: {notice!r}")
    tally.report(f"{label}: {program}'s cases file reads as VPL reads it", problems)

    for case in cases:
        problems = []
        output, status = run_native(options.natives[program], case["input"] or "")
        if case["output"] != output:
            problems.append(f"output {case['output']!r}, the native program writes {output!r}")
        # The exit-code rule: stated, negative, exactly where the status is not 0.
        if (case["exit"] is None) != (status == 0) or (case["exit"] is not None and case["exit"] != -status):
            problems.append(f"expected exit code {case['exit']!r} for a status of {status}")
        # The syntax rules: no space after "Input =", no Input for no input.
        if case["input"] is not None and (case["input"].startswith(" ") or case["input"] == "\n"):
            problems.append(f"the input begins with a space or is empty: {case['input']!r}")
        tally.report(f"{label}: {program}, case {case['name']!r} against the native program", problems)
    return notice


# Where the element with the focus is: its name, whether its middle lies
# in the view (where a click aims), its top and the view's height, once
# the page has had the frames its resize handlers take.
FOCUS_IN_VIEW = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => {
    const focused = document.activeElement, box = focused.getBoundingClientRect(), middle = (box.top + box.bottom) / 2;
    done([focused.dataset.export ?? focused.tagName, middle >= 0 && middle <= window.innerHeight, Math.round(box.top), window.innerHeight]);
})));
"""


def keeps_place(page):
    """The view made shorter and then as tall as it was, after a click on
    "Baixar casos do VPL": that button must still be in view. Returns the
    problems."""
    if page.engine != "webkit":  # in WebKit, every download's bar has just done it
        height = page.script("return window.innerHeight;")
        page.set_view(page.width, height - 200)
        page.set_view(page.width, height)
    focused, in_view, top, height = page.async_script(FOCUS_IN_VIEW)
    if focused != "vpl":
        return [f"the focus is on {focused}, not on the button pressed"]
    return None if in_view else [f"the page has moved: the button is at {top} px, in a view {height} px high"]


def write_class(natives, folder):
    """Writes the class's files; returns their paths, in CLASS's order."""
    paths = []
    for file, program, steps, change, _ in CLASS:
        if program is None:
            text = steps
        else:
            _, text, _, _ = native_terminal.run(natives, program, steps)
            if change:
                text = "\n".join(change(text.split("\n")))
        path = folder / file
        path.write_text(text, encoding="utf-8")
        paths.append(path)
    return paths


def open_files(page, paths):
    page.script("document.body.removeAttribute('data-checked');")
    if page.engine == "chromium":
        field = page.driver.find_element("css selector", 'input[type="file"][data-open="session"]')
        field.send_keys("\n".join(str(path) for path in paths))
    else:
        page.script(OPEN_BY_SCRIPT, [[path.name, path.read_text(encoding="utf-8")] for path in paths])
    page.wait_for("document.body.dataset.checked !== undefined", "the sessions to be checked")


def export_checks(options, tally):
    with browser.Browser() as page, tempfile.TemporaryDirectory(prefix="vetores-exports-") as scratch:
        page.open(options.page)
        disabled = page.script("return document.querySelector('button[data-export=\"planilha\"]').disabled;")
        tally.report("before any session, Baixar planilha is off", None if disabled else "it is on")
        for program, names in DEFAULT_CASES.items():
            check_cases(tally, options, page, program, names, "before sessions")
        # A resized view (a window resized, a phone's toolbar hidden as the
        # page scrolls, a download bar) with the focus away from the
        # terminal leaves the page where the reader has it: scrolled back to
        # the terminal, a click at the exports would land elsewhere.
        tally.report("a resized view leaves the page at the exports", keeps_place(page))

        paths = write_class(options.natives, Path(scratch))
        open_files(page, paths)
        order = page.script("return [...document.querySelectorAll('[data-session-file]')].map((row) => row.dataset.sessionFile);")
        rows = {file: row for file, _, _, _, row in CLASS}
        problems = [] if sorted(order) == sorted(rows) else [f"the table holds {order}"]
        name, data = download(page, 'button[data-export="planilha"]')
        expected = ("\ufeff" + "".join(line + "\r\n" for line in [CSV_HEADER] + [rows[file] for file in order if file in rows])).encode("utf-8")
        if name != "conferencia.csv":
            problems.append(f"downloaded as {name!r}")
        if data != expected:
            got = data.decode("utf-8", "replace").split("\r\n")
            want = expected.decode("utf-8").split("\r\n")
            problems += [f"row {i}: {g!r}, expected {w!r}" for i, (g, w) in enumerate(zip(got, want)) if g != w] or [f"{data!r}"]
        tally.report("conferencia.csv, byte for byte, in the table's order", problems)

        sessions = [file for file in order if file in SESSION_CASES]
        notice = check_cases(tally, options, page, "quadstat", DEFAULT_CASES["quadstat"] + sessions, "with sessions")
        problems = []
        for file, word in LEFT_OUT.items():
            if not re.search(re.escape(file) + ":[^.]*" + re.escape(word), notice, re.IGNORECASE):
                problems.append(f"the notice does not say that {file} is left out for {word!r}: {notice!r}")
        tally.report("sessions left out are named, with the reason", problems)
        check_cases(tally, options, page, "initlist", DEFAULT_CASES["initlist"], "with sessions")
        tally.report("axe with the exports' notice and the table", page.axe(options.axe))
        tally.report("console", page.console_errors())
        tally.report("requests", page.foreign_requests())


if __name__ == "__main__":
    harness.browser_test(__doc__, export_checks, natives=True, axe=True)
