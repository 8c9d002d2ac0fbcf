# SPDX-License-Identifier: MIT
"""The lab as everyone must be able to use it, on the site served from
127.0.0.1 under a sub-path (as lab_page.py serves it), one opening of the
lab per engine:

- On a phone (390x844: Chromium's phone emulation with touch; a coarse
  pointer in Firefox; a narrow window in WebKit): the lab opens by a tap,
  its editor, buttons and messages fit with no sideways scroll, its text
  and targets are of a phone's sizes (phone_page.py's), a tap on
  "Compilar e rodar" runs the edit, and at its end, the keyboard up (the
  view 390x470, as phone_page.py models it), the terminal's last line is
  in view.
- Heard: each state of the compile is said by one live region only, the
  lab's own; the lines of the edit's run come through the page's reader
  once each, in order, as the native build of the same text writes them;
  the compiler's messages, read by the virtual screen reader, are a list
  whose items each say their text with its line.
- Keyboard only: opened with Enter, edited, compiled, a message chosen
  (the cursor goes to its line), Tab in the editor indents and Escape then
  Tab leaves it, the original restored, run, compared, an endless loop
  stopped with "Parar", and the lab closed, all by keys.
- Looks: axe-core's WCAG 2.2 AA rules with the lab open, its messages and
  its download bar shown, and the lab's borders and focus ring at 3:1, in
  light and dark; in forced colours its buttons and messages keep a border
  and the editor its ring. Chromium emulates the three in place; Firefox
  and WebKit start afresh in each (WebKitGTK has no forced colours), and
  the lab is opened again there. Screenshots go to --screenshots, to be
  looked at.
"""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import browser
import harness
import heard_page
import lab_page
import native_terminal
import page_looks
import phone_page
import site_page

PHONE = (390, 844)
KEYBOARD_UP = (390, 470)
VALUES = lab_page.VALUES
# The edit run on the phone and heard: a warning, so that a message shows,
# and a run (lab_page's conversion case).
WARNING = lab_page.CASES[3].edit
# The states of a compile, each to be said by one live region only.
STATES = ["Compilando…", "Compilou em", "A sua versão não compilou"]

# Every change to a live region, with the region it is in, from the start.
LIVE_RECORDER = """
window.labHeard = [];
const LIVE = "[aria-live]:not([aria-live=off]), [role=status], [role=log], [role=alert]";
new MutationObserver((records) => {
    for (const record of records) {
        const target = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
        const region = target?.closest(LIVE);
        if (!region) continue;
        const said = record.type === "characterData" ? record.target.textContent
            : [...record.addedNodes].map((node) => node.textContent).join("");
        if (said.trim()) labHeard.push([region.id || region.dataset.lab || region.className, said]);
    }
}).observe(document.body, { childList: true, characterData: true, subtree: true });
"""

# What spills out of the view's width on a phone: the page scrolled
# sideways, or one of the lab's parts past the view's edge.
READ_SPILLS = """
const faults = [];
const page = document.documentElement;
if (page.scrollWidth > page.clientWidth) faults.push(`the page scrolls sideways: ${page.scrollWidth} > ${page.clientWidth}`);
for (const part of document.querySelectorAll("#lab button, #lab .cm-editor, #lab .lab-message, #lab [data-lab=mensagens]")) {
    const box = part.getBoundingClientRect();
    if (box.width === 0) continue;
    if (box.left < -1 || box.right > page.clientWidth + 1)
        faults.push(`${part.dataset.lab ?? part.className.split(" ")[0]} spans ${Math.round(box.left)} to ${Math.round(box.right)}`);
}
return faults;
"""

# The lab's parts that are not text, at 3:1 against what is behind them.
NON_TEXT = [
    # A button's outline is all that shows where it is.
    ("a lab button", "#lab .lab-controls button:not([disabled])", "borderTopColor", None),
    # The editor's edge, where its lines end.
    ("the editor's box", "#lab .cm-editor", "borderTopColor", None),
    # A message is a button: its edge shows that it can be chosen.
    ("a message", "#lab .lab-message", "borderTopColor", None),
    # The download's bar, its border the whole of its track.
    ("the download bar", "#lab progress", "borderTopColor", None),
]

# In forced colours: the lab's buttons and messages keep a border, the
# editor its ring when focused, and the bar its border.
READ_FORCED = """
const faults = [];
for (const part of document.querySelectorAll("#lab button:not([hidden]), #lab .lab-message, #lab progress, #lab .cm-editor")) {
    const style = getComputedStyle(part);
    if (style.borderTopStyle === "none" || parseFloat(style.borderTopWidth) === 0)
        faults.push(`${part.dataset.lab ?? part.className.split(" ")[0]} has no border`);
}
const ring = getComputedStyle(document.querySelector("#lab .cm-editor"));
if (arguments[0] && (ring.outlineStyle === "none" || parseFloat(ring.outlineWidth) === 0)) faults.push("the editor, focused, has no ring");
return faults;
"""

# Reads the lab with the virtual screen reader, from its top to its end.
WALK_LAB = """
const done = arguments[arguments.length - 1];
(async () => {
    const reader = window.vetoresVirtual;
    await reader.start({ container: document.getElementById("lab") });
    for (let step = 0; step < 400 && !(await reader.lastSpokenPhrase()).startsWith("end of region, Laboratório"); step++)
        await reader.next();
    const said = await reader.spokenPhraseLog();
    await reader.stop();
    return said;
})().then(done, (error) => done(["error: " + error]));
"""

FOCUSED = ("const e = document.activeElement;"
           "return e?.closest('#terminal') ? 'terminal' : e?.closest('.cm-content') ? 'editor' : (e?.dataset.lab ?? e?.className ?? null);")
CURSOR_LINE = "return Number(document.querySelector('[data-lab=editor] .cm-activeLineGutter')?.textContent);"
# The editor's text as the lab keeps it (none: the original's own).
EDITOR_TEXT = "return localStorage.getItem('vetores.laboratorio.quadstat');"


def keys(page, actions):
    """Keys on whatever has the focus: ("press", name), ("text", text),
    ("control", name) or ("shift", name), as browser.py's actions."""
    if page.engine == "firefox":
        page.call("keys", actions=actions)
        return
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    name = lambda key: getattr(Keys, {"ArrowDown": "ARROW_DOWN"}.get(key, key.upper()))
    chain = ActionChains(page.driver)
    for kind, value in actions:
        if kind == "text":
            chain.send_keys(value)
        elif kind == "press":
            chain.send_keys(name(value))
        else:
            modifier = Keys.CONTROL if kind == "control" else Keys.SHIFT
            chain.key_down(modifier).send_keys(name(value) if len(value) > 1 else value).key_up(modifier)
    chain.perform()


def tab_to(page, name, limit=40):
    """Tabs, as a person would, until `name` has the focus (leaving the
    editor by Escape then Tab, its way out); returns the stops passed."""
    passed = []
    for _ in range(limit):
        if page.script(FOCUSED) == "editor":
            keys(page, [("press", "Escape")])
        page.tab()
        focused = page.script(FOCUSED)
        if focused == name:
            return passed
        passed.append(focused)
    raise AssertionError(f"Tab never reached {name}: {passed}")


def said_natively(folder, source, name, steps):
    """What the same text built with g++ writes, echo off: what is to be
    heard of its run."""
    path = folder / f"{name}.cpp"
    path.write_text(source, encoding="utf-8")
    subprocess.run(["g++", "-std=c++20", "-O2", "-o", str(folder / name), str(path)], check=True, capture_output=True)
    _, said, status, _ = native_terminal.run({name: str(folder / name)}, name, steps, echo=False)
    return said, status


SCREENSHOTS = None  # the folder for them, if asked for


def shoot(page, name):
    """A screenshot of the lab's whole page, to be looked at."""
    if SCREENSHOTS:
        os.makedirs(SCREENSHOTS, exist_ok=True)
        page_looks.shoot(page, SCREENSHOTS, name)


def set_phone(page, width, height):
    if page.engine == "chromium":
        page.emulate_phone(width, height)
    else:
        page.set_view(width, height)
    page.async_script(page_looks.NEXT_FRAMES)


def check_phone(tally, page, original):
    """Opened by a tap, fits, runs by a tap; the end in view, keyboard up."""
    problems = []
    # Scrolled to, as a thumb does, and tapped.
    page.script("document.querySelector('[data-lab=abrir]').scrollIntoView({ block: 'center' });")
    start = time.monotonic()
    page.tap("button[data-lab='abrir']")
    lab_page.wait_long(page, lab_page.READY, "the compiler, after a tap")
    seconds = time.monotonic() - start
    width = page.script("return innerWidth;")
    if width > PHONE[0]:
        print(f"note: the view is {width} px wide, the narrowest this engine's window goes")
    lab_page.set_source(page, lab_page.edited(original, WARNING))
    waits = page.waits()
    page.script("document.querySelector('[data-lab=compilar]').scrollIntoView({ block: 'center' });")
    page.tap("button[data-lab='compilar']")
    lab_page.wait_long(page, f"{lab_page.READY} && !{lab_page.STATE}.startsWith('Compilando')", "the compile", 60)
    if not page.script(f"return {lab_page.STATE}.startsWith('Compilou');"):
        tally.report("on a phone", f"the tap ran nothing: {page.script(f'return {lab_page.STATE};')!r}")
        return
    page.settle(waits)
    problems += [f"with the messages: {fault}" for fault in page.script(READ_SPILLS)]
    # Text big enough to read and targets big enough to touch, the page's
    # rule on a touch screen (phone_page's), the lab's among them; WebKit's
    # window has no touch, and the page's targets grow for one only.
    if page.script("return matchMedia('(pointer: coarse)').matches;"):
        problems += [f"with the messages: {fault}" for fault in page.script(phone_page.READ_SIZES)]
    if not page.script("return document.querySelector('#lab .lab-message') !== null;"):
        problems.append("no message shown for the warning")
    for value in VALUES:
        page.type(value)
    page.wait_ended()
    set_phone(page, *KEYBOARD_UP)
    seen = page.script(phone_page.READ_IN_VIEW)
    if not seen["lastLine"]:
        problems.append(f"keyboard up, the last line is out of view: {seen}")
    set_phone(page, *PHONE)
    shoot(page, "lab-phone-light")
    if page.engine == "chromium":
        page.emulate_media([page_looks.DARK])
        shoot(page, "lab-phone-dark")
        page.emulate_media([page_looks.LIGHT])
    tally.report(f"on a phone: opened by a tap ({seconds:.1f} s), fits, runs by a tap, the end in view", problems)


def check_heard(tally, page, original, folder):
    """The phone's run (check_phone) heard: each state by one region, the
    run's lines once each, and then a failed compile's state."""
    source = lab_page.edited(original, WARNING)
    said, status = said_natively(folder, source, "quadstat", [("type", value) for value in VALUES])
    events = page.script("return window.labHeard;")
    lines = [line for region, text in events if region == "live-output" for line in text.split("\n")]
    problems = heard_page.heard_in_order(lines, "quadstat", said, status)
    page.script("window.labHeard.length = 0;")
    lab_page.set_source(page, lab_page.edited(original, lab_page.CASES[1].edit))
    lab_page.compile_source(page)
    failed = page.script("return window.labHeard;")
    # Each compile's states: "Compilando…" in both, then how each ended.
    for compile, states in ((events, STATES[:2]), (failed, [STATES[0], STATES[2]])):
        for state in states:
            regions = [region for region, text in compile if state in text]
            if regions != ["estado"]:
                problems.append(f"{state!r} said by {regions}, not once by the lab's state")
    tally.report("heard: each state once, by the lab's own region; the run's lines once each, in order", problems)


def check_messages_read(tally, page, options):
    """The virtual screen reader meets the messages as a list, each item
    with its line in what it says."""
    page.script(Path(options.virtual).read_text())
    phrases = page.async_script(WALK_LAB)
    lines = page.script("return [...document.querySelectorAll('[data-lab=mensagens] li[data-line]')].map((item) => item.dataset.line);")
    problems = []
    if not lines:
        problems.append("no message with a line to read")
    if not any(phrase.startswith("list, Mensagens do compilador") for phrase in phrases):
        problems.append(f"no list of messages read: {phrases}")
    for line in lines:
        saying = [phrase for phrase in phrases if f"main.cpp:{line}:" in phrase]
        if len(saying) != 1:
            problems.append(f"the message at line {line} read {len(saying)} times: {phrases}")
    tally.report("the messages read as a list, each with its line, once", problems)


def check_keys(tally, page, original):
    """Every step of the lab by keys alone."""
    problems = []
    page.script("document.querySelector('#lab .cm-content').focus();")
    # Restored by keys, then an edit: Tab indents in the editor, and
    # a stray word at the end is an error at the last line.
    tab_to(page, "restaurar")
    keys(page, [("press", "Enter")])
    page.script("document.querySelector('[data-lab=editor] .cm-content').focus();")
    keys(page, [("control", "End"), ("text", "x"), ("press", "Tab")])
    text = page.script(EDITOR_TEXT) or ""
    if not re.search(r"\n[ \t]+x$", text):
        problems.append(f"Tab in the editor did not indent: the end is {text[-8:]!r}")
    if page.script(FOCUSED) != "editor":
        problems.append("Tab left the editor, which should indent")
    keys(page, [("control", "Home")])
    tab_to(page, "compilar")
    keys(page, [("press", "Enter")])
    lab_page.wait_long(page, f"{lab_page.READY} && !{lab_page.STATE}.startsWith('Compilando')", "the compile", 60)
    last = text.count("\n") + 1
    tab_to(page, "lab-message")
    keys(page, [("press", "Enter")])
    if page.script(FOCUSED) != "editor" or page.script(CURSOR_LINE) != last:
        problems.append(f"Enter on the message: focus {page.script(FOCUSED)}, line {page.script(CURSOR_LINE)}, want the editor at {last}")
    # The original back, compiled, run and compared, by keys.
    tab_to(page, "restaurar")
    keys(page, [("press", "Enter")])
    if page.script(EDITOR_TEXT) is not None:
        problems.append("Restaurar by Enter did not bring the original back")
    waits = page.waits()
    tab_to(page, "compilar")
    keys(page, [("press", "Enter")])
    lab_page.wait_long(page, f"{lab_page.READY} && !{lab_page.STATE}.startsWith('Compilando')", "the compile", 60)
    page.settle(waits)
    if page.script(FOCUSED) != "terminal":
        problems.append(f"after Compilar e rodar the focus is on {page.script(FOCUSED)}")
    for value in VALUES:
        page.type(value)
    page.wait_ended()
    tab_to(page, "comparar")
    keys(page, [("press", "Enter")])
    page.wait_for("!document.querySelector('[data-lab=comparacao]').textContent.startsWith('Comparando')", "the comparison")
    if not page.script("return document.querySelector('[data-lab=comparacao]').textContent;").startswith("confere"):
        problems.append("Comparar by Enter did not say confere")
    # An endless loop, kept as the edit of a visit before (the paste is
    # lab_page's), the lab closed and opened again by Enter, run, and
    # stopped by Parar, reached by Tab from the terminal.
    page.script("localStorage.setItem('vetores.laboratorio.quadstat', arguments[0]);", lab_page.edited(original, lab_page.ENDLESS))
    tab_to(page, "fechar")
    keys(page, [("press", "Enter")])
    if not page.script("return document.getElementById('lab').hidden;"):
        problems.append("Enter on Fechar left the lab open")
    page.script("document.querySelector('[data-lab=abrir]').focus();")
    keys(page, [("press", "Enter")])
    lab_page.wait_long(page, lab_page.READY, "the lab opened by Enter")
    if page.script(FOCUSED) != "editor":
        problems.append(f"opened, the focus is on {page.script(FOCUSED)}, not the editor")
    tab_to(page, "compilar")
    keys(page, [("press", "Enter")])
    lab_page.wait_long(page, f"{lab_page.READY} && !{lab_page.STATE}.startsWith('Compilando')", "the compile", 60)
    if not page.script(f"return {lab_page.STATE}.startsWith('Compilou');"):
        messages = page.script("return document.querySelector('[data-lab=mensagens]').textContent;")
        tally.report("by keys alone", f"the endless loop did not compile: {messages!r}")
        return
    lab_page.wait_long(page, "document.body.dataset.state === 'running'", "the endless loop to run", 60)
    tab_to(page, "parar")
    keys(page, [("press", "Enter")])
    page.wait_for("document.body.dataset.state === 'ended'", "Parar to end it")
    if page.status() != 130:
        problems.append(f"Parar by Enter: status {page.status()}")
    tab_to(page, "fechar")
    keys(page, [("press", "Enter")])
    if not page.script("return document.getElementById('lab').hidden;"):
        problems.append("Enter on Fechar left the lab open")
    tally.report("by keys alone: open, edit, Tab indents, compile, a message, restore, run, compare, stop, close", problems)


def look(tally, page, axe, name):
    """axe-core and the lab's contrasts in the scheme the page is in now,
    with the lab open and a message shown."""
    # The download's bar, shown as during a first opening, to be looked at.
    page.script("document.querySelector('[data-lab=download]').hidden = false;")
    page.async_script(page_looks.NEXT_FRAMES)
    failures = [str(violation) for violation in page.axe(axe)]
    shoot(page, f"lab-{name}")
    # The editor focused, as CodeMirror marks it, a moment after the focus;
    # with no system focus on the window (WebKit's, with no xdotool), no
    # element is focused as CodeMirror sees it, and no ring is drawn.
    page.focus_window()
    rings = page.script("return document.hasFocus();")
    if rings:
        page.script("document.querySelector('#lab .cm-content').focus();")
        page.wait_for("document.querySelector('#lab .cm-editor.cm-focused') !== null", "the editor to take the focus")
    else:
        print(f"note {name}: the window has not the system's focus, so the editor's ring is not looked at")
    if name == "forced":
        failures += page.script(READ_FORCED, rings)
    else:
        page_looks.check_colours(page, name, failures, NON_TEXT)
        ring = page.script("const s = getComputedStyle(document.querySelector('#lab .cm-editor'));"
                           "return [s.outlineStyle, s.outlineColor, getComputedStyle(document.body).backgroundColor];")
        if rings and (ring[0] == "none" or page_looks.contrast(*ring[1:]) < 3):
            failures.append(f"the editor's ring {ring}")
    page.script("document.querySelector('[data-lab=download]').hidden = true;")
    tally.report(f"{name}: axe-core and the lab's contrasts, its messages and download bar shown", failures)


# The schemes beyond the light one: (name, media features).
SCHEMES = [
    # A dark system theme: the editor's and the messages' colours with it.
    ("dark", [page_looks.DARK]),
    # High contrast: what the lab draws in colours of its own may vanish.
    ("forced", [page_looks.FORCED]),
]


def check_schemes(tally, page, axe, server, original):
    """The other schemes: Chromium emulates them in place; Firefox and
    WebKit start afresh in each, and the lab is opened again (from the
    cache where the browser kept it), a syntax error compiled."""
    for name, features in SCHEMES:
        if page.engine == "chromium":
            page.emulate_media(features)
            look(tally, page, axe, name)
            continue
        try:
            page.emulate_media(features)
        except browser.Unsupported as missing:
            print(f"note {name}: not looked at, {missing}")
            continue
        site_page.visit(page, server.url)
        site_page.wait_controlled(page)
        page.script("localStorage.setItem('vetores.laboratorio.quadstat', arguments[0]);",
                    lab_page.edited(original, lab_page.CASES[1].edit))
        lab_page.open_lab(page)
        lab_page.compile_source(page)
        look(tally, page, axe, name)
    if page.engine == "chromium":
        page.emulate_media([page_looks.LIGHT])


def checks(options, tally):
    global SCREENSHOTS
    SCREENSHOTS = options.screenshots
    site = Path(options.site)
    original = (Path(options.sources) / "quadstat" / "main.cpp").read_text(encoding="utf-8")
    if shutil.which("g++") is None:
        raise harness.Unavailable("g++ is missing: it builds the edits natively, as the oracle")
    with contextlib.ExitStack() as stack:
        page = stack.enter_context(browser.Browser(*PHONE))
        if page.engine == "firefox":
            page.as_phone()
        server = stack.enter_context(lab_page.LoggingServer(site))
        folder = Path(stack.enter_context(tempfile.TemporaryDirectory(prefix="vetores-lab-access-")))
        if page.engine == "chromium":
            # The harness's Chromium starts offline; the site is local.
            page.cdp("Network.emulateNetworkConditions", {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        set_phone(page, *PHONE)
        site_page.visit(page, server.url)
        site_page.wait_controlled(page)
        page.install(LIVE_RECORDER)
        check_phone(tally, page, original)
        check_heard(tally, page, original, folder)
        check_messages_read(tally, page, options)
        page.set_view(1280, 800)
        look(tally, page, options.axe, "light")
        # Chromium's schemes are emulated in place, the lab as it is; the
        # others start the browser afresh, so come last.
        if page.engine == "chromium":
            check_schemes(tally, page, options.axe, server, original)
        check_keys(tally, page, original)
        if page.engine != "chromium":
            check_schemes(tally, page, options.axe, server, original)
        tally.report("no errors on the console", page.console_errors() or None)


def extra(parser):
    lab_page.extra(parser)
    heard_page.virtual_option(parser)
    page_looks.screenshots_option(parser)


if __name__ == "__main__":
    harness.browser_test(__doc__, checks, axe=True, extra=extra)
