# SPDX-License-Identifier: MIT
"""The page itself, in the browser that browser.py starts: its size, the
requests it makes, its controls and keyboard focus, its texts, stderr's
look, text that looks like markup, the copied session, and axe-core's WCAG
2.0, 2.1 and 2.2 A and AA rules before and after a run, wide and narrow.
"""

import os
import re

import browser
import harness
from harness import PROGRAMS

MAX_BYTES = 1 << 20
SIZES = [(1280, 800), (390, 844)]

# The page's own words as Brazilians write them, each beside the form in
# plain letters that must not be left anywhere on it.
PROPER_WORDS = [
    ("Três", "Tres"),
    ("memória", "memoria"),
    ("Baixar sessão", "sessao"),
    ("Copiar sessão", "sessao"),
    ("último", "ultimo"),
    ("última", "ultima"),
    ("próximo botão", "proximo"),
]


def focus_description(page):
    return page.script(
        """
        const element = document.activeElement;
        if (element.closest("#terminal")) return "terminal";
        return element.id || element.dataset.program || element.tagName.toLowerCase();
        """
    )


def tab_order(page):
    """The elements that Tab visits from the top of the page, once round."""
    page.script("document.activeElement.blur(); window.focus();")
    visited = []
    for _ in range(12):
        page.tab()
        visited.append(focus_description(page))
    return visited


def written(events, stream):
    """What the output events give for one stream."""
    return "".join(event[2] for event in events if event[0] == "output" and event[1] == stream)


def check_observers(checks, page):
    """A run observer sees each run begin, its output as written, stream by
    stream, and its end; a run replaced by a fresh one has no end."""
    page.install(
        """
        window.observed = [];
        vetores.addRunObserver({
            begin: (program) => observed.push(["begin", program]),
            output: (stream, text) => observed.push(["output", stream, text]),
            end: (status) => observed.push(["end", status]),
        });
        """
    )
    page.press("quadstat")
    page.type("dois\n")
    page.press("initlist")
    page.wait_ended()
    session = page.download_session()[1]
    events = page.script("return window.observed;")
    kinds = [event[0] for event in events]
    second = kinds.index("begin", 1) if kinds.count("begin") == 2 else None
    problem = None
    if second is None or kinds[0] != "begin" or events[0][1] != "quadstat" or events[second][1] != "initlist":
        problem = f"begins: {events}"
    elif "end" in kinds[:second] or kinds[-1] != "end" or events[-1][1] != 0 or kinds.count("end") != 1:
        problem = f"ends: {events}"
    elif written(events[:second], "stderr") != 'quadstat: valor invalido: "dois" (digite um numero inteiro)\n':
        problem = f"quadstat's stderr: {events[:second]}"
    elif written(events[second:], "stdout") != session:
        problem = f"initlist's stdout {events[second:]} is not the session {session!r}"
    checks.report("run observers", problem)


def check_long_line(checks, page):
    """A line holds at most 4095 bytes, as on Linux: keys past it are dropped."""
    page.press("quadstat")
    page.paste("9" * 5000)
    page.type("\x03")
    lines = page.download_session()[1].split("\n")
    checks.report("a line stops at 4095 bytes", None if lines[1] == "9" * 4095 + "^C" else f"{len(lines[1])} characters")


def check_page(checks, page, axe, width):
    suffix = f" ({width} px)"
    checks.report("axe before a run" + suffix, page.axe(axe) or None)
    overflow = page.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
    checks.report("no sideways scrolling" + suffix, f"{overflow} px too wide" if overflow > 0 else None)

    # A run with an error line on stderr, text that looks like markup, and
    # an end with a failure status.
    page.press("quadstat")
    markup = '<img src=x onerror="document.title=1"><b>b</b>'
    page.type(markup + "\n")
    page.type("\x04")
    page.wait_ended()
    session = page.download_session()[1]
    checks.report(
        "markup typed stays text" + suffix,
        None
        if markup in session and page.script("return document.querySelectorAll('main img, main b').length;") == 0
        and page.script("return document.title;") == "vetores no navegador"
        else f"session {session!r}, title {page.script('return document.title;')!r}",
    )
    style = page.script(
        """
        const rows = [...document.querySelectorAll('#terminal .xterm-rows > div')];
        const find = (text) => rows.find((row) => row.textContent.includes(text));
        const look = (row) => row && [...row.querySelectorAll('span')].filter((s) => s.textContent.trim())
            .map((s) => getComputedStyle(s).color + ' ' + getComputedStyle(s).fontWeight);
        return [look(find('Digite o valor')), look(find('quadstat: valor invalido'))];
        """
    )
    plain, error = style
    checks.report(
        "stderr in its own colour, and bold" + suffix,
        None if plain and error and set(error).isdisjoint(plain) and all(int(s.split()[-1]) >= 600 for s in error)
        else f"stdout {plain}, stderr {error}",
    )
    checks.report("axe after a run" + suffix, page.axe(axe) or None)


def page_checks(options, checks):
    size = os.path.getsize(options.page)
    checks.report(f"size {size} bytes <= {MAX_BYTES}", None if size <= MAX_BYTES else "too large")

    for width, height in SIZES:
        with browser.Browser(width, height) as page:
            page.open(options.page)
            if width == SIZES[0][0]:
                # The names on the window that a blank one lacks, but for
                # those of the test (browser.py) and of chromedriver.
                names = page.script(
                    """
                    const blank = document.createElement("iframe");
                    document.body.append(blank);
                    const own = new Set(Object.getOwnPropertyNames(blank.contentWindow));
                    blank.remove();
                    return Object.getOwnPropertyNames(window).filter((name) => !own.has(name) && !["vetoresTest", "vetoresErrors", "ret_nodes"].includes(name));
                    """
                )
                checks.report("the page adds one name to the window", None if names == ["vetores"] else repr(names))
                buttons = page.script("return [...document.querySelectorAll('main button:not([data-key])')].map((b) => b.textContent);")
                checks.report(
                    "one button per program, the code's one, the session's two, the review's three and the exports' two",
                    None
                    if buttons == [*PROGRAMS, "Próxima linha", "Baixar sessão", "Copiar sessão", "Anterior", "Próximo", "Copiar link", "Baixar planilha", "Baixar casos do VPL"]
                    else repr(buttons),
                )
                order = tab_order(page)
                wanted = [*PROGRAMS, "terminal", "download", "copy"]
                reached = [element for element in wanted if element in order]
                # Tab must go on past the terminal, not be kept by it.
                past_terminal = order.index("terminal") < order.index("download") if "terminal" in order else False
                checks.report("Tab reaches every control", None if reached == wanted and past_terminal else repr(order))
                page.script("document.querySelector('details.keys').open = true;")
                text = page.script("return document.querySelector('main').innerText;")
                page.script("document.querySelector('details.keys').open = false;")
                wrong = [(proper, plain) for proper, plain in PROPER_WORDS
                         if proper not in text or re.search(rf"\b{plain}\b", text, re.IGNORECASE)]
                checks.report("page texts with their accents", repr(wrong) if wrong else None)
                # One voice for the output: the page's own polite log, not
                # xterm.js's assertive region and its rows of empty items.
                voices = page.script(
                    "return [!!document.querySelector('#terminal .xterm-accessibility'),"
                    " [...document.querySelectorAll('[aria-live], [role=log], [role=status], [role=alert]')]"
                    ".filter((e) => e.closest('#terminal')).length,"
                    " document.getElementById('live-output')?.getAttribute('role'),"
                    " document.getElementById('live-output')?.getAttribute('aria-live')];"
                )
                checks.report("one live region for the output, the page's", None if voices == [False, 0, "log", "polite"] else repr(voices))
                checks.report(
                    "no state before a run",
                    None if page.state() is None else f"data-state={page.state()!r}",
                )
                for program in PROGRAMS:
                    page.press(program)
                    checks.report(
                        f"{program}'s button gives the terminal the focus",
                        None if focus_description(page) == "terminal" else focus_description(page),
                    )
                page.press("quadstat")
                page.type("1\n")
                downloaded = page.download_session()[1]
                try:
                    copied = page.copy_session()
                    checks.report("the copied session is the downloaded one", None if copied == downloaded else f"{copied!r} != {downloaded!r}")
                except browser.Unsupported as reason:
                    print(f"skip the copied session: {reason}")
                check_observers(checks, page)
                check_long_line(checks, page)
            check_page(checks, page, options.axe, width)
            foreign = page.foreign_requests()
            checks.report(f"only the page and data: addresses requested ({width} px)", foreign or None)
            checks.report(f"no errors on the console ({width} px)", page.console_errors() or None)


if __name__ == "__main__":
    harness.browser_test(__doc__, page_checks, axe=True)
