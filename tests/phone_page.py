# SPDX-License-Identifier: MIT
"""The page on a phone: every way a phone's keyboard types, the touch keys
for the keys a phone lacks, and the layout with the keyboard up and down.

- Input methods: quadstat given the same values by each way a phone types
  (text inserted with no key, GBoard's keydown 229, a composition and its
  commit, soft Enter and soft Backspace, and all of a key's events in one
  task), 20 runs each; each run's session and status must be the native
  program's, typed the same keys on a terminal. The ways that need real
  input events come through Chromium's DevTools protocol; the ones in one
  task are events made in the page, in every engine.
- Touch keys: Ctrl-C, Ctrl-D and Ctrl-U tapped on screen do what the keys
  do on a terminal, leave the focus in the terminal, are on screen while
  the program waits, and are named in the keys help.
- Layout: with the keyboard up (a view 390x470, and 844x200 in landscape)
  the line being typed, the picture's cell asked for and, at the end, the
  last line of output are in view, and the terminal fits the visible
  height; text sizes, target sizes and no sideways scrolling at 320, 360
  and 390 px; axe-core clean with the touch keys shown, before and after a
  run; screenshots at 390x844 and 844x390, keyboard up and down.

Chromium emulates a phone (touch, a mobile view); Firefox is given a
coarse pointer and the same view sizes; WebKit's MiniBrowser has neither,
so there only the events made in the page run.
"""

import dataclasses
import os

import browser
import harness
import native_terminal

RUNS = 20  # of each input method
ENTER = "\n"
BACKSPACE = "\x7f"
CTRL_U = "\x15"
CTRL_D = "\x04"
CTRL_C = "\x03"

# The lines typed by each input method: a plain value, a sign, an erased
# character, a hexadecimal value.
LINES = ["12", "-3", "45x" + BACKSPACE, "0x1F"]

# Events that a phone's keyboard sends, made in the page, all of one key in
# one task, as some keyboards deliver them. The page must not wait for a
# later task to find out what was typed.
IN_ONE_TASK = """
const [kind, text] = arguments;
const area = document.querySelector("#terminal textarea");
const key229 = (type) => {
    const event = new KeyboardEvent(type, { key: "Unidentified", bubbles: true, cancelable: true });
    Object.defineProperty(event, "keyCode", { value: 229 });
    area.dispatchEvent(event);
};
const input = (type, inputType, data, isComposing = false) => area.dispatchEvent(
    new InputEvent(type, { inputType, data, isComposing, bubbles: true, cancelable: type === "beforeinput" }));
if (kind === "text") {
    for (const character of text) {
        key229("keydown");
        input("beforeinput", "insertText", character);
        area.value += character;
        input("input", "insertText", character);
        key229("keyup");
    }
} else if (kind === "composition") {
    area.dispatchEvent(new CompositionEvent("compositionstart", { data: "", bubbles: true }));
    for (let end = 1; end <= text.length; end++) {
        key229("keydown");
        area.dispatchEvent(new CompositionEvent("compositionupdate", { data: text.slice(0, end), bubbles: true }));
        input("beforeinput", "insertCompositionText", text.slice(0, end), true);
        area.value = text.slice(0, end);
        input("input", "insertCompositionText", text.slice(0, end), true);
        key229("keyup");
    }
    area.dispatchEvent(new CompositionEvent("compositionend", { data: text, bubbles: true }));
    // WebKit then reports the commit as an input of its own, and Firefox
    // as one more composition text, no longer composing: neither is new text.
    input("input", "insertFromComposition", text);
    input("input", "insertCompositionText", text);
} else {
    const inputType = kind === "enter" ? "insertLineBreak" : "deleteContentBackward";
    key229("keydown");
    input("beforeinput", inputType, null);
    input("input", inputType, null);
    key229("keyup");
}
"""


@dataclasses.dataclass
class Method:
    """A way of typing: how it sends text, Enter and Backspace."""

    name: str
    text: object
    enter: object
    erase: object
    needs_devtools: bool


METHODS = [
    # Voice typing, the suggestion strip: text and line breaks inserted
    # with no key at all.
    Method("inserted", lambda page, text: page.insert_text(text), lambda page: page.insert_text("\n"),
           lambda page: page.soft_key("Backspace"), True),
    # GBoard: a keydown of 229 before each character it inserts.
    Method("keydown-229", lambda page, text: page.key_229(text), lambda page: page.soft_key("Enter"),
           lambda page: page.soft_key("Backspace"), True),
    # An input method: a composition, then its commit.
    Method("composition", lambda page, text: page.compose(text), lambda page: page.soft_key("Enter"),
           lambda page: page.soft_key("Backspace"), True),
    # All of a key's events in one task: keydown 229, beforeinput, input;
    # Enter as insertLineBreak and Backspace as deleteContentBackward.
    Method("one-task", lambda page, text: page.script(IN_ONE_TASK, "text", text),
           lambda page: page.script(IN_ONE_TASK, "enter", ""), lambda page: page.script(IN_ONE_TASK, "erase", ""), False),
    Method("one-task-composition", lambda page, text: page.script(IN_ONE_TASK, "composition", text),
           lambda page: page.script(IN_ONE_TASK, "enter", ""), lambda page: page.script(IN_ONE_TASK, "erase", ""), False),
]


def type_line(page, method, line):
    """Types one line, pieces of text and erases, then Enter; waits for the
    program to wait again or end."""
    waits = page.waits()
    piece = ""
    for character in line:
        if character == BACKSPACE:
            if piece:
                method.text(page, piece)
                piece = ""
            method.erase(page)
        else:
            piece += character
    if piece:
        method.text(page, piece)
    method.enter(page)
    page.settle(waits)


def check_methods(page, natives, tally):
    steps = [("type", line + ENTER) for line in LINES]
    _, expected, expected_status, _ = native_terminal.run(natives, "quadstat", steps)
    for method in METHODS:
        if method.needs_devtools and page.engine != "chromium":
            print(f"skip {method.name}: real input events come through Chromium's DevTools protocol only")
            continue
        failures = []
        good = 0
        for run in range(RUNS):
            try:
                page.press("quadstat")
                for line in LINES:
                    type_line(page, method, line)
                page.wait_ended()
                _, text = page.download_session()
                if text == expected and page.status() == expected_status:
                    good += 1
                else:
                    failures.append(f"run {run + 1}: session {text!r}, status {page.status()}")
            except AssertionError as error:
                failures.append(f"run {run + 1}: {error}")
        print(f"     {method.name}: {good}/{RUNS} runs reached the program exactly")
        tally.report(f"input method {method.name}, {RUNS} runs", failures)


# Touch key cases: the keys typed before and after each tap, as in
# web_cases.py; "tap:NAME" taps the button of data-key NAME.
TOUCH_CASES = [
    # Ctrl-D on an empty line ends the input.
    ("ctrl-d-empty-line", ["1\n", "2\n", "tap:Ctrl-D"]),
    # Ctrl-D in mid-line hands over what was typed.
    ("ctrl-d-mid-line", ["12", "tap:Ctrl-D", "3\n", "4\n", "5\n", "6\n"]),
    # Ctrl-U clears the line.
    ("ctrl-u", ["999", "tap:Ctrl-U", "7\n", "8\n", "9\n", "10\n"]),
    # Ctrl-C interrupts, dropping the line being typed.
    ("ctrl-c", ["1\n", "23", "tap:Ctrl-C"]),
]
KEY_BYTES = {"Ctrl-C": CTRL_C, "Ctrl-D": CTRL_D, "Ctrl-U": CTRL_U}

TERMINAL_HAS_FOCUS = "return !!document.activeElement && !!document.activeElement.closest('#terminal');"

# The touch keys: each one's box and label, and whether it is inside the view.
READ_TOUCH_KEYS = """
return [...document.querySelectorAll("button[data-key]")].map((button) => {
    const box = button.getBoundingClientRect();
    const view = window.visualViewport;
    return {
        key: button.dataset.key,
        label: (button.querySelector(".touch-key-label") || button).textContent.trim(),
        name: button.getAttribute("aria-label") || button.textContent.trim(),
        shown: box.width > 0 && box.height > 0 && getComputedStyle(button).visibility !== "hidden",
        inView: box.top >= 0 && box.bottom <= view.height && box.left >= 0 && box.right <= view.width,
        size: [box.width, box.height],
    };
});
"""


def tap_key(page, name):
    waits = page.waits()
    selector = f"button[data-key='{name}']"
    page.tap(selector)
    if KEY_BYTES[name] in (CTRL_D, CTRL_C):
        page.settle(waits)


def check_touch_keys(page, natives, tally):
    page.press("quadstat")
    keys = page.script(READ_TOUCH_KEYS)
    failures = []
    found = {key["key"] for key in keys}
    if found != set(KEY_BYTES):
        failures.append(f"touch keys {sorted(found)}, not {sorted(KEY_BYTES)}")
    help_text = page.script("return document.querySelector('details.keys').textContent;")
    for key in keys:
        if not key["shown"] or not key["inView"]:
            failures.append(f"{key['key']} is not on screen while the program waits: {key}")
        if not key["label"] or key["label"] == key["key"]:
            failures.append(f"{key['key']}'s label {key['label']!r} does not say what it does")
        if key["label"] not in help_text:
            failures.append(f"the keys help does not name {key['label']!r}")
    tally.report("touch keys on screen, labelled, named in the help", failures)

    for name, steps in TOUCH_CASES:
        native_steps = [("type", KEY_BYTES[step[4:]] if step.startswith("tap:") else step) for step in steps]
        _, expected, expected_status, _ = native_terminal.run(natives, "quadstat", native_steps)
        failures = []
        try:
            page.press("quadstat")
            for step in steps:
                if step.startswith("tap:"):
                    tap_key(page, step[4:])
                    if not page.script(TERMINAL_HAS_FOCUS):
                        failures.append(f"after the tap of {step[4:]}, the focus is not in the terminal")
                else:
                    page.type(step)
            page.wait_ended()
            _, text = page.download_session()
            if text != expected or page.status() != expected_status:
                failures.append(f"session {text!r} status {page.status()}, natively {expected!r} {expected_status}")
        except AssertionError as error:
            failures.append(str(error))
        tally.report(f"touch keys: {name}", failures)


# What must be in view with the keyboard up: the row the cursor is on, the
# picture's cell asked for, and (at the end) the last line of output; and
# the terminal no taller than what is visible.
READ_IN_VIEW = """
const view = window.visualViewport;
// In the view, and not under anything else (the touch keys stuck over
// the terminal): what is drawn at its middle is itself.
const visible = (element) => {
    if (!element) return false;
    const box = element.getBoundingClientRect();
    if (box.height <= 0 || box.top < -1 || box.bottom > view.height + 1) return false;
    const shown = document.elementFromPoint(box.left + Math.min(box.width, 20) / 2, box.top + box.height / 2);
    return !!shown && (element.contains(shown) || shown.contains(element) || !!shown.closest("#terminal") === !!element.closest("#terminal") && !shown.closest(".touch-keys"));
};
const rows = [...document.querySelectorAll("#terminal .xterm-rows > div")];
const cursor = document.querySelector("#terminal .xterm-rows .xterm-cursor") ||
    rows.filter((row) => row.textContent.trim() !== "").pop();
const lastLine = rows.filter((row) => row.textContent.trim() !== "").pop();
const terminal = document.querySelector("#terminal .xterm-screen").getBoundingClientRect();
return {
    cursor: visible(cursor && (cursor.closest(".xterm-rows > div") || cursor)),
    asked: document.querySelector("#picture [aria-current='true']") ? visible(document.querySelector("#picture [aria-current='true']")) : null,
    lastLine: visible(lastLine),
    fits: terminal.height <= view.height + 1,
    heights: [Math.round(terminal.height), Math.round(view.height)],
};
"""

# Sizes of text and targets: the terminal's text, every other text, and
# every button and <summary>.
READ_SIZES = """
const faults = [];
const page = document.documentElement;
if (page.scrollWidth > page.clientWidth) faults.push(`the page scrolls sideways: ${page.scrollWidth} > ${page.clientWidth}`);
const terminalFont = parseFloat(getComputedStyle(document.querySelector("#terminal .xterm-rows")).fontSize);
if (terminalFont < 14) faults.push(`the terminal's text is ${terminalFont}px`);
const walker = document.createTreeWalker(document.querySelector("main"), NodeFilter.SHOW_TEXT);
while (walker.nextNode()) {
    const node = walker.currentNode;
    const element = node.parentElement;
    if (!node.textContent.trim() || element.closest(".xterm-accessibility, .xterm-helpers, [aria-hidden='true'], .ruler")) continue;
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const size = parseFloat(getComputedStyle(element).fontSize);
    if (size < 12) faults.push(`${size}px text: ${node.textContent.trim().slice(0, 30)}`);
}
for (const target of document.querySelectorAll("main button, main summary")) {
    const box = target.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    if (box.width < 44 || box.height < 44) faults.push(`${target.textContent.trim()} is ${Math.round(box.width)}x${Math.round(box.height)}`);
}
return faults;
"""

KEYBOARD = {(390, 844): (390, 470), (844, 390): (844, 200)}


def check_layout(page, page_path, axe, screenshots, tally):
    for (width, height), (up_width, up_height) in KEYBOARD.items():
        failures = []
        where = f"{width}x{height}"
        set_phone(page, width, height)
        page.press("quadstat")
        shoot(page, screenshots, f"phone-{where}-keyboard-down.png")
        set_phone(page, up_width, up_height)
        for number, value in enumerate(["12", "dois", "-3", "7", "8"]):
            seen = page.script(READ_IN_VIEW)
            if not seen["cursor"]:
                failures.append(f"wait {number + 1}: the line being typed is out of view")
            if seen["asked"] is None:
                failures.append(f"wait {number + 1}: no cell of the picture carries aria-current=\"true\"")
            elif not seen["asked"]:
                failures.append(f"wait {number + 1}: the cell asked for is out of view")
            if not seen["fits"]:
                failures.append(f"wait {number + 1}: the terminal is taller than the view {seen['heights']}")
            if number == 1:
                shoot(page, screenshots, f"phone-{where}-keyboard-up.png")
            page.type(value + "\n")
        page.wait_ended()
        if not page.script(READ_IN_VIEW)["lastLine"]:
            failures.append("at the end, the last line of output is out of view")
        tally.report(f"keyboard up at {up_width}x{up_height}: typed line, cell asked for, last line in view", failures)

    for width in (320, 360, 390):
        set_phone(page, width, 844)
        page.press("quadstat")
        tally.report(f"text and target sizes at {width} px", page.script(READ_SIZES))
    set_phone(page, 390, 844)
    page.open(page_path)
    tally.report("axe at 390 px with the touch keys, before a run", page.axe(axe))
    page.press("quadstat")
    page.type("1\n")
    page.type("x\n")
    page.type("\x04")
    page.wait_ended()
    tally.report("axe at 390 px with the touch keys, after a run", page.axe(axe))


def set_phone(page, width, height):
    """Sets the view's size, as a phone turned or its keyboard shown or
    put away does, and lets the page lay itself out again: the keyboard
    takes longer to slide in than the two frames given here."""
    if page.engine == "chromium":
        page.emulate_phone(width, height)
    else:
        page.set_view(width, height)
    page.async_script(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));"
    )


def shoot(page, folder, name):
    if folder:
        page.screenshot(os.path.join(folder, f"{page.engine}-{name}" if page.engine != "chromium" else name), full=False)


def phone(options, tally):
    if options.screenshots:
        os.makedirs(options.screenshots, exist_ok=True)
    page = browser.Browser(390, 844)
    try:
        page.as_phone()
        touch = True
    except browser.Unsupported as reason:
        print(f"skip touch keys and layout: {reason}")
        touch = False
    with page:
        page.open(options.page)
        if options.only in (None, "methods"):
            check_methods(page, options.natives, tally)
        if touch and options.only in (None, "touch"):
            check_touch_keys(page, options.natives, tally)
        if touch and options.only in (None, "layout"):
            check_layout(page, options.page, options.axe, options.screenshots, tally)
        tally.report("console", page.console_errors())


def phone_options(parser):
    parser.add_argument("--screenshots", help="a folder for the screenshots")
    parser.add_argument("--only", choices=["methods", "touch", "layout"], help="run only this part")


if __name__ == "__main__":
    harness.browser_test(__doc__, phone, natives=True, axe=True, extra=phone_options)
