# SPDX-License-Identifier: MIT
"""Drives the built page in a real browser: headless Chromium (Debian's
chromium and chromium-driver, through python3-selenium, with the network
off), Firefox ESR (Debian's firefox-esr, through puppeteer-core and
tests/firefox_bridge.mjs) or WebKit (Debian's webkit2gtk-driver and its
MiniBrowser, through python3-selenium, on an X display such as xvfb-run's).
Every engine has the same methods, so that each table runs in all three;
the environment's VETORES_ENGINE picks one, Chromium where it is unset.

Keys are written as the bytes a terminal sends, and typed as the matching
key presses: "\\n" is Enter, "\\x7f" Backspace, "\\x15" Ctrl-U, "\\x17" Ctrl-W,
"\\x04" Ctrl-D and "\\x03" Ctrl-C. Every request the page makes is recorded
where the engine reports it, so that a test can check that it asked for
nothing but itself.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import harness

TIMEOUT = 20.0  # seconds for any one wait
ENGINE_VARIABLE = "VETORES_ENGINE"
ENGINE_NAMES = ("chromium", "firefox", "webkit")

# Flags that keep Chromium from reaching out on its own (which this
# machine's closed network refuses), and a fresh profile per run.
CHROMIUM_FLAGS = (
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
)

# An Android phone's Chrome, for the phone emulation.
PHONE_USER_AGENT = (
    "Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Mobile Safari/537.36"
)

PHONE_SCALE = 3  # device pixels per CSS pixel, a phone's

FIREFOX = "/usr/bin/firefox-esr"
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
WEBKIT_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
# Each download adds a bar to MiniBrowser's window that takes some 50 px
# from the page's view, and none goes away: the window grows back by as
# much, and after a few downloads a fresh one takes over (one left to
# shrink draws no more frames, and the page never reaches "waiting").
WEBKIT_DOWNLOADS_PER_BROWSER = 8
# How long a press of "Baixar sessão" waits for its file before it is
# pressed again, once, in WebKit (Page.download_session), and how long a
# file of the first press may still come in after the second's.
DOWNLOAD_AGAIN_SECONDS = 5.0
LATE_DOWNLOAD_SECONDS = 1.0

# Counts the times <body> has turned to data-state="waiting", so that a test
# can tell one wait from the next.
WAIT_COUNTER = """
window.vetoresTest = { waits: document.body.dataset.state === "waiting" ? 1 : 0 };
new MutationObserver((records) => {
    const values = records.map((record) => record.oldValue).slice(1);
    values.push(document.body.dataset.state);
    window.vetoresTest.waits += values.filter((value) => value === "waiting").length;
}).observe(document.body, { attributes: true, attributeFilter: ["data-state"], attributeOldValue: true });
"""

# Where an engine has no log of its own, the page's errors after it loaded
# are gathered here.
ERROR_RECORDER = """
window.vetoresErrors = [];
window.addEventListener("error", (event) => vetoresErrors.push(String(event.message)));
window.addEventListener("unhandledrejection", (event) => vetoresErrors.push(String(event.reason)));
"""

# The keys that puppeteer names otherwise than selenium's Keys.
PUPPETEER_KEYS = {"Left": "ArrowLeft", "Right": "ArrowRight"}

# The bytes of the control keys, and the letter typed with Ctrl for each.
CONTROL_LETTERS = {"\x15": "u", "\x17": "w", "\x04": "d", "\x03": "c"}


def hands_over(keys):
    """Whether keys give the program something to read, or end it."""
    return any(key in keys for key in "\n\x04\x03")


class Unavailable(harness.Unavailable):
    """What the browser tests need is missing; the message says what."""


class Unsupported(Exception):
    """The engine cannot do what a check needs; the message says why."""


def engine_name():
    name = os.environ.get(ENGINE_VARIABLE) or "chromium"
    if name not in ENGINE_NAMES:
        raise Unavailable(f"{ENGINE_VARIABLE}={name!r} names no engine; one of {', '.join(ENGINE_NAMES)}")
    return name


def Browser(width=1280, height=800, screen_reader=False):
    """A fresh browser of the chosen engine, its view width x height CSS px.
    With screen_reader, the browser is shown on the X display that DISPLAY
    names, on the D-Bus session bus of this process's environment (as
    dbus-run-session gives it), with its accessibility on for AT-SPI, the
    layer that Orca reads; Chromium and Firefox only."""
    engine = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}[engine_name()]
    if not screen_reader:
        return engine(width, height)
    if engine is WebKit:
        raise Unavailable("MiniBrowser's accessibility is not driven here; its live region is checked in the page")
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise Unavailable("a screen reader's browser needs an X display and a session bus: run under dbus-run-session and xvfb-run -a")
    return engine(width, height, screen_reader=True)


def need_selenium():
    try:
        import selenium  # noqa: F401
    except ImportError as error:
        raise Unavailable(
            f"python3-selenium is missing for this Python ({error}); "
            "apt-get install python3-selenium and run the test with /usr/bin/python3"
        ) from error


def find_tools():
    """Returns (chromium, chromedriver), or raises Unavailable."""
    need_selenium()
    chromium = os.environ.get("VETORES_CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("VETORES_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium:
        raise Unavailable("Chromium is missing (apt-get install chromium, or set VETORES_CHROMIUM)")
    if not driver:
        raise Unavailable("chromedriver is missing (apt-get install chromium-driver, or set VETORES_CHROMEDRIVER)")
    return chromium, driver


class SessionBus:
    """A D-Bus session bus of one browser's own, or none, so that no bus of
    the desktop's, or one that GLib starts for the X display (as it does
    where dbus-x11 is installed), has services write into the test's
    scratch home. What those services mount there (the document portal's
    file system) is unmounted at the end, so that the folder can go. Where
    there is no dbus-daemon, the browser is given no bus at all."""

    def __init__(self, home, shared=False):
        self.home = Path(home)
        runtime = self.home / "run"
        runtime.mkdir(mode=0o700, parents=True)
        self.environment = {"HOME": str(self.home), "XDG_RUNTIME_DIR": str(runtime)}
        self.process = None
        if shared:
            # The bus that a screen reader listens on, its services started
            # before the browser, with the home of their own.
            self.environment = {}
            return
        daemon = shutil.which("dbus-daemon")
        address = "disabled:"  # an address that no client can use, and that none replaces
        if daemon:
            self.process = subprocess.Popen(
                [daemon, "--session", "--nofork", "--nopidfile", "--print-address=1"],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                text=True,
                env={**os.environ, **self.environment},
            )
            address = self.process.stdout.readline().strip() or address
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = address

    def mounts(self):
        """The file systems mounted inside the home, innermost first."""
        with open("/proc/mounts") as table:
            points = [line.split()[1].replace("\\040", " ") for line in table]
        inside = [point for point in points if point == str(self.home) or point.startswith(str(self.home) + "/")]
        return sorted(inside, key=len, reverse=True)

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for point in self.mounts():
            for command in (["fusermount3", "-u", "-z", point], ["fusermount", "-u", "-z", point], ["umount", "-l", point]):
                if shutil.which(command[0]) and subprocess.run(command, capture_output=True).returncode == 0:
                    break


class Page:
    """What every engine does with the page, over a few primitives that
    each engine gives: script, async_script, _load, _keys, click, tab,
    screenshot, console_errors and requests."""

    # Seconds after which a download that has not come in is pressed for
    # again, once, or None (see WebKit's).
    download_again_after = None

    engine = None
    media_live = False  # whether emulate_media acts on a page already open
    # Hooks run again after every load, as a fresh browser needs them.
    def __init__(self):
        self.installed = [WAIT_COUNTER]
        self.url = None
        self.requested = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def open(self, page):
        """Opens a file, and waits for it to load."""
        self.visit(Path(page).resolve().as_uri())

    def visit(self, url):
        """Opens an address, and waits for the page to load."""
        self.url = url
        self.requested = None
        self._load(self.url)
        self.wait_for("document.readyState === 'complete'")
        for source in self.installed:
            self.script(source)

    def tap(self, selector):
        """Taps an element: a click, where the engine has no touch."""
        self.click(selector)

    def install(self, source):
        """Runs a script in the page now, and again whenever the page is
        loaded afresh."""
        self.installed.append(source)
        self.script(source)

    def requests(self):
        """Every address the browser has asked for since it began to load
        the page, the page's own first, as far as the engine reports them."""
        return []

    def foreign_requests(self):
        """The requests for anything but the page itself and data: URIs."""
        return [url for url in self.requests() if url != self.url and not url.startswith("data:")]

    def wait_for(self, condition, what=None):
        """Waits until a JavaScript expression is true, or fails."""
        deadline = time.monotonic() + TIMEOUT
        while not self.script(f"return Boolean({condition});"):
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what or condition}; {self.describe()}")
            time.sleep(0.01)

    def describe(self):
        return f"state={self.state()!r} status={self.status()!r} screen={self.session_on_screen()!r}"

    # The page.

    def state(self):
        return self.script("return document.body.dataset.state ?? null;")

    def status(self):
        """The exit status on <body>, or None while there is none."""
        value = self.script("return document.body.dataset.status ?? null;")
        return None if value is None else int(value)

    def status_line(self):
        return self.script("return document.getElementById('status').textContent;")

    def waits(self):
        return self.script("return window.vetoresTest.waits;")

    def press(self, name):
        """Presses a program's button, and waits for its first wait or end."""
        self.before_run()
        waits = self.waits()
        self.click(f"button[data-program='{name}']")
        self.wait_for(f"window.vetoresTest.waits > {waits} || document.body.dataset.state === 'ended'", f"{name} to start")

    def before_run(self):
        """Where an engine needs a fresh browser now and then, the start of
        a run is the time for it."""

    def type(self, keys, wait=True):
        """Types keys into the terminal, as key presses. Keys that hand over
        input (Enter, Ctrl-D) or end the run (Ctrl-C) are followed, unless
        wait is false, by a wait until the program waits again or has ended."""
        waits = self.waits()
        actions = []
        for key in keys:
            if key == "\n":
                actions.append(("press", "Enter"))
            elif key == "\x7f":
                actions.append(("press", "Backspace"))
            elif key in CONTROL_LETTERS:
                actions.append(("control", CONTROL_LETTERS[key]))
            elif actions and actions[-1][0] == "text":
                actions[-1] = ("text", actions[-1][1] + key)
            else:
                actions.append(("text", key))
        self._keys("#terminal textarea", actions)
        if wait and hands_over(keys):
            self.settle(waits)

    def press_keys(self, *names):
        """Presses keys by name in the terminal: "Left", "Right", "Home",
        "End", "Backspace", "Enter"."""
        self._keys("#terminal textarea", [("press", name) for name in names])

    def paste(self, text):
        """Pastes text into the terminal, as the browser's paste does."""
        waits = self.waits()
        self._paste(text)
        if hands_over(text):
            self.settle(waits)

    def _paste(self, text):
        self.script(
            """
            const data = new DataTransfer();
            data.setData("text/plain", arguments[0]);
            document.querySelector("#terminal textarea").dispatchEvent(
                new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
            """,
            text,
        )

    def settle(self, waits):
        self.wait_for(f"window.vetoresTest.waits > {waits} || document.body.dataset.state === 'ended'", "the program to wait or end")

    def wait_ended(self):
        self.wait_for("document.body.dataset.state === 'ended'", "the run to end")

    def columns(self):
        """How many columns the terminal has: its screen's width over a
        character's, as xterm.js measures it."""
        return self.script(
            "const measure = document.querySelector('#terminal .xterm-char-measure-element');"
            "const screen = document.querySelector('#terminal .xterm-screen');"
            "return Math.round(screen.getBoundingClientRect().width"
            " / (measure.getBoundingClientRect().width / measure.textContent.length));"
        )

    def session_on_screen(self):
        """What the terminal's rows show, for failure messages."""
        return self.script(
            "return [...document.querySelectorAll('#terminal .xterm-rows > div')].map((row) => row.textContent.trimEnd()).join('\\n').trimEnd();"
        )

    def download_session(self):
        """Presses "Baixar sessão" and returns (file name, its text)."""
        before = set(self.downloads.iterdir())

        def arrived():
            return [
                path
                for path in set(self.downloads.iterdir()) - before
                if path.is_file() and not path.name.startswith(".") and not path.name.endswith((".crdownload", ".part"))
            ]

        self.click("#download")
        pressed = time.monotonic()
        deadline = pressed + TIMEOUT
        pressed_again = False
        while True:
            new = arrived()
            if new:
                time.sleep(0.05)  # let the writer close it
                path = new[0]
                text = path.read_bytes().decode("utf-8")
                path.unlink()
                if pressed_again:
                    # The first press's file, should it come after all,
                    # is not taken for the next download's.
                    time.sleep(LATE_DOWNLOAD_SECONDS)
                    for late in arrived():
                        late.unlink()
                self.downloaded()
                return path.name, text
            if self.download_again_after is not None and not pressed_again and time.monotonic() > pressed + self.download_again_after:
                self.click("#download")
                pressed_again = True
                self.downloaded()  # it may download twice
            if time.monotonic() > deadline:
                raise AssertionError("no file was downloaded")
            time.sleep(0.02)

    def downloaded(self):
        """Called after each download."""

    def copy_session(self):
        """Presses "Copiar sessão" and returns what the clipboard holds."""
        self.click("#copy")
        self.wait_for("document.getElementById('notice').textContent !== ''", "the copy")
        return self.async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.clipboard.readText().then(done, (error) => done('error: ' + error));"
        )

    def axe(self, axe_path):
        """Runs axe-core on the page for WCAG 2.0, 2.1 and 2.2, A and AA;
        returns the violations as (rule, impact, targets)."""
        self.script(Path(axe_path).read_text())
        return self.async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] } })"
            ".then((r) => done(r.violations.map((v) => [v.id, v.impact, v.nodes.map((n) => n.target.join(' '))])),"
            " (error) => done([['axe-error', String(error), []]]));"
        )

    def focus_window(self):
        """Gives the browser's window the system's focus, as a person's
        window has when typing: without it no element matches :focus, and
        no focus ring is drawn. Where it cannot, document.hasFocus() says so."""

    def emulate_media(self, features):
        """Emulates CSS media features, [{"name", "value"}]."""
        raise Unsupported(f"{self.engine} cannot emulate media features here")


class SeleniumPage(Page):
    """An engine that python3-selenium drives."""

    def script(self, source, *arguments):
        return self.driver.execute_script(source, *arguments)

    def async_script(self, source, *arguments):
        return self.driver.execute_async_script(source, *arguments)

    def _load(self, url):
        self.driver.get(url)

    def click(self, selector):
        self.driver.find_element("css selector", selector).click()

    def _keys(self, selector, actions):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        target = self.driver.find_element("css selector", selector)
        chain = ActionChains(self.driver)
        for kind, value in actions:
            if kind == "text":
                chain.send_keys_to_element(target, value)
            elif kind == "press":
                chain.send_keys_to_element(target, getattr(Keys, value.upper()))
            else:
                chain.key_down(Keys.CONTROL, target).send_keys(value).key_up(Keys.CONTROL)
        chain.perform()

    def tab(self, backward=False):
        """Presses Tab, or with `backward` Shift+Tab, on whatever has the focus."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        chain = ActionChains(self.driver)
        if backward:
            chain.key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT)
        else:
            chain.send_keys(Keys.TAB)
        chain.perform()

    def quit_driver(self):
        try:
            self.driver.quit()
        except Exception:  # a browser that died has nothing left to end
            pass

    # Ends the browser and its bus, then removes its scratch folder
    # (profile, downloads).
    def close(self):
        try:
            self.quit_driver()
        finally:
            self.bus.close()
            self.scratch.cleanup()


class Chromium(SeleniumPage):
    """One headless Chromium with the network off and downloads allowed
    into a scratch folder."""

    engine = "chromium"
    media_live = True

    def __init__(self, width=1280, height=800, screen_reader=False):
        super().__init__()
        chromium, driver = find_tools()
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.scratch = tempfile.TemporaryDirectory(prefix="vetores-browser-")
        self.downloads = Path(self.scratch.name) / "downloads"
        self.downloads.mkdir()
        self.bus = SessionBus(Path(self.scratch.name) / "home", shared=screen_reader)
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        # A screen reader's Chromium draws a window, and keeps its tree for
        # AT-SPI from the start; headless, it has no tree to give.
        options.add_argument("--force-renderer-accessibility" if screen_reader else "--headless=new")
        options.add_argument(f"--user-data-dir={self.scratch.name}/profile")
        options.add_argument(f"--window-size={width},{height}")
        # Chromium's sandbox will not start as root; ordinary users keep it.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        try:
            environment = {**os.environ, **self.bus.environment, **({"ACCESSIBILITY_ENABLED": "1"} if screen_reader else {})}
            self.driver = webdriver.Chrome(service=Service(driver, env=environment), options=options)
        except Exception as error:
            self.bus.close()
            self.scratch.cleanup()
            raise Unavailable(f"Chromium did not start: {str(error).strip()}") from error
        self.driver.set_script_timeout(TIMEOUT)
        self.cdp("Network.enable", {})
        self.cdp(
            "Network.emulateNetworkConditions",
            {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1},
        )
        self.cdp(
            "Browser.setDownloadBehavior",
            {"behavior": "allow", "downloadPath": str(self.downloads), "eventsEnabled": True},
        )
        self.set_view(width, height)

    def cdp(self, command, parameters):
        return self.driver.execute_cdp_cmd(command, parameters)

    def _load(self, url):
        self.driver.get_log("performance")  # what the browser's own start page asked for
        self.driver.get(url)

    def requests(self):
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] != "Network.requestWillBeSent":
                continue
            url = message["params"]["request"]["url"]
            if self.requested is None and url == self.url:
                self.requested = []
            if self.requested is not None:
                self.requested.append(url)
        return list(self.requested or [])

    def console_errors(self):
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def copy_session(self):
        self.cdp(
            "Browser.grantPermissions",
            {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]},
        )
        return super().copy_session()

    def emulate_media(self, features):
        self.cdp("Emulation.setEmulatedMedia", {"features": features})

    def set_view(self, width, height, scale=1, mobile=False):
        self.width, self.height, self.scale, self.mobile = width, height, scale, mobile
        self.cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile})

    # A phone, as Chromium's mobile emulation gives it: a touch screen
    # (pointer: coarse), a mobile view, and the input a phone's keyboard
    # sends, through the DevTools protocol.

    def emulate_phone(self, width, height):
        """A phone whose view is width x height CSS px; a smaller height
        stands in for the soft keyboard covering the rest."""
        self.cdp("Emulation.setUserAgentOverride", {"userAgent": PHONE_USER_AGENT, "platform": "Android"})
        self.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.set_view(width, height, PHONE_SCALE, True)

    def as_phone(self):
        """This browser, from now on a phone of its present view size."""
        self.emulate_phone(self.width, self.height)

    def tap(self, selector):
        """Touches the middle of an element, and lifts the finger."""
        x, y = self.script(
            "const box = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [box.left + box.width / 2, box.top + box.height / 2];",
            selector,
        )
        point = {"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 0}
        self.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
        self.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def insert_text(self, text):
        """Text that a keyboard inserts with no key event: voice typing,
        the suggestion strip, an emoji panel."""
        self.cdp("Input.insertText", {"text": text})

    def key_229(self, text):
        """GBoard's way with each character: a keydown of code 229, the
        character inserted, the key released."""
        key = {"windowsVirtualKeyCode": 229, "nativeVirtualKeyCode": 229, "key": "Unidentified"}
        for character in text:
            self.cdp("Input.dispatchKeyEvent", {"type": "rawKeyDown", **key})
            self.cdp("Input.insertText", {"text": character})
            self.cdp("Input.dispatchKeyEvent", {"type": "keyUp", **key})

    def compose(self, text):
        """An input method composing text a character at a time, then
        committing it."""
        for end in range(1, len(text) + 1):
            self.cdp("Input.imeSetComposition", {"text": text[:end], "selectionStart": end, "selectionEnd": end})
        self.cdp("Input.insertText", {"text": text})

    def soft_key(self, name):
        """A key of a phone's keyboard that sends a real key event: "Enter"
        or "Backspace"."""
        code = {"Enter": 13, "Backspace": 8}[name]
        down = {"windowsVirtualKeyCode": code, "nativeVirtualKeyCode": code, "key": name, "code": name}
        if name == "Enter":
            self.cdp("Input.dispatchKeyEvent", {"type": "keyDown", **down, "text": "\r", "unmodifiedText": "\r"})
        else:
            self.cdp("Input.dispatchKeyEvent", {"type": "rawKeyDown", **down})
        self.cdp("Input.dispatchKeyEvent", {"type": "keyUp", **down})

    def screenshot(self, path, full=True):
        """The view as a PNG, or with `full` the whole page, however long:
        the view is stretched to the page's height for the shot, and then
        set back."""
        if not full:
            shot = self.cdp("Page.captureScreenshot", {"format": "png"})
            Path(path).write_bytes(base64.b64decode(shot["data"]))
            return
        tall = self.script("return document.documentElement.scrollHeight;")
        metrics = {"width": self.width, "height": max(self.height, tall), "deviceScaleFactor": self.scale, "mobile": self.mobile}
        self.cdp("Emulation.setDeviceMetricsOverride", metrics)
        shot = self.cdp("Page.captureScreenshot", {"format": "png"})
        self.cdp("Emulation.setDeviceMetricsOverride", {**metrics, "height": self.height})
        Path(path).write_bytes(base64.b64decode(shot["data"]))


class WebKit(SeleniumPage):
    """One MiniBrowser, WebKitGTK's, driven by WebKitWebDriver on the X
    display that DISPLAY names. It saves downloads into its home folder,
    which is a scratch folder here."""

    engine = "webkit"
    # MiniBrowser, driven by WebKitWebDriver, now and then lets a download
    # go: about one run of web.cases.webkit in five, on the page as built
    # before this wait was added too, while the same link downloads at every
    # other case, and a script that downloads from that case's run 28 times
    # in a row, fresh browsers or not, never missed. A second press, once,
    # as a person would press again.
    download_again_after = DOWNLOAD_AGAIN_SECONDS

    def __init__(self, width=1280, height=800):
        super().__init__()
        need_selenium()
        for tool, package in ((WEBKIT_DRIVER, "webkit2gtk-driver"), (WEBKIT_BROWSER, "webkit2gtk-driver")):
            if not os.path.exists(tool):
                raise Unavailable(f"WebKit is missing: no {tool} (apt-get install {package})")
        if not os.environ.get("DISPLAY"):
            raise Unavailable("WebKit needs an X display, and DISPLAY is unset: run the test under xvfb-run -a (apt-get install xvfb xauth)")
        self.scratch = tempfile.TemporaryDirectory(prefix="vetores-webkit-")
        self.downloads = Path(self.scratch.name)
        self.bus = SessionBus(self.downloads)
        self.width, self.height = width, height
        self.downloads_here = 0
        self.errors = []
        self.gtk_theme = None  # see emulate_media
        self.gtk_settings = {}
        self.gdk_scale = 1  # see scale_window
        self.start()

    def start(self):
        from selenium import webdriver

        options = webdriver.WebKitGTKOptions()
        options.binary_location = WEBKIT_BROWSER
        options.add_argument("--automation")
        # The driver starts MiniBrowser with this process's environment.
        os.environ.update(self.bus.environment)
        os.environ["XDG_DOWNLOAD_DIR"] = str(self.downloads)
        os.environ["XDG_CONFIG_HOME"] = str(self.downloads / ".config")
        if self.gdk_scale != 1:
            os.environ["GDK_SCALE"] = str(self.gdk_scale)
        else:
            os.environ.pop("GDK_SCALE", None)
        if self.gtk_theme:
            os.environ["GTK_THEME"] = self.gtk_theme
        else:
            os.environ.pop("GTK_THEME", None)
        if self.gtk_settings:
            settings = self.downloads / ".config" / "gtk-3.0"
            settings.mkdir(parents=True, exist_ok=True)
            lines = [f"{name}={value}" for name, value in self.gtk_settings.items()]
            (settings / "settings.ini").write_text("[Settings]\n" + "\n".join(lines) + "\n")
        try:
            self.driver = webdriver.WebKitGTK(executable_path=WEBKIT_DRIVER, options=options)
        except Exception as error:
            self.bus.close()
            self.scratch.cleanup()
            raise Unavailable(f"WebKit did not start: {str(error).strip()}") from error
        self.driver.set_script_timeout(TIMEOUT)
        self.driver.set_window_size(self.width, self.height)
        self.window_height = self.height
        self.view_height = None  # the page's, once one is open
        self.downloads_here = 0

    def keep_view(self):
        """Grows the window back by what download bars took from the view."""
        if self.view_height is None:
            return
        lost = self.view_height - self.script("return window.innerHeight;")
        if lost > 0:
            self.window_height += lost
            self.driver.set_window_size(self.width, self.window_height)
            self.wait_for(f"window.innerHeight >= {self.view_height}", "the window to grow back")

    def visit(self, url):
        super().visit(url)
        self.script(ERROR_RECORDER)
        self.view_height = self.script("return window.innerHeight;")

    def open_framed(self, page, width, height):
        """Opens a file in a frame of width x height CSS px, for a view
        narrower than MiniBrowser's window can be (some 450 px): the page
        lays itself out, and takes keys, as in a window of that size. The
        frame's page is the one every method works on from then on."""
        folder = self.downloads / ".framed"
        folder.mkdir(exist_ok=True)
        shutil.copy(page, folder / "page.html")
        (folder / "frame.html").write_text(
            '<!DOCTYPE html><html><body style="margin:0">'
            f'<iframe src="page.html" title="page" style="border:0;width:{width}px;height:{height}px"></iframe>'
            "</body></html>"
        )
        super().open(folder / "frame.html")
        self.driver.switch_to.frame(0)
        self.url = (folder / "page.html").as_uri()
        self.wait_for("document.readyState === 'complete'")
        for source in self.installed:
            self.script(source)
        self.script(ERROR_RECORDER)
        self.view_height = self.script("return window.innerHeight;")

    def downloaded(self):
        self.downloads_here += 1
        self.keep_view()

    def before_run(self):
        self.keep_view()
        if self.downloads_here >= WEBKIT_DOWNLOADS_PER_BROWSER:
            self.errors += self.console_errors()
            self.quit_driver()
            self.start()
            url = self.url
            self._load(url)
            self.wait_for("document.readyState === 'complete'")
            for source in self.installed:
                self.script(source)
            self.script(ERROR_RECORDER)
            self.view_height = self.script("return window.innerHeight;")

    def requests(self):
        # WebKitWebDriver has no log of requests: the page's own record of
        # what it loaded (data: addresses are not there) stands in for it.
        return [self.url, *self.script("return performance.getEntriesByType('resource').map((entry) => entry.name);")]

    def console_errors(self):
        errors, self.errors = self.errors, []
        return errors + (self.script("return window.vetoresErrors ? vetoresErrors.splice(0) : [];") or [])

    def copy_session(self):
        raise Unsupported("WebKitGTK refuses the clipboard to automation; the download holds the same session")

    def focus_window(self):
        # Xvfb has no window manager to give MiniBrowser's window the focus;
        # xdotool sets it, as a click on the window would.
        xdotool = shutil.which("xdotool")
        if not xdotool:
            return
        windows = subprocess.run([xdotool, "search", "--onlyvisible", "--class", "MiniBrowser"],
                                 capture_output=True, text=True, timeout=TIMEOUT).stdout.split()
        for window in windows:
            subprocess.run([xdotool, "windowfocus", "--sync", window], capture_output=True, timeout=TIMEOUT)

    def emulate_media(self, features):
        """WebKitGTK takes the media features from GTK: the scheme from the
        theme's name (GTK_THEME, Adwaita:dark for dark), less motion from
        GTK's animations turned off (its settings.ini). MiniBrowser starts
        afresh with them, before the page is opened."""
        theme, settings = None, {}
        for feature in features:
            key = (feature["name"], feature["value"])
            if key == ("prefers-color-scheme", "dark"):
                theme = "Adwaita:dark"
            elif key == ("prefers-color-scheme", "light"):
                theme = "Adwaita"
            elif key == ("prefers-reduced-motion", "reduce"):
                settings["gtk-enable-animations"] = "false"
            else:
                raise Unsupported(f"WebKitGTK has no {feature['name']}: {feature['value']} to emulate")
        self.gtk_theme, self.gtk_settings = theme, settings
        self.quit_driver()
        self.start()

    def set_view(self, width, height, scale=1, mobile=False):
        if scale != 1 or mobile:
            raise Unsupported("MiniBrowser has no device emulation")
        self.width, self.height = width, height
        self.driver.set_window_size(width, height)

    def scale_window(self, scale):
        """A zoom, scale device px per CSS px, as GTK's scale of the whole
        window (GDK_SCALE), with which MiniBrowser starts afresh. Keys sent
        by the driver to an element out of the view fail, which a small
        scaled window is prone to: only a test that pastes uses it."""
        if scale != int(scale):
            raise Unsupported("GTK scales a window by whole numbers only")
        self.gdk_scale = int(scale)
        self.quit_driver()
        self.start()

    def as_phone(self):
        raise Unsupported("MiniBrowser has no touch screen or phone emulation")

    def screenshot(self, path, full=True):
        self.driver.save_screenshot(str(path))


class Firefox(Page):
    """One headless Firefox ESR, driven through tests/firefox_bridge.mjs,
    with downloads saved unasked into a scratch folder."""

    engine = "firefox"

    def __init__(self, width=1280, height=800, screen_reader=False):
        super().__init__()
        self.headless = not screen_reader
        node = os.environ.get("VETORES_NODE") or shutil.which("node") or shutil.which("nodejs")
        modules = os.environ.get("VETORES_NODE_MODULES")
        firefox = os.environ.get("VETORES_FIREFOX") or FIREFOX
        if not os.path.exists(firefox):
            raise Unavailable(f"Firefox is missing: no {firefox} (apt-get install firefox-esr, or set VETORES_FIREFOX)")
        if not node:
            raise Unavailable("Node.js is missing (apt-get install nodejs), and the Firefox tests drive it through puppeteer-core")
        if not modules or not os.path.exists(os.path.join(modules, "puppeteer-core")):
            raise Unavailable(
                f"puppeteer-core is missing from VETORES_NODE_MODULES={modules!r}; the web build's npm ci installs it"
            )
        self.scratch = tempfile.TemporaryDirectory(prefix="vetores-firefox-")
        self.downloads = Path(self.scratch.name) / "downloads"
        self.downloads.mkdir()
        self.width, self.height = width, height
        self.media_prefs, self.zoom_prefs = {}, {}  # see emulate_media and set_view
        self.next_id = 0
        self.bus = SessionBus(Path(self.scratch.name) / "home", shared=screen_reader)
        # GNOME_ACCESSIBILITY: Firefox's tree for AT-SPI, as with Orca on.
        self.bridge = subprocess.Popen(
            [node, str(Path(__file__).with_name("firefox_bridge.mjs"))],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
            env={**os.environ, **self.bus.environment, "NODE_PATH": modules, **({} if self.headless else {"GNOME_ACCESSIBILITY": "1"})},
        )
        self.firefox = firefox
        try:
            self.launch({})
        except AssertionError as error:
            self.close()
            raise Unavailable(f"Firefox did not start: {error}") from error

    def launch(self, prefs):
        self.call(
            "launch",
            executable=self.firefox,
            width=self.width,
            height=self.height,
            downloads=str(self.downloads),
            profile=str(Path(self.scratch.name) / "profile"),
            prefs=prefs,
            headless=self.headless,
        )
        # A browser started afresh opens at its own size, not the one asked.
        self.call("viewport", width=self.width, height=self.height)

    def call(self, op, **parameters):
        self.next_id += 1
        self.bridge.stdin.write(json.dumps({"id": self.next_id, "op": op, **parameters}) + "\n")
        self.bridge.stdin.flush()
        line = self.bridge.stdout.readline()
        if not line:
            raise AssertionError(f"the Firefox bridge ended during {op}")
        answer = json.loads(line)
        if "error" in answer:
            raise AssertionError(f"Firefox, {op}: {answer['error']}")
        return answer["value"]

    def close(self):
        try:
            if self.bridge.poll() is None:
                try:
                    self.call("close")
                except AssertionError:
                    pass
                self.bridge.stdin.close()
                try:
                    self.bridge.wait(timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    self.bridge.kill()
                    self.bridge.wait()
        finally:
            self.bus.close()
            self.scratch.cleanup()

    @staticmethod
    def _function(source, arguments):
        return f"(function () {{\n{source}\n}}).apply(null, {json.dumps(list(arguments))})"

    def script(self, source, *arguments):
        return self.call("evaluate", expression=self._function(source, arguments))

    def async_script(self, source, *arguments):
        body = f"(function () {{\n{source}\n}}).apply(null, [...{json.dumps(list(arguments))}, done])"
        return self.call("evaluate", expression=f"new Promise((done) => {{ {body}; }})")

    def _load(self, url):
        self.call("goto", url=url)

    def click(self, selector):
        self.call("click", selector=selector)

    def _keys(self, selector, actions):
        self.call("focus", selector=selector)
        self.call("keys", actions=[(kind, PUPPETEER_KEYS.get(value, value) if kind == "press" else value) for kind, value in actions])

    def tab(self, backward=False):
        self.call("keys", actions=[("shift" if backward else "press", "Tab")])

    def _paste(self, text):
        # Firefox gives a paste event made by a script no clipboardData: the
        # text goes on the clipboard, and the browser's own Ctrl+Shift+V
        # pastes it.
        self.async_script("navigator.clipboard.writeText(arguments[0]).then(() => arguments[1](true));", text)
        self.call("focus", selector="#terminal textarea")
        self.call("keys", actions=[("control-shift", "V")])

    def requests(self):
        # Firefox reports no file: loads, so the page's own is not there;
        # the page's own record of what it loaded adds any.
        loaded = self.script("return performance.getEntriesByType('resource').map((entry) => entry.name);")
        return [url for url in self.call("requests") + loaded if not url.startswith("file:")]

    def console_errors(self):
        return self.call("errors")

    # The preferences that give each media feature, as WebDriver BiDi
    # emulates none; a dark or light scheme is the content's own override
    # (0 dark, 1 light), as about:preferences sets it.
    MEDIA_PREFS = {
        ("prefers-reduced-motion", "reduce"): {"ui.prefersReducedMotion": 1},
        ("forced-colors", "active"): {"browser.display.document_color_use": 2},
        ("prefers-color-scheme", "dark"): {"layout.css.prefers-color-scheme.content-override": 0},
        ("prefers-color-scheme", "light"): {"layout.css.prefers-color-scheme.content-override": 1},
    }

    def emulate_media(self, features):
        """Firefox starts afresh with the preferences that give the
        features, before the page is opened."""
        prefs = {}
        for feature in features:
            key = (feature["name"], feature["value"])
            if key not in self.MEDIA_PREFS:
                raise Unsupported(f"Firefox cannot emulate {feature['name']}: {feature['value']}")
            prefs.update(self.MEDIA_PREFS[key])
        self.media_prefs = prefs
        self.launch({**self.media_prefs, **self.zoom_prefs})

    def set_view(self, width, height, scale=1, mobile=False):
        """A zoom (scale, CSS px to device px) is Firefox's own, its
        preference for device pixels per CSS pixel, with which it starts
        afresh, keeping the media features emulated."""
        if mobile:
            raise Unsupported("Firefox here has no device emulation")
        self.width, self.height = width, height
        zoom_prefs = {"layout.css.devPixelsPerPx": str(float(scale))} if scale != 1 else {}
        if zoom_prefs != self.zoom_prefs:
            self.zoom_prefs = zoom_prefs
            self.launch({**self.media_prefs, **self.zoom_prefs})
        else:
            self.call("viewport", width=width, height=height)

    def as_phone(self):
        """Firefox afresh, with a touch screen for its primary pointer
        (pointer: coarse) and touch events; WebDriver BiDi has no phone."""
        touch = {"ui.primaryPointerCapabilities": 1, "ui.allPointerCapabilities": 1, "dom.w3c_touch_events.enabled": 1}
        self.launch({**self.media_prefs, **self.zoom_prefs, **touch})

    def screenshot(self, path, full=True):
        self.call("screenshot", file=str(path), full=full)
