# SPDX-License-Identifier: MIT
"""The page as the learner's system asks to see it, in the browser that
browser.py starts: light and dark, forced colours (Windows' high contrast),
less motion, 320 px wide, 640 px at 200% zoom, a touch screen, and WCAG's
text spacing as a user style. The preferences are the engine's own:
Chromium's media emulation, Firefox's preferences, GTK's theme, settings
and scale for WebKit, whose window is never as narrow as 320 px, so that
the page is looked at in a frame of that width there (browser.py).

In each setting a run works, axe-core's WCAG 2.2 AA rules find nothing (on
the run, and on the teacher's side with two sessions opened), the parts
that are not text (borders, the focus ring, the picture's cells) reach
3:1 and the terminal's text 4.5:1, nothing scrolls sideways, and Tab
reaches every control, into the terminal and out of it both ways, each in
view and uncovered. Screenshots go to --screenshots, to be looked at.
"""

import os
import re
import tempfile
import time
from pathlib import Path

import browser
import harness
import picture_checks
from session_review import OPEN_BY_SCRIPT

LIGHT = {"name": "prefers-color-scheme", "value": "light"}
DARK = {"name": "prefers-color-scheme", "value": "dark"}
FORCED = {"name": "forced-colors", "value": "active"}
REDUCE = {"name": "prefers-reduced-motion", "value": "reduce"}

# name, media features, view width and height in CSS px, device px per CSS
# px, and whether on a touch screen.
SETTINGS = [
    # The plain page: the colours of the light theme.
    ("light", [LIGHT], 1280, 800, 1, False),
    # A dark system theme left the page white.
    ("dark", [DARK], 1280, 800, 1, False),
    # High contrast: what the page draws in colours of its own may vanish.
    ("forced", [FORCED], 1280, 800, 1, False),
    # Less motion: the picture's landings and any transition must stop.
    ("reduce", [LIGHT, REDUCE], 1280, 800, 1, False),
    # A phone's width, dark: the layout that reflows most.
    ("dark-320", [DARK], 320, 640, 1, False),
    # 640 px at 200% zoom is 320 CSS px at two device px each.
    ("zoom-200", [LIGHT], 320, 400, 2, False),
    # A touch screen with a keyboard: the touch keys, stuck to the bottom
    # of the view, must not cover the control that Tab reaches.
    ("touch", [DARK], 390, 844, 1, True),
]

# A run with a refused value on stderr, which leaves the picture full:
# the terminal is looked at between the two, with stderr's line in view.
RUN_KEYS = ("1\ndois\n", "2 3 4\n")

# The parts that are not text, each against what lies behind it, at 3:1:
# (what, selector, the property of its colour, the selector behind it or
# None for the nearest background behind the element).
NON_TEXT = [
    # A button's outline is all that shows where it is.
    ("a program's button", "button[data-program]", "borderTopColor", None),
    # The terminal's edge, where its empty rows end.
    ("the terminal's box", "#terminal", "borderTopColor", "body"),
    ("the picture's frame", "#picture", "borderTopColor", "body"),
    # A cell's border is the cell: a pale one in the dark loses the array.
    ("a cell of the picture", "#picture .is-filled .picture-value", "borderTopColor", "#picture"),
    ("a bar of the chart", "#picture .picture-bar:not([hidden])", "borderTopColor", "#picture"),
    # The file control is a filled button, its fill its only edge.
    ("the file button", ".open-session", "backgroundColor", "body"),
]
# The same while the program waits, for what shows only then.
NON_TEXT_WAITING = [
    # The cell asked for, marked by its double border.
    ("the cell asked for", "#picture .is-asked .picture-value", "borderTopColor", "#picture"),
]
# The terminal's text, at 4.5:1 on the terminal's background: (what,
# whether bold, as stderr's lines are and stdout's not).
TERMINAL_TEXT = [
    ("the terminal's output", False),
    ("stderr's lines", True),
]

READ_COLOURS = """
const background = (element) => {
    for (; element; element = element.parentElement) {
        const colour = getComputedStyle(element).backgroundColor;
        if (!/rgba\\(.*, 0\\)$|transparent/.test(colour)) return colour;
    }
    return "rgb(255, 255, 255)";
};
const [selector, property, behind] = arguments;
const element = document.querySelector(selector);
if (!element) return null;
return [getComputedStyle(element)[property], background(behind ? document.querySelector(behind) : element.parentElement)];
"""

READ_TERMINAL_TEXT = """
const span = [...document.querySelectorAll("#terminal .xterm-rows span")].find((span) =>
    span.textContent.trim() && (parseInt(getComputedStyle(span).fontWeight) >= 600) === arguments[0]);
if (!span) return null;
const viewport = document.querySelector("#terminal .xterm-viewport");
return [getComputedStyle(span).color, getComputedStyle(viewport).backgroundColor];
"""


def luminance(colour):
    """WCAG 2's relative luminance of an rgb()/rgba() colour."""
    red, green, blue = (int(float(part)) / 255 for part in re.findall(r"[\d.]+", colour)[:3])
    linear = [part / 12.92 if part <= 0.04045 else ((part + 0.055) / 1.055) ** 2.4 for part in (red, green, blue)]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(one, other):
    lighter, darker = sorted((luminance(one), luminance(other)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


# The controls that Tab should reach, in the page's order: every one that
# is shown and not disabled.
READ_CONTROLS = """
const selector = "button, input, select, summary, textarea, [tabindex]:not([tabindex='-1'])";
return [...document.querySelectorAll(selector)]
    // Tab stops once in a group of radio buttons, at the chosen one.
    .filter((element) => !(element.type === "radio" && !element.checked))
    .filter((element) => !element.disabled && element.getClientRects().length > 0
        && getComputedStyle(element).visibility !== "hidden"
        && (!element.closest("details:not([open])") || element.tagName === "SUMMARY"))
    .map((element) => element.closest("#terminal") ? "terminal" : describe(element));
function describe(element) {
    return element.id || element.dataset.program || element.dataset.step || element.dataset.open
        || element.textContent.trim().slice(0, 20);
}
"""

# What has the focus; whether it is in the view, with nothing over the
# middle of what shows of it (WCAG 2.4.11); and its ring, against the page, at 3:1.
# In the terminal the focus is xterm.js's text area, a sliver at the
# cursor, and the ring is the terminal's box's; the file control's is
# its label's.
READ_FOCUS = """
let element = document.activeElement;
if (!element || element === document.body) return ["none", null, null];
const inTerminal = element.closest("#terminal");
const name = inTerminal ? "terminal" : element.id || element.dataset.program || element.dataset.step
    || element.dataset.open || element.textContent.trim().slice(0, 20);
const shown = element.tagName === "INPUT" ? element.closest("label") ?? element : element;
const style = getComputedStyle(inTerminal ?? shown);
const ring = [style.outlineStyle, style.outlineColor, getComputedStyle(document.body).backgroundColor];
const faulty = (fault) => [name, fault, ring];
const box = shown.getBoundingClientRect();
const view = window.visualViewport;
const top = view?.offsetTop ?? 0, left = view?.offsetLeft ?? 0;
const bottom = top + (view?.height ?? innerHeight), right = left + (view?.width ?? innerWidth);
const seen = { top: Math.max(box.top, top), left: Math.max(box.left, left),
    bottom: Math.min(box.bottom, bottom), right: Math.min(box.right, right) };
if (seen.bottom - seen.top < 1 || seen.right - seen.left < 1)
    return faulty(`out of view: ${Math.round(box.left)},${Math.round(box.top)} to ${Math.round(box.right)},${Math.round(box.bottom)}`);
const over = document.elementFromPoint((seen.left + seen.right) / 2 - left, (seen.top + seen.bottom) / 2 - top);
if (over && !(inTerminal ?? shown).contains(over) && !over.contains(shown))
    return faulty(`covered by ${over.tagName.toLowerCase()}.${over.className}`);
return faulty(null);
"""

# Tab starts from the top of the page, wherever the focus was: from a
# stand-in for it, focused and gone again.
FROM_THE_TOP = """
const start = document.createElement("span");
start.tabIndex = -1;
document.body.prepend(start);
window.scrollTo(0, 0);
start.focus();
"""


# Two frames, for what the page does when the focus moves.
NEXT_FRAMES = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


def read_focus(page):
    page.async_script(NEXT_FRAMES)
    return page.script(READ_FOCUS)


def check_keyboard(page, where, failures):
    """Tab from the top visits every control once, in the page's order, the
    terminal among them, and Shift+Tab walks back the same way."""
    wanted = page.script(READ_CONTROLS)
    page.focus_window()
    rings = page.script("return document.hasFocus();")
    if not rings:
        print(f"note {where}: the window has not the system's focus (xdotool is missing), so no focus ring shows")
    page.script(FROM_THE_TOP)
    forward = []
    for _ in wanted:
        page.tab()
        if not forward:
            page.script("document.body.firstElementChild.remove();")
        name, fault, ring = read_focus(page)
        forward.append(name)
        if fault:
            failures.append(f"{where}: {name}, focused, is {fault}")
        if rings and ring and (ring[0] == "none" or contrast(ring[1], ring[2]) < 3):
            failures.append(f"{where}: {name}'s focus ring {ring}")
    if forward != wanted:
        failures.append(f"{where}: Tab visits {forward}, not {wanted}")
        return
    backward = [forward[-1]]
    for _ in wanted[1:]:
        page.tab(backward=True)
        name, fault, _ = read_focus(page)
        backward.append(name)
        if fault:
            failures.append(f"{where}: {name}, focused backwards, is {fault}")
    if backward != wanted[::-1]:
        failures.append(f"{where}: Shift+Tab visits {backward}, not {wanted[::-1]}")


def check_colours(page, where, failures, parts=NON_TEXT):
    for what, selector, prop, behind in parts:
        colours = page.script(READ_COLOURS, selector, prop, behind)
        if colours is None:
            failures.append(f"{where}: no {what} ({selector}) to look at")
        elif contrast(*colours) < 3:
            failures.append(f"{where}: {what} {colours[0]} on {colours[1]}: {contrast(*colours):.2f}:1")


def check_terminal(page, where, failures):
    """The terminal and the picture while the program waits, the cursor
    and the cell asked for there."""
    if page.script("return matchMedia('(forced-colors: active)').matches;"):
        failures += [f"{where}, waiting: {fault}" for fault in page.script(READ_FORCED, True) + page.script(READ_AIMLESS)]
        return
    check_colours(page, where + ", waiting", failures, NON_TEXT_WAITING)
    for what, bold in TERMINAL_TEXT:
        colours = page.script(READ_TERMINAL_TEXT, bold)
        if colours is None:
            failures.append(f"{where}: no {what} in the terminal")
        elif contrast(*colours) < 4.5:
            failures.append(f"{where}: {what} {colours[0]} on {colours[1]}: {contrast(*colours):.2f}:1")


# In forced colours: the terminal's text and cursor unlike its background,
# every control with a border, and the picture's cells as picture_checks
# wants them.
READ_FORCED = """
const faults = [];
const viewport = getComputedStyle(document.querySelector("#terminal .xterm-viewport")).backgroundColor;
const text = [...document.querySelectorAll("#terminal .xterm-rows span")].find((span) => span.textContent.trim());
if (!text || getComputedStyle(text).color === viewport) faults.push("the terminal's text is its background's colour");
const cursor = document.querySelector("#terminal .xterm-cursor");
if (arguments[0] && !cursor) faults.push("no cursor in the terminal while the program waits");
if (cursor && getComputedStyle(cursor).backgroundColor === viewport) faults.push("the cursor is the terminal's background");
for (const control of document.querySelectorAll("button:not([data-key]), .open-session")) {
    const style = getComputedStyle(control);
    if (style.borderTopStyle === "none" || parseFloat(style.borderTopWidth) === 0)
        faults.push(`${control.textContent.trim()} has no border`);
}
return faults;
"""


# The rules of the page's own style sheets (not xterm.js's) that aim at
# xterm.js's elements and find none while the program waits: a rule for
# what xterm.js no longer makes (its screen reader's copy, with that mode
# off) only hides whether the terminal's text is drawn as it should be.
READ_AIMLESS = """
// The build's sheets are in <head>, xterm.js's own among them; the ones
// that xterm.js writes as it draws are in the terminal.
const own = [...document.styleSheets].filter((sheet) => sheet.ownerNode.parentNode === document.head
    && !sheet.ownerNode.textContent.includes("The xterm.js authors"));
const aimless = [];
const walk = (rules) => {
    for (const rule of rules) {
        if (rule.cssRules) walk(rule.cssRules);
        if (!rule.selectorText) continue;
        for (const selector of rule.selectorText.split(",").map((part) => part.trim()).filter((part) => part.includes("xterm"))) {
            const stateless = selector.replace(/::?(?:focus-visible|focus-within|focus|hover|active|before|after|selection)/g, "");
            if (!document.querySelector(stateless)) aimless.push(`a rule for ${selector}, which the terminal does not have`);
        }
    }
};
for (const sheet of own) walk(sheet.cssRules);
return aimless;
"""


def run(page, between=lambda: None):
    """A run of quadstat with a refused value, calling between() after it:
    returns what went wrong."""
    try:
        page.press("quadstat")
    except AssertionError:
        if page.engine != "webkit":
            raise
        # WebKitWebDriver now and then loses a click on a page just laid
        # out, and nothing starts (seen 2 times in some 30 runs): once more.
        print("note: the press was lost; pressed again")
        page.press("quadstat")
    page.paste(RUN_KEYS[0])
    between()
    page.paste(RUN_KEYS[1])
    page.wait_ended()
    if page.status() != 0:
        return f"quadstat ended with {page.status()}: {page.describe()}"
    return None


def open_sessions(page):
    """The teacher's side with two sessions, the page's own run and a copy
    of it with a result changed, the first of them open."""
    _, session = page.download_session()
    altered = session.replace("A soma", "A Soma", 1)
    page.script(OPEN_BY_SCRIPT, [["quadstat-sessao.txt", session], ["quadstat-sessao-mudada.txt", altered]])
    page.wait_for("document.body.dataset.checked !== undefined", "the sessions to be checked")
    page.script("document.querySelector('[data-session-file] button').click();")
    page.wait_for("document.body.dataset.shown === 'step'", "a session to open")


def settle(page):
    page.wait_for("document.getAnimations().every((animation) => animation.playState !== 'running')", "the animations to end")


def shoot(page, screenshots, name):
    if screenshots:
        prefix = "" if page.engine == "chromium" else f"{page.engine}-"
        page.screenshot(os.path.join(screenshots, f"{prefix}{name}.png"))


def open_page(page, path, width, height):
    """Opens the page; in a frame of the size asked for where the engine's
    window cannot be that narrow (WebKit's). Returns the view's width."""
    page.open(path)
    seen = page.script("return innerWidth;")
    if seen > width and hasattr(page, "open_framed"):
        page.open_framed(path, width, height)
        seen = page.script("return innerWidth;")
    return seen


def check_setting(options, setting, tally):
    name, features, width, height, scale, touch = setting
    failures = []
    with browser.Browser(width, height) as page:
        try:
            if scale != 1 and hasattr(page, "scale_window"):
                page.scale_window(scale)
                page.set_view(width, height)
            else:
                page.set_view(width, height, scale)
            page.emulate_media(features)
            if touch:
                page.as_phone()
        except browser.Unsupported as reason:
            print(f"skip {name}: {reason}")
            return
        seen = open_page(page, options.page, width, height)
        held = page.script(
            "return arguments[0].every((f) => matchMedia(`(${f.name}: ${f.value})`).matches);", features
        )
        if not held:
            tally.report(name, f"the engine did not take {features}")
            return
        where = f"{name} ({seen} px)"
        terminal = []
        failures += [f"{where}: {fault}" for fault in [run(page, lambda: check_terminal(page, where, terminal))] if fault]
        failures += terminal
        settle(page)
        overflow = page.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
        if overflow > 0:
            failures.append(f"{where}: the page is {overflow} px too wide")
        failures += [f"{where}: axe {violation}" for violation in page.axe(options.axe)]
        if FORCED in features:
            failures += [f"{where}: {fault}" for fault in page.script(READ_FORCED, False) + page.script(picture_checks.READ_FORCED)]
        else:
            check_colours(page, where, failures)
        check_keyboard(page, where, failures)
        shoot(page, options.screenshots, f"looks-{name}")
        if REDUCE in features:
            check_still(page, where, failures)
        open_sessions(page)
        settle(page)
        failures += [f"{where}, teacher's side: axe {violation}" for violation in page.axe(options.axe)]
        if FORCED in features:
            failures += [f"{where}, teacher's side: {fault}" for fault in page.script(READ_FORCED, False)]
        shoot(page, options.screenshots, f"looks-{name}-review")
        failures += [f"{where}: console {error}" for error in page.console_errors()]
        ratio = page.script("return devicePixelRatio;")
    tally.report(f"{name} at {seen} px, {ratio} device px each", failures)


# Every animation and transition under way, or set to run, that lasts over
# 10 ms; and a blinking cursor.
READ_MOTION = """
const faults = [];
for (const animation of document.getAnimations()) {
    const timing = animation.effect.getComputedTiming();
    if (timing.activeDuration > 10 || timing.delay > 10)
        faults.push(`${animation.animationName ?? animation.transitionProperty} lasts ${timing.activeDuration} ms after ${timing.delay} ms`);
}
const seconds = (text) => Math.max(...text.split(",").map((part) => parseFloat(part) * (part.includes("ms") ? 0.001 : 1)));
for (const element of document.querySelectorAll("*")) {
    const style = getComputedStyle(element);
    if (seconds(style.transitionDuration) + seconds(style.transitionDelay) > 0.01)
        faults.push(`${element.tagName.toLowerCase()}.${element.className} has a transition of ${style.transitionDuration}`);
    if (style.animationName !== "none" && seconds(style.animationDuration) > 0.01)
        faults.push(`${element.tagName.toLowerCase()}.${element.className} has an animation of ${style.animationDuration}`);
}
if (document.querySelector("#terminal .xterm-cursor-blink")) faults.push("the terminal's cursor blinks");
return faults;
"""


def check_still(page, where, failures):
    """With less motion asked for, a value typed lands in the picture at
    once, and the waiting cursor does not blink."""
    page.press("quadstat")
    page.type("7\n")
    failures += [f"{where}: {fault}" for fault in page.script(READ_MOTION)]


# WCAG 1.4.12's text spacing, as a user's style sheet sets it: over the
# page's own styles, and there before the page's scripts run, so that the
# terminal measures its cells with it.
TEXT_SPACING = """<style>
* { line-height: 1.5 !important; letter-spacing: 0.12em !important; word-spacing: 0.16em !important; }
p, dd, li { margin-bottom: 2em !important; }
</style>
"""

# Text that the spacing pushed out of a box that hides what overflows it,
# or out of a control; and a terminal row wider than the terminal.
READ_CLIPPED = """
const faults = [];
const screen = document.querySelector("#terminal .xterm-screen").getBoundingClientRect();
for (const row of document.querySelectorAll("#terminal .xterm-rows > div")) {
    const range = document.createRange();
    range.selectNodeContents(row);
    // The spacing after the last letter is no ink.
    const right = range.getBoundingClientRect().right - (parseFloat(getComputedStyle(row).letterSpacing) || 0);
    if (row.textContent.trim() && right > screen.right + 1)
        faults.push(`the terminal's row ${JSON.stringify(row.textContent.trim())} runs ${Math.round(right - screen.right)} px past the terminal`);
}
for (const element of document.querySelectorAll("main *")) {
    // The reader's region and copy are out of sight by design, clipped to
    // nothing, for screen readers only.
    if (element.closest("#terminal, .reader-only") || element.getClientRects().length === 0) continue;
    const style = getComputedStyle(element);
    if (style.opacity === "0") continue; // the file control, under its label
    const clips = style.overflowX !== "visible" || style.overflowY !== "visible";
    const control = element.matches("button, summary, label");
    if (!clips && !control) continue;
    if (element.scrollWidth > element.clientWidth + 1 && element.clientWidth > 0 && !(style.overflowX === "auto" || style.overflowX === "scroll"))
        faults.push(`${element.tagName.toLowerCase()}.${element.className} is ${element.scrollWidth - element.clientWidth} px too narrow: ${element.textContent.trim().slice(0, 30)}`);
    if (element.scrollHeight > element.clientHeight + 1 && element.clientHeight > 0 && !(style.overflowY === "auto" || style.overflowY === "scroll"))
        faults.push(`${element.tagName.toLowerCase()}.${element.className} is ${element.scrollHeight - element.clientHeight} px too short: ${element.textContent.trim().slice(0, 30)}`);
}
return faults;
"""


def check_spacing(options, tally):
    """With WCAG's text spacing, at 320 px and wide, nothing is clipped and
    the page still does not scroll sideways."""
    failures = []
    folder = tempfile.TemporaryDirectory(prefix="vetores-spacing-")
    spaced = Path(folder.name) / "vetores.html"
    spaced.write_text(Path(options.page).read_text(encoding="utf-8").replace("</head>", TEXT_SPACING + "</head>", 1), encoding="utf-8")
    for width, height in ((320, 640), (1280, 800)):
        with browser.Browser(width, height) as page:
            page.set_view(width, height)
            open_page(page, spaced, width, height)
            page.script("document.querySelectorAll('details').forEach((details) => details.open = true);")
            fault = run(page)
            settle(page)
            where = f"text spacing ({page.script('return innerWidth;')} px)"
            failures += [f"{where}: {fault}" for fault in [fault] if fault]
            failures += [f"{where}: {fault}" for fault in page.script(READ_CLIPPED) + page.script(picture_checks.READ_LAYOUT)]
            overflow = page.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
            if overflow > 0:
                failures.append(f"{where}: the page is {overflow} px too wide")
            shoot(page, options.screenshots, f"looks-spacing-{width}")
    folder.cleanup()
    tally.report("text spacing", failures)


def check_switch(options, tally):
    """The scheme changed while the page is open (the system going dark at
    night) turns the terminal dark too, not only the page; and a page
    printed in the dark theme is still printed dark on white."""
    with browser.Browser() as page:
        if not page.media_live:
            print(f"skip the scheme switched live: {page.engine} takes the scheme only as it starts")
            return
        try:
            page.emulate_media([LIGHT])
            page.open(options.page)
            if run(page) is not None:
                tally.report("the scheme switched live", page.describe())
                return
            before = page.script(READ_TERMINAL_TEXT, False)
            page.emulate_media([DARK])
        except browser.Unsupported as reason:
            print(f"skip the scheme switched live: {reason}")
            return
        time.sleep(0.1)  # xterm.js draws the new colours at its next frame
        page.wait_for("document.querySelector('#terminal .xterm-rows span') !== null")
        after = page.script(READ_TERMINAL_TEXT, False)
        body = page.script("return getComputedStyle(document.body).backgroundColor;")
        failures = []
        if luminance(after[1]) > 0.05 or luminance(body) > 0.05:
            failures.append(f"the terminal's background {after[1]} and the page's {body} did not turn dark")
        if contrast(*after) < 4.5:
            failures.append(f"the terminal's text {after[0]} on {after[1]} after the switch, from {before}")
        # Printed, the page is dark ink on white paper, dark theme or not.
        page.cdp("Emulation.setEmulatedMedia", {"media": "print", "features": [DARK]})
        ink = page.script("return getComputedStyle(document.body).color;")
        if luminance(ink) > 0.2:
            failures.append(f"printed in the dark theme, the text is {ink}")
        page.cdp("Emulation.setEmulatedMedia", {"media": "", "features": [DARK]})
        tally.report("the scheme switched live", failures)


def looks(options, tally):
    if options.screenshots:
        os.makedirs(options.screenshots, exist_ok=True)
    for setting in SETTINGS:
        if not options.only or options.only == setting[0]:
            check_setting(options, setting, tally)
    if options.only in (None, "spacing"):
        check_spacing(options, tally)
    if options.only in (None, "switch"):
        check_switch(options, tally)


def screenshots_option(parser):
    parser.add_argument("--screenshots", help="a folder for the screenshots")


if __name__ == "__main__":
    harness.browser_test(__doc__, looks, axe=True, only=True, extra=screenshots_option)
