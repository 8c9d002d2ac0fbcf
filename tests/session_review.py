# SPDX-License-Identifier: MIT
"""The teacher's side of the page: sessions as the native programs leave
them on a Linux terminal, opened on the page and checked against its own
programs, in a headless browser with the network off.

- Every genuine session verifies, whatever keys its transcript hides
  (Ctrl-D at the end of the input or in mid-line, a paste, edits).
- A table of alterations of genuine sessions is caught, each at its line.
- A file that is no session gets no verdict.
- Opened together, the files make a table, one row per file.
- Stepping through a session shows, after each hand-over, what the native
  program's terminal showed after the same keys, and the picture holds the
  values echoed by then, with the cell asked for marked.
- "Copiar link" gives an address that replays the same session.
- Printed, the transcript and the picture fit one A4 page, with no buttons
  (in Chromium, whose driver prints to a file).

It runs in any of the three engines (browser.py).
"""

import base64
import dataclasses
import re
import tempfile
from pathlib import Path

import browser
import harness
import native_terminal
import picture_checks
import web_cases
from web_cases import BACKSPACE, CTRL_C, CTRL_D, CTRL_U, CTRL_W, typed


@dataclasses.dataclass
class Genuine:
    name: str
    program: str
    steps: list
    # Whether each step is one hand-over that the transcript shows as such,
    # so that the page's steps are the steps typed.
    stepwise: bool = False


GENUINE = [
    # The plain path.
    Genuine("values", "quadstat", typed("1\n", "2\n", "3\n", "4\n"), stepwise=True),
    # Octal, hexadecimal, signs and the ends of the 32-bit range.
    Genuine("notations", "quadstat", typed("010\n", "0x10\n", "-2147483648\n", "+2147483647\n")),
    # Refused values, each asked for again: a word and a number beyond the range.
    Genuine("refused", "quadstat", typed("dois\n", "99999999999\n", "1\n", "2\n", "3\n", "4\n"), stepwise=True),
    # Two values on one line: the program waits once for both.
    Genuine("two-on-a-line", "quadstat", typed("1 2\n", "3\n", "4\n"), stepwise=True),
    # Ctrl-D on an empty line before the fourth value: the input ends there.
    Genuine("ctrl-d-at-end", "quadstat", typed("1\n", "2\n", "3\n", CTRL_D), stepwise=True),
    Genuine("ctrl-d-at-once", "quadstat", typed(CTRL_D), stepwise=True),
    # Ctrl-D in mid-line, the number going on in the next line: the same
    # screen as one line typed whole.
    Genuine("ctrl-d-mid-line", "quadstat", typed(f"12{CTRL_D}", "3\n", "4\n", "5\n", "6\n")),
    # Ctrl-D in mid-line after a whole value: the answer goes on after the
    # typed text, on the same line.
    Genuine("ctrl-d-mid-line-answer", "quadstat", typed(f"1 {CTRL_D}", "2\n", "3\n", "4\n"), stepwise=True),
    # Ctrl-D twice: the piece of a line, then the end of the input.
    Genuine("ctrl-d-twice", "quadstat", typed(f"12{CTRL_D}", CTRL_D), stepwise=True),
    # Ctrl-C with a line half typed, and at once.
    Genuine("ctrl-c", "quadstat", typed("1\n", "2\n", "3" + CTRL_C), stepwise=True),
    Genuine("ctrl-c-at-once", "quadstat", typed(CTRL_C), stepwise=True),
    # Edits: only the line handed over shows.
    Genuine("edits", "quadstat", typed(f"12{BACKSPACE}3\n", f"999{CTRL_U}4\n", f"1 2{CTRL_W}5\n")),
    # A paste: its lines show before the answers, one left over at the end.
    Genuine("paste", "quadstat", [("paste", "1 2\n3\n4\n9\n")]),
    # Typed text that looks like markup stays text.
    Genuine("markup", "quadstat", typed("<img src=x onerror=alert(1)>\n", "1 2 3 4\n")),
    Genuine("initlist", "initlist", [], stepwise=True),
    Genuine("clearlist", "clearlist", [], stepwise=True),
]


def replace(number, text):
    return lambda lines: lines[: number - 1] + [text] + lines[number:]


def remove(number):
    return lambda lines: lines[: number - 1] + lines[number:]


def insert(number, text):
    return lambda lines: lines[: number - 1] + [text] + lines[number - 1 :]


# Alterations of the "values" session, whose lines are:
#  1 Digite o valor e tecle 'Enter'   2 1   3 Voce teclou: 1   4 Digite...
#  5 2   6 Voce teclou: 2   7 Digite...   8 3   9 Voce teclou: 3   10 Digite...
#  11 4   12 Voce teclou: 4   13 (empty)   14-17 Vetor valores[0..3]=...
#  18 (empty)   19 === A soma...   20 === A media...   21 === A variancia...
#  22 (the cursor's line, empty)
# Each: name, base session, change, the line that must be reported.
ALTERATIONS = [
    # A digit changed in a result.
    ("result-digit", "values", lambda lines: replace(21, lines[20].replace("1.250", "1.350"))(lines), 21),
    ("sum-digit", "values", lambda lines: replace(19, lines[18].replace("10", "11"))(lines), 19),
    # A result line removed.
    ("result-removed", "values", remove(20), 20),
    # An extra echo line.
    ("extra-echo", "values", insert(7, "Voce teclou: 2"), 7),
    # A typed value changed while its echo stays: the echo, as the program
    # writes it for the typed value, is the first line to differ.
    ("typed-value", "values", replace(8, "5"), 9),
    # A listing line changed to agree with a forged echo.
    ("listing", "values", replace(16, "Vetor valores[2]=5"), 16),
    # The session cut short: in the results, and where the program waits.
    ("cut-in-results", "values", lambda lines: lines[:19] + [""], 20),
    ("cut-at-a-wait", "values", lambda lines: lines[:7] + [""], 8),
    # A refusal taken out of a session with refused values.
    ("refusal-removed", "refused", remove(3), 3),
    # One line of a listing program changed.
    ("initlist-value", "initlist", replace(7, "vetor valor[1] = 21"), 7),
]

NOT_SESSIONS = [
    ("notas.txt", "Prova de segunda-feira\nNotas da turma\n"),
    ("vazio.txt", ""),
]

READ_ROWS = """
return [...document.querySelectorAll('[data-session-file]')].map((row) => ({
    file: row.dataset.sessionFile,
    verdict: row.dataset.verdict ?? null,
    line: row.dataset.verdictLine ?? null,
    text: row.textContent,
}));
"""


# Keeps what the page's live regions say: each time a region's contents
# change, its text then and how it speaks (polite or assertive), as a
# screen reader is told of it; and what the reader's log adds.
LIVE_RECORDER = """
window.said = [];
const live = "[aria-live], [role=status], [role=log], [role=alert]";
const voice = (region) => region.getAttribute("aria-live") ?? (region.getAttribute("role") === "alert" ? "assertive" : "polite");
new MutationObserver((records) => {
    const regions = new Set();
    for (const record of records) {
        const node = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
        const region = node?.closest(live);
        if (region) regions.add(region);
    }
    for (const region of regions)
        said.push({ region: region.id, voice: voice(region), text: region.textContent });
}).observe(document.body, { childList: true, characterData: true, subtree: true });
"""


def said_once(review, message, where):
    """What is wrong with how `message` was said since the last call: once,
    politely, and no replayed line said by the reader's log."""
    said = review.page.script("const said = window.said; window.said = []; return said;")
    saying = [entry for entry in said if message and message in entry["text"]]
    problems = []
    if len(saying) != 1 or saying[0]["voice"] != "polite":
        problems.append(f"{where}: {message!r} said {len(saying)} times: {saying!r}")
    logged = [entry["text"] for entry in said if entry["region"] == "live-output" and entry["text"]]
    if logged:
        problems.append(f"{where}: the log said {logged!r}")
    return problems


# The session as text that a screen reader reads back ("Sessão em texto").
READ_COPY = """
return [...document.querySelectorAll("#session-lines > *")].map((line) => line.textContent.trimEnd()).join("\\n").replace(/\\n+$/, "");
"""


def check_copy(review, native_screen, where, problems):
    """At a step, the copy read back is what the native terminal showed."""
    copy = review.page.script(READ_COPY)
    if copy != native_screen.rstrip("\n"):
        problems.append(f"{where}: the copy reads {copy!r}, the native terminal showed {native_screen!r}")


def native_sessions(natives):
    """Each genuine case's screen text, status and screens after each step."""
    sessions = {}
    for case in GENUINE:
        name, text, status, screens = native_terminal.run(natives, case.program, case.steps)
        sessions[case.name] = (case, text, status, screens)
    return sessions


def write_files(folder, sessions):
    """The session files, as "Baixar sessao" names them; returns
    {file name: (expected verdict, expected line, program)}."""
    expected = {}
    for name, (case, text, _, _) in sessions.items():
        file = f"{case.program}-sessao-{name}.txt"
        (folder / file).write_text(text, encoding="utf-8")
        expected[file] = ("confere", None, case.program)
    for name, base, alter, line in ALTERATIONS:
        case, text, _, _ = sessions[base]
        file = f"{case.program}-sessao-{name}.txt"
        (folder / file).write_text("\n".join(alter(text.split("\n"))), encoding="utf-8")
        expected[file] = ("difere", str(line), case.program)
    for file, text in NOT_SESSIONS:
        (folder / file).write_text(text, encoding="utf-8")
        expected[file] = (None, None, None)
    return expected


# Opens files as the file control does, for an engine whose driver cannot
# choose files for it: each a File of its own name and text.
OPEN_BY_SCRIPT = """
const data = new DataTransfer();
for (const [name, text] of arguments[0])
    data.items.add(new File([text], name, { type: "text/plain" }));
const field = document.querySelector('input[data-open="session"]');
field.files = data.files;
field.dispatchEvent(new Event("change", { bubbles: true }));
"""


class Review:
    """The page's teacher side, through its controls."""

    def __init__(self, page):
        self.page = page

    def open_files(self, paths):
        self.page.script("document.body.removeAttribute('data-checked');")
        if self.page.engine == "chromium":
            field = self.page.driver.find_element("css selector", 'input[type="file"][data-open="session"]')
            field.send_keys("\n".join(str(path) for path in paths))
        else:
            self.page.script(OPEN_BY_SCRIPT, [[Path(path).name, Path(path).read_text(encoding="utf-8")] for path in paths])
        # A session opened alone is drawn once it is checked.
        self.page.wait_for(
            "document.body.dataset.checked !== undefined"
            " && (document.body.dataset.shown === 'step' || document.body.dataset.verdict === undefined)",
            "the sessions to be checked",
        )

    def body(self, name):
        return self.page.script(f"return document.body.dataset.{name} ?? null;")

    def click(self, selector):
        self.page.script("document.querySelector(arguments[0]).click();", selector)

    def load(self, address):
        """Opens an address afresh, as a link is opened."""
        self.page._load("about:blank")
        self.page._load(address)
        self.page.wait_for("document.readyState === 'complete' && location.href !== 'about:blank'", "the address")

    def step(self, which):
        before = self.body("step")
        self.click(f'[data-step="{which}"]')
        self.page.wait_for(f"document.body.dataset.step !== {before!r} && document.body.dataset.shown === 'step'", "the step")

    def choose(self, file):
        self.page.script("delete document.body.dataset.shown;")
        self.click(f'[data-session-file="{file}"] button')
        self.page.wait_for("document.body.dataset.shown === 'step'", f"{file} to open")

    def screen(self):
        return self.page.session_on_screen()


def compare_screen(review, native_screen, where, problems):
    shown = web_cases.last_lines(review.screen())
    expected = web_cases.last_lines(web_cases.wrapped(native_screen, review.page.columns()))
    if shown != expected:
        problems.append(f"{where}: the terminal shows {shown!r}, the native one {expected!r}")


def check_picture(review, program, native_screen, status, where, problems):
    """At a step, the picture holds what the lines on screen so far say."""
    lines = native_screen.split("\n")
    if status is None:
        lines = lines[:-1]  # the cursor's line, empty while the program waits
    tagged = [("stderr" if line.startswith(program + ": ") else "stdout", line) for line in lines]
    shown = review.page.script(picture_checks.READ_PICTURE)
    expected = picture_checks.expected_picture(program, tagged, status)
    failures = []
    picture_checks.check_picture(shown, expected, status, failures, where)
    problems += failures


def check_table(tally, review, expected):
    rows = {row["file"]: row for row in review.page.script(READ_ROWS)}
    for file, (verdict, line, program) in sorted(expected.items()):
        problems = []
        row = rows.get(file)
        if row is None:
            problems.append("no row")
        else:
            if (row["verdict"], row["line"]) != (verdict, line):
                problems.append(f"verdict {row['verdict']!r} at line {row['line']!r}, expected {verdict!r} at {line!r}")
            if program and program not in row["text"]:
                problems.append(f"the row does not name {program}: {row['text']!r}")
            if line and line not in row["text"]:
                problems.append(f"the row does not name line {line}: {row['text']!r}")
        tally.report(f"table: {file}", problems)
    tally.report("table: one row per file", [] if len(rows) == len(expected) else [f"{len(rows)} rows for {len(expected)} files"])


def check_single(tally, review, folder, sessions):
    """One file alone: the verdict on <body>, the status line, and steps."""
    # An alteration: the status line shows the line as handed in and as written.
    file = folder / "quadstat-sessao-result-digit.txt"
    review.page.install(LIVE_RECORDER)
    review.page.script("window.said = [];")
    review.open_files([file])
    status = review.page.status_line()
    # The status line is shown, not said (the run's end is said by the
    # reader's log): a verdict written only there went unheard.
    problems = said_once(review, status, "a difference")
    if (review.body("verdict"), review.body("verdictLine")) != ("difere", "21"):
        problems.append(f"body: {review.body('verdict')!r} {review.body('verdictLine')!r}")
    for text in ("21", "1.350", "1.250"):
        if text not in status:
            problems.append(f"the status line lacks {text!r}: {status!r}")
    tally.report("one file: a difference on <body> and in the status line", problems)

    for name, (case, text, status, screens) in sessions.items():
        if not case.stepwise:
            continue
        review.page.script("window.said = [];")
        review.open_files([folder / f"{case.program}-sessao-{name}.txt"])
        problems = said_once(review, review.page.status_line(), "opened")
        if review.body("verdict") != "confere":
            problems.append(f"verdict {review.body('verdict')!r}: {review.page.status_line()!r}")
        count = len(case.steps)
        if review.body("steps") != str(count) or review.body("step") != str(count):
            problems.append(f"steps {review.body('step')!r} of {review.body('steps')!r}, expected {count} of {count}")
        else:
            # Back to the start, then forward one hand-over at a time.
            for _ in range(count):
                review.step("anterior")
            for k in range(count + 1):
                if k > 0:
                    review.step("proximo")
                if review.body("step") != str(k):
                    problems.append(f"step {review.body('step')!r}, expected {k}")
                    break
                compare_screen(review, screens[k], f"step {k}", problems)
                check_copy(review, screens[k], f"step {k}", problems)
                # Where the program's answer goes on after typed text, a
                # line on screen is not a line the program wrote.
                if not any(keys.endswith(CTRL_D) and keys != CTRL_D for _, keys in case.steps):
                    check_picture(review, case.program, screens[k], status if k == count else None, f"step {k}", problems)
        # The steps are said by the step's label, not by the log again.
        logged = [entry["text"] for entry in review.page.script("return window.said;") if entry["region"] == "live-output" and entry["text"]]
        if logged:
            problems.append(f"the log said, while stepping: {logged!r}")
        tally.report(f"steps: {name}", problems)

    # A live run after the steps is heard again: the replay's silence ends.
    review.page.script("window.said = [];")
    review.page.press("initlist")
    review.page.wait_ended()
    review.page.wait_for(
        "window.said.some((entry) => entry.region === 'live-output' && entry.text.includes('initlist terminou'))",
        "the live run after the steps to be said",
    )


def press(page, selector, key):
    """Presses `key` ("ArrowLeft", "ArrowRight", "Home" or "End") with the
    focus on `selector`, without clicking it."""
    if page.engine == "firefox":
        page._keys(selector, [("press", key)])
        return
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    page.script("document.querySelector(arguments[0]).focus();", selector)
    names = {"ArrowLeft": Keys.ARROW_LEFT, "ArrowRight": Keys.ARROW_RIGHT, "Home": Keys.HOME, "End": Keys.END}
    ActionChains(page.driver).send_keys(names[key]).perform()


def check_keys_and_drop(tally, review, folder, sessions):
    """The arrows step when a control has the focus; a dropped file opens."""
    case, text, status, screens = sessions["values"]
    problems = []
    review.open_files([folder / "quadstat-sessao-values.txt"])
    moves = [("ArrowLeft", "3"), ("ArrowLeft", "2"), ("ArrowRight", "3"), ("Home", "0"), ("ArrowLeft", "0"), ("End", "4")]
    for key, expected in moves:
        review.page.script("delete document.body.dataset.shown;")
        press(review.page, '[data-step="anterior"]', key)
        review.page.wait_for("document.body.dataset.shown === 'step'", "the step")
        if review.body("step") != expected:
            problems.append(f"after {key}: step {review.body('step')!r}, expected {expected}")
    compare_screen(review, screens[4], "after End", problems)
    tally.report("arrow keys step, from a control", problems)

    problems = []
    review.page.script("document.body.removeAttribute('data-checked');")
    review.page.script(
        """
        const data = new DataTransfer();
        data.items.add(new File([arguments[0]], "quadstat-sessao.txt", { type: "text/plain" }));
        document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
        """,
        sessions["refused"][1],
    )
    review.page.wait_for("document.body.dataset.checked === '1' && document.body.dataset.shown === 'step'", "the dropped file")
    if review.body("verdict") != "confere" or review.body("steps") != "6":
        problems.append(f"verdict {review.body('verdict')!r}, steps {review.body('steps')!r}")
    tally.report("a dropped file is opened", problems)


def check_narrow(tally, options, folder):
    """On a phone's width the table stays inside the page, and axe holds."""
    with browser.Browser(390, 844) as page:
        page.open(options.page)
        review = Review(page)
        review.open_files(sorted(folder.iterdir()))
        overflow = page.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
        tally.report("390 px: no sideways scrolling with the table", f"{overflow} px too wide" if overflow > 0 else None)
        tally.report("390 px: axe with the table", page.axe(options.axe))
        review.choose("quadstat-sessao-values.txt")
        overflow = page.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
        tally.report("390 px: no sideways scrolling with a session open", f"{overflow} px too wide" if overflow > 0 else None)


# Keeps what the page puts on the clipboard, in place of the clipboard.
CLIPBOARD_RECORDER = """
window.reviewTest = { copied: null };
navigator.clipboard.writeText = async (text) => { window.reviewTest.copied = text; };
"""


def check_link(tally, review, folder, sessions, page_file):
    """A link replays the same session, from file:, and its steps work."""
    page = review.page
    for name in ("refused", "ctrl-d-twice", "ctrl-c", "paste"):
        case, text, status, screens = sessions[name]
        problems = []
        review.open_files([folder / f"quadstat-sessao-{name}.txt"])
        page.script(CLIPBOARD_RECORDER)
        review.click("#copy-link")
        page.wait_for("window.reviewTest.copied !== null", "the link to be copied")
        link = page.script("return window.reviewTest.copied;")
        if not link.startswith(page.url + "#"):
            problems.append(f"the link {link!r} is not the page's own address")
        review.load(link)
        page.wait_for("document.body.dataset.shown === 'step'", "the link's run")
        if review.body("verdict") != "confere":
            problems.append(f"verdict {review.body('verdict')!r}: {page.status_line()!r}")
        steps = review.body("steps")
        if steps != review.body("step"):
            problems.append(f"the link opens at step {review.body('step')!r} of {steps!r}")
        downloaded = page.download_session()
        if downloaded != ("quadstat-sessao.txt", text):
            problems.append(f"the link's session {downloaded!r} is not the one handed in {text!r}")
        if case.stepwise and steps == str(len(case.steps)) and int(steps) > 0:
            review.step("anterior")
            compare_screen(review, screens[int(steps) - 1], "a step back", problems)
        tally.report(f"link: {name}", problems)

    problems = []
    for fragment in ("#programa=ls", "#programa=quadstat&entrada=%ZZ", "#x"):
        review.load(page.url + fragment)
        page.wait_for("document.getElementById('status')?.textContent.includes('endereço')", f"the message for {fragment}")
        if review.body("verdict") is not None:
            problems.append(f"{fragment}: a verdict {review.body('verdict')!r}")
    # A link mended in the address bar: its message is said, once.
    page.script(LIVE_RECORDER)
    page.script("location.hash = '#programa=ls';")
    page.wait_for("document.getElementById('status').textContent.includes('\"ls\"')", "the message for #programa=ls")
    problems += said_once(review, page.status_line(), "#programa=ls after #x")
    tally.report("a malformed link gets a plain message, said once", problems)
    page.open(page_file)


def check_print(tally, review, folder, sessions):
    """Printed: the transcript and the picture on one A4 page, no buttons.
    Only Chromium's driver can print to a file, and say how many pages."""
    page = review.page
    if page.engine != "chromium":
        print(f"not checked in {page.engine}: print, which its driver cannot print to a file")
        return
    problems = []
    text = sessions["refused"][1]
    review.open_files([folder / "quadstat-sessao-refused.txt"])
    page.cdp("Emulation.setEmulatedMedia", {"media": "print"})
    try:
        shown = page.script(
            """
            const seen = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
            return {
                controls: [...document.querySelectorAll("button, input, .open-session")].filter(seen).map((element) => element.outerHTML.slice(0, 60)),
                transcript: seen(document.getElementById("print-transcript")) ? document.getElementById("print-transcript").textContent : null,
                picture: seen(document.querySelector("#picture [data-array]")),
                verdict: seen(document.getElementById("status")) ? document.getElementById("status").textContent : null,
            };
            """
        )
        pdf = base64.b64decode(page.cdp("Page.printToPDF", {"preferCSSPageSize": True, "printBackground": True})["data"])
    finally:
        page.cdp("Emulation.setEmulatedMedia", {"media": ""})
    if shown["controls"]:
        problems.append(f"controls on paper: {shown['controls']}")
    if shown["transcript"] != text:
        problems.append(f"the transcript on paper is {shown['transcript']!r}")
    if not shown["picture"]:
        problems.append("no picture on paper")
    if not shown["verdict"] or "confere" not in shown["verdict"]:
        problems.append(f"the verdict on paper: {shown['verdict']!r}")
    pages = len(re.findall(rb"/Type\s*/Page[^s]", pdf))
    if pages != 1:
        problems.append(f"{pages} pages")
    sizes = re.findall(rb"/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)", pdf)
    if not sizes or any(abs(float(w) - 595.3) > 2 or abs(float(h) - 841.9) > 2 for w, h in sizes):
        problems.append(f"not A4: {sizes}")
    tally.report("print: one A4 page, transcript and picture, no buttons", problems)


def review_checks(options, tally):
    sessions = native_sessions(options.natives)
    with browser.Browser() as page, tempfile.TemporaryDirectory(prefix="vetores-sessions-") as scratch:
        folder = Path(scratch)
        expected = write_files(folder, sessions)
        page.open(options.page)
        review = Review(page)
        review.open_files(sorted(folder.iterdir()))
        check_table(tally, review, expected)
        tally.report("axe with the table", page.axe(options.axe))
        review.choose("quadstat-sessao-refused.txt")
        tally.report("axe with a session open", page.axe(options.axe))
        check_single(tally, review, folder, sessions)
        check_keys_and_drop(tally, review, folder, sessions)
        check_print(tally, review, folder, sessions)
        check_link(tally, review, folder, sessions, options.page)
        tally.report("console", page.console_errors())
        tally.report("requests", page.foreign_requests())
        check_narrow(tally, options, folder)


if __name__ == "__main__":
    harness.browser_test(__doc__, review_checks, natives=True, axe=True)
