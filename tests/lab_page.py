# SPDX-License-Identifier: MIT
"""The lab, on the site (the web build's site/ folder) served by
python3 -m http.server on 127.0.0.1 under a sub-path, as site_page.py
serves it. In every engine: the first load asks the server for nothing of
the compiler; "Editar o programa" downloads it with its progress, and each
edit of the table is pasted into the editor, compiled in the page and run
in its terminal, against the same source built natively with g++ and run
on a pseudo-terminal with the same keys, the focus in the terminal after
it; an endless loop ends at Ctrl-C and at "Parar". In Chromium also: a cut
download keeps nothing and can be tried again; a diagnostic chosen moves
the cursor to its line; a source over 256 KiB is refused; the lab closed
and opened again; "Comparar com o original" at the first line that
differs, and "confere"; the marks of an edit against gdb's `next`; the
lab's controls by keyboard, and axe-core; and the lab offline, the server
stopped and the HTTP cache cleared, with the edit kept from the visit
before, and "Restaurar o original". And, read from the files: the single
file has no lab, and the site's policy lets in 'self' and nothing else.
"""

import contextlib
import dataclasses
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import browser
import code_marks
import gdb_steps
import harness
import native_terminal
import site_page
from web_cases import CTRL_C

# The first opening downloads some 110 MB from the local server and
# instantiates clang; a compile takes a second or two.
LONG = 120.0
# Ctrl-C ends a run within this, its worker terminated.
STOP_SECONDS = 1.0
READY = "document.querySelector('[data-lab=compilar]')?.disabled === false"
STATE = "(document.querySelector('[data-lab=estado]')?.textContent ?? '')"
VALUES = ["1\n", "2\n", "3\n", "4\n"]
EDITION = "(a sua versão)"  # the code panel's file name for an edit

# What the server was asked for, from http.server's log on stderr.
LOGGED = '"GET '


class LoggingServer(site_page.Server):
    """site_page's server, keeping http.server's log of requests."""

    def start(self):
        self.log = Path(self.scratch.name) / "requests.log"
        self.process = subprocess.Popen(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", str(self.root), str(self.port)],
            stdout=subprocess.DEVNULL,
            stderr=self.log.open("a"),
        )
        deadline = time.monotonic() + browser.TIMEOUT
        while not self.answers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the server on port {self.port} did not start")
            time.sleep(0.05)

    def asked(self):
        """The paths asked for so far, inside the site's folder."""
        paths = []
        for line in self.log.read_text(encoding="utf-8", errors="replace").splitlines():
            if LOGGED in line:
                path = line.split(LOGGED, 1)[1].split(" ", 1)[0]
                paths.append(path.split(site_page.SUB_PATH, 1)[-1])
        return paths


@dataclasses.dataclass
class Case:
    name: str
    edit: tuple  # (the line as built, the line as edited) in quadstat/main.cpp
    keys: list
    # The diagnostics wanted: (severity, the edited line's text) each.
    diagnostics: list = dataclasses.field(default_factory=list)
    runs: bool = True


# Each on quadstat's main.cpp, one line changed; the same lines stay where
# they were, so a diagnostic's line is the edited line's.
CASES = [
    # The learner's first edit: what is typed is stored doubled, and the
    # output must be the native g++ build's of the same text.
    Case("entrada * 2", ("valores[controle] = entrada;", "valores[controle] = entrada * 2;"), VALUES),
    # A missing ';' is clang's error at that line, and nothing runs.
    Case("syntax error", ("std::putchar('\\n');", "std::putchar('\\n')"), [], [("error", "std::putchar('\\n')")], runs=False),
    # A function declared and never defined: the linker's error, at no
    # line, and nothing runs.
    Case("undefined function", ("valores[controle] = entrada;", "int dobro(int); valores[controle] = dobro(entrada);"), [],
         [("error", None)], runs=False),
    # A double stored into an int is -Wconversion's warning, and the
    # program still runs, as with the web build's own flags.
    Case("conversion warning", ("valores[controle] = entrada;", "valores[controle] = entrada + 0.5;"), VALUES,
         [("warning", "valores[controle] = entrada + 0.5;")]),
]
# An endless loop (volatile, so that it is no undefined behaviour the
# optimiser may drop), ended by Ctrl-C within STOP_SECONDS, status 130.
ENDLESS = ("std::int64_t total = 0; // four 32-bit values cannot overflow it",
           "std::int64_t total = 0; volatile int girando = 1; while (girando) {}")
# The variance's formula changed: "Comparar" must name its line.
VARIANCE = ("return Decimal{false, (high << 60) | (low >> 4), thousandths};",
            "return Decimal{false, (high << 60) | (low >> 3), thousandths};")


def edited(source, edit):
    before, after = edit
    if source.count(before) != 1:
        raise AssertionError(f"{before!r} is not once in quadstat/main.cpp")
    return source.replace(before, after)


def line_of(source, text):
    return next(number for number, line in enumerate(source.split("\n"), 1) if text in line)


def wait_long(page, condition, what, seconds=LONG):
    deadline = time.monotonic() + seconds
    while not page.script(f"return Boolean({condition});"):
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}: {page.script(f'return {STATE};')!r}; {page.describe()}")
        time.sleep(0.05)


def open_lab(page):
    """Presses "Editar o programa" and waits until the compiler is ready;
    returns the seconds that took."""
    start = time.monotonic()
    page.click("button[data-lab='abrir']")
    wait_long(page, f"document.getElementById('lab') && ({READY} || {STATE}.includes('falhou'))", "the compiler")
    return time.monotonic() - start


def set_source(page, text):
    """The whole text replaced as a person would: select all, then paste
    (which CodeMirror takes from the paste event's data)."""
    page.script("document.querySelector('[data-lab=editor] .cm-content').focus();")
    if page.engine == "firefox":
        # A paste event made by a script has no data in Firefox: the text
        # goes on the clipboard, and the browser's own paste takes it.
        page.async_script("navigator.clipboard.writeText(arguments[0]).then(() => arguments[1](true));", text)
        page.call("keys", actions=[("control", "a"), ("control-shift", "V")])
        return
    else:
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        ActionChains(page.driver).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).perform()
    page.script(
        """
        const data = new DataTransfer();
        data.setData("text/plain", arguments[0]);
        document.querySelector("[data-lab='editor'] .cm-content").dispatchEvent(
            new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        """,
        text,
    )


def compile_source(page):
    """Presses "Compilar e rodar"; returns the diagnostics shown, as
    (severity, line, text), once the compile is over."""
    waits = page.waits()
    page.click("button[data-lab='compilar']")
    wait_long(page, f"{READY} && !{STATE}.startsWith('Compilando')", "the compile", 60)
    diagnostics = page.script(
        "return [...document.querySelectorAll('[data-lab=mensagens] li')]"
        ".map((item) => [item.dataset.severity, item.dataset.line ? Number(item.dataset.line) : null, item.textContent]);"
    )
    return diagnostics, waits


def run_edit(page, source, keys):
    """Compiles and runs `source` (None: the editor's text as it is),
    typing `keys`; returns the diagnostics, and the screen at the end (None
    if nothing ran)."""
    if source is not None:
        set_source(page, source)
    diagnostics, waits = compile_source(page)
    if not page.script(f"return {STATE}.startsWith('Compilou');"):
        return diagnostics, None
    page.settle(waits)
    # Ready for input, as after a program's button.
    if not page.script("return document.activeElement?.closest('#terminal') !== null;"):
        raise AssertionError("the focus is not in the terminal after Compilar e rodar")
    for key in keys:
        page.type(key)
    page.wait_ended()
    return diagnostics, page.session_on_screen()


def native(folder, source, name, keys):
    """The same text built with g++ as the web build's flags ask, run on a
    pseudo-terminal with the same keys: its screen."""
    path = folder / f"{name}.cpp"
    path.write_text(source, encoding="utf-8")
    executable = folder / name
    subprocess.run(["g++", "-std=c++20", "-O2", "-o", str(executable), str(path)], check=True, capture_output=True)
    _, text, _, _ = native_terminal.run({"edit": str(executable)}, "edit", [("type", key) for key in keys])
    return text


def check_cases(tally, page, original, folder):
    for number, case in enumerate(CASES):
        problems = []
        source = edited(original, case.edit)
        try:
            diagnostics, screen = run_edit(page, source, case.keys)
        except AssertionError as error:
            tally.report(case.name, str(error))
            continue
        wanted = [(severity, text and line_of(source, text)) for severity, text in case.diagnostics]
        got = [(severity, line) for severity, line, _ in diagnostics]
        if got != wanted:
            problems.append(f"diagnostics {diagnostics}, want {wanted}")
        if case.runs and screen is None:
            problems.append(f"nothing ran: {page.script(f'return {STATE};')!r}")
        elif not case.runs and screen is not None:
            problems.append("a source with an error ran")
        elif case.runs:
            expected = native(folder, source, f"edit-{number}", case.keys)
            if screen.rstrip("\n") != expected.rstrip("\n"):
                problems.append(f"screen {screen!r}\n  g++'s {expected!r}")
            if EDITION not in page.script("return document.getElementById('code-file').textContent;"):
                problems.append("the code panel does not show the edit")
        took = page.script(f"return {STATE};").split(";")[0]
        tally.report(f"{case.name}: {took}", problems)


def check_choose_diagnostic(tally, page, original):
    """Choosing a diagnostic puts the editor's cursor on its line."""
    source = edited(original, CASES[1].edit)
    set_source(page, source)
    compile_source(page)
    page.click("[data-lab='mensagens'] li button")
    # The gutter shows the cursor's line number apart.
    line = int(page.script("return document.querySelector('[data-lab=editor] .cm-activeLineGutter').textContent;"))
    want = line_of(source, CASES[1].edit[1])
    tally.report("a diagnostic chosen moves the cursor to its line", None if line == want else f"line {line}, want {want}")


def check_endless(tally, page, original):
    problems = []
    set_source(page, edited(original, ENDLESS))
    compile_source(page)
    # A loaded machine's WebKit may take a while to start the run's worker.
    wait_long(page, "document.body.dataset.state === 'running'", "the endless loop to run", 60)
    time.sleep(0.3)
    start = time.monotonic()
    page.type(CTRL_C, wait=False)
    page.wait_for("document.body.dataset.state === 'ended'", "Ctrl-C to end it")
    took = time.monotonic() - start
    if page.status() != 130 or took > STOP_SECONDS:
        problems.append(f"status {page.status()} after {took:.2f} s")
    # "Parar" ends it the same way.
    compile_source(page)
    wait_long(page, "document.body.dataset.state === 'running'", "the endless loop to run again", 60)
    page.click("button[data-lab='parar']")
    page.wait_for("document.body.dataset.state === 'ended'", "Parar to end it")
    if page.status() != 130:
        problems.append(f"Parar: status {page.status()}")
    tally.report(f"an endless loop stopped by Ctrl-C in {took * 1000:.0f} ms, and by Parar", problems)


def first_different_line(a, b):
    for number, (x, y) in enumerate(zip(a.split("\n"), b.split("\n")), 1):
        if x != y:
            return number
    return None


def check_compare(tally, page, original, folder):
    """The native builds of both, given the same input through a pipe, are
    the oracle of the first line whose output differs."""
    source = edited(original, VARIANCE)
    outputs = []
    for name, text in (("original", original), ("variance", source)):
        path = folder / f"{name}.cpp"
        path.write_text(text, encoding="utf-8")
        subprocess.run(["g++", "-std=c++20", "-O2", "-o", str(folder / name), str(path)], check=True)
        outputs.append(subprocess.run([str(folder / name)], input="".join(VALUES), capture_output=True, text=True).stdout)
    want = first_different_line(*outputs)
    _, screen = run_edit(page, source, VALUES)
    problems = [] if screen else ["nothing ran"]
    page.click("button[data-lab='comparar']")
    page.wait_for("!document.querySelector('[data-lab=comparacao]').textContent.startsWith('Comparando')", "the comparison")
    verdict = page.script("return document.querySelector('[data-lab=comparacao]').textContent;")
    if not verdict.startswith(f"difere na linha {want} da saída") or "1.250" not in verdict:
        problems.append(f"verdict {verdict!r}, want line {want}")
    # The original's text, run with the same keys, confere.
    page.click("button[data-lab='restaurar']")
    _, screen = run_edit(page, original, VALUES)
    page.click("button[data-lab='comparar']")
    page.wait_for("!document.querySelector('[data-lab=comparacao]').textContent.startsWith('Comparando')", "the comparison")
    verdict = page.script("return document.querySelector('[data-lab=comparacao]').textContent;")
    if not verdict.startswith("confere"):
        problems.append(f"the original's own text: {verdict!r}")
    tally.report("Comparar com o original: the changed formula's line, and confere for the original", problems)


def check_marks(tally, page, original, folder):
    """The lines an edit's run marks, against gdb's `next` in the same
    text built with g++ -O0 -g (code_marks.py's rule)."""
    try:
        gdb, compiler = gdb_steps.find_tools()
    except harness.Unavailable as missing:
        tally.report(f"the marks of an edit against gdb: skipped, {missing}", None)
        return
    source = edited(original, CASES[0].edit)
    path = folder / "marks" / "main.cpp"
    path.parent.mkdir()
    path.write_text(source, encoding="utf-8")
    program = gdb_steps.Source(path)
    reading = program.line_of(code_marks.READING["quadstat"])
    trace = gdb_steps.trace(gdb, gdb_steps.build(compiler, path, folder / "marks" / "quadstat"), VALUES, folder / "marks", reading)
    page.install(code_marks.RECORDER)
    run_edit(page, source, VALUES)
    run = page.script("return marksTest.runs.at(-1);")
    tally.report("the marks of an edit against gdb", gdb_steps.compare(program, run["lines"], run["outputs"], trace))
    # The panel shows the edit as it shows a built program: one element per
    # line, each holding that line and no other.
    page.wait_for("!document.getElementById('code').hasAttribute('data-pending')", "the edit's code in the panel")
    shown = page.script("return [...document.querySelectorAll('#code [data-line]')].map((line) => line.textContent.trimEnd());")
    lines = [line.rstrip() for line in source.rstrip("\n").split("\n")]
    tally.report("the code panel shows the edit line by line", shown != lines and f"{len(shown)} elements for {len(lines)} lines; the first begins {(shown or [''])[0][:60]!r}")


def check_keyboard(tally, page, axe):
    """Every control of the lab is reached with Tab, and axe-core finds
    nothing in the page with the lab open."""
    controls = page.script(
        "return [...document.querySelectorAll('#lab button:not([hidden]):not([disabled]), #lab .cm-content')]"
        ".filter((element) => element.offsetParent !== null).map((element) => element.dataset.lab ?? 'editor');"
    )
    page.script("document.querySelector('button[data-lab=abrir]').focus();")
    reached = []
    for _ in range(80):
        page.tab()
        focused = page.script(
            "const e = document.activeElement; return e.closest('#lab') ? (e.dataset.lab ?? (e.closest('.cm-content') ? 'editor' : e.tagName)) : null;"
        )
        # Tab in the editor types a tab, as in any code editor; Escape
        # then Tab leaves it (CodeMirror's own rule).
        if focused == "editor":
            page._keys("[data-lab='editor'] .cm-content", [("press", "Escape")])
        if focused and focused not in reached:
            reached.append(focused)
    missing = [control for control in controls if control not in reached]
    tally.report("the lab's controls by keyboard", None if not missing else f"not reached: {missing}; reached {reached}")
    violations = page.axe(axe)
    tally.report("axe-core with the lab open", [str(violation) for violation in violations])


def check_limit_and_close(tally, page, original):
    """A source over 256 KiB is refused before any work, with a message,
    and the lab stays usable; closing it frees the compiler, and opening
    it again loads one afresh, from the cache."""
    problems = []
    set_source(page, original + "//" + "x" * (256 * 1024) + "\n")
    runs = page.script("return document.body.dataset.state;")
    compile_source(page)
    state = page.script(f"return {STATE};")
    if "limite de 256 KiB" not in state or page.script("return document.body.dataset.state;") != runs:
        problems.append(f"over the limit: {state!r}, the terminal {page.state()!r}")
    page.click("button[data-lab='fechar']")
    if not page.script("return document.getElementById('lab').hidden;"):
        problems.append("Fechar o laboratório left it open")
    open_lab(page)
    _, screen = run_edit(page, edited(original, CASES[0].edit), VALUES)
    if screen is None:
        problems.append("opened again, the lab runs nothing")
    tally.report("a source over 256 KiB is refused; closed and opened again, the lab works", problems)


def check_cut_download(tally, page, server, site, folder):
    """A compiler file cut short: the lab says so, keeps nothing of the
    set, and, the whole file back, "Tentar de novo" gets it all."""
    broken = folder / "site-cut"
    shutil.copytree(site, broken)
    tar = broken / "lab" / "compiler" / "llvm-resources.tar"
    tar.write_bytes(tar.read_bytes()[: tar.stat().st_size // 2])
    server.publish(broken)
    problems = []
    page.click("button[data-lab='abrir']")
    wait_long(page, f"{STATE}.includes('falhou')", "the download to fail")
    kept = [name for name in page.async_script(site_page.READ_CACHES) if "compilador" in name]
    if kept:
        problems.append(f"a cut download left {kept}")
    if page.script("return document.querySelector('[data-lab=tentar]').hidden;"):
        problems.append("no Tentar de novo")
    server.publish(site)
    page.click("button[data-lab='tentar']")
    wait_long(page, READY, "the download tried again")
    kept = page.async_script(site_page.READ_CACHES)
    sets = [name for name in kept if "compilador" in name]
    if len(sets) != 1 or len(kept[sets[0]]) < 7:
        problems.append(f"after the retry: {sets}")
    tally.report("a cut download keeps nothing, and Tentar de novo gets it whole", problems)


def policy_of(path):
    text = Path(path).read_text(encoding="utf-8")
    policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', text).group(1)
    return text, {words[0]: set(words[1:]) for words in (part.split() for part in policy.split(";")) if words}


def check_pages(tally, site, page_file):
    """The single file has the one line and no lab; the site's page has the
    button, and its policy lets in, beyond the file's, 'self' alone (and
    the registration's hash), for the lab's code, its workers and the
    compiler's download, and nothing else."""
    problems = []
    file_text, file_policy = policy_of(page_file)
    site_text, site_policy = policy_of(site / "index.html")
    # Elements, not the script's selector for them.
    button = re.compile(r'<button[^>]*data-lab="abrir"')
    line = re.compile(r'<p[^>]*data-lab="aviso"')
    if button.search(file_text) or not line.search(file_text):
        problems.append("vetores.html: want the line about the site's lab, and no button")
    if not button.search(site_text) or line.search(site_text):
        problems.append("index.html: want the button in place of the line")
    for name, sources in site_policy.items():
        added = sources - file_policy.get(name, set())
        if name == "script-src":
            added = {source for source in added if not source.startswith("'sha256-")}
        if added - {"'self'"}:
            problems.append(f"{name} lets in {sorted(added)}")
    for name in ("script-src", "worker-src", "connect-src"):
        if "'self'" not in site_policy.get(name, set()):
            problems.append(f"no 'self' in {name}")
    tally.report("the single file has no lab; the site's policy adds 'self' and nothing else", problems)


def checks(options, tally):
    engine = browser.engine_name()
    site = Path(options.site)
    original = (Path(options.sources) / "quadstat" / "main.cpp").read_text(encoding="utf-8")
    if shutil.which("g++") is None:
        raise harness.Unavailable("g++ is missing: it builds the edits natively, as the oracle")
    with contextlib.ExitStack() as stack:
        page = stack.enter_context(browser.Browser())
        server = stack.enter_context(LoggingServer(site))
        folder = Path(stack.enter_context(tempfile.TemporaryDirectory(prefix="vetores-lab-test-")))
        if engine == "chromium":
            page.cdp("Network.emulateNetworkConditions", {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        if engine == "chromium":
            check_pages(tally, site, options.page)
        site_page.visit(page, server.url)
        site_page.wait_controlled(page)
        page.async_script(site_page.SETTLE_UPDATE)
        asked = [path for path in server.asked() if path.startswith("lab/compiler/")]
        tally.report("the first load asks for nothing of the compiler", None if not asked else f"asked for {asked}")

        if engine == "chromium":
            check_cut_download(tally, page, server, site, folder)
        else:
            seconds = open_lab(page)
            shown = page.script("const p = document.querySelector('[data-lab=baixando]'); return [p.value, p.max];")
            total = sum(path.stat().st_size for path in (site / "lab" / "compiler").iterdir())
            tally.report(f"the first opening downloads the compiler ({seconds:.1f} s)",
                         None if shown == [total, total] else f"progress {shown}, the files are {total} bytes")
        check_cases(tally, page, original, folder)
        check_endless(tally, page, original)
        if engine != "chromium":
            tally.report("no errors on the console", page.console_errors() or None)
            return
        check_choose_diagnostic(tally, page, original)
        check_limit_and_close(tally, page, original)
        check_compare(tally, page, original, folder)
        check_marks(tally, page, original, folder)
        check_keyboard(tally, page, options.axe)

        # Offline: the server stopped, the HTTP cache cleared, the page
        # and the lab come from the worker's two sets. The editor holds the
        # last edit (check_marks's `entrada * 2`), kept across the visit;
        # "Restaurar o original" brings back the file as built.
        server.stop()
        page.cdp("Network.clearBrowserCache", {})
        site_page.visit(page, server.url)
        problems = []
        try:
            seconds = open_lab(page)
            _, screen = run_edit(page, None, VALUES)
            if screen is None or "Vetor valores[3]=8" not in screen:
                problems.append(f"the kept edit, offline: {screen!r}")
            page.click("button[data-lab='restaurar']")
            _, screen = run_edit(page, None, VALUES)
            if screen is None or "Vetor valores[3]=4" not in screen:
                problems.append(f"restored, offline: {screen!r}")
        except AssertionError as error:
            problems.append(str(error))
            seconds = 0
        tally.report(f"offline, the lab opens from the cache ({seconds:.1f} s) with the edit kept, and Restaurar o original", problems)
        tally.report("no errors on the console", page.console_errors() or None)


def extra(parser):
    parser.add_argument("--site", required=True, help="the built site's folder")
    parser.add_argument("--sources", required=True, help="the project's sources, with quadstat/main.cpp")


if __name__ == "__main__":
    harness.browser_test(__doc__, checks, axe=True, extra=extra)
