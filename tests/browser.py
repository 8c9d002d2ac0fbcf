# SPDX-License-Identifier: MIT
"""Drives the built page in headless Chromium, through Debian's
python3-selenium and chromium-driver, with the network off.

Keys are written as the bytes a terminal sends, and typed as the matching
key presses: "\\n" is Enter, "\\x7f" Backspace, "\\x15" Ctrl-U, "\\x17" Ctrl-W,
"\\x04" Ctrl-D and "\\x03" Ctrl-C. Every request the page makes is recorded,
so that a test can check that it asked for nothing but itself.
"""

import json
import os
import shutil
import tempfile
import time
from pathlib import Path

import harness

TIMEOUT = 20.0  # seconds for any one wait

# Flags that keep Chromium from reaching out on its own (which this
# machine's closed network refuses), and a fresh profile per run.
CHROMIUM_FLAGS = (
    "--headless=new",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
)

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


def hands_over(keys):
    """Whether keys give the program something to read, or end it."""
    return any(key in keys for key in "\n\x04\x03")


class Unavailable(harness.Unavailable):
    """What the browser tests need is missing; the message says what."""


def find_tools():
    """Returns (chromium, chromedriver), or raises Unavailable."""
    try:
        import selenium  # noqa: F401
    except ImportError as error:
        raise Unavailable(
            f"python3-selenium is missing for this Python ({error}); "
            "apt-get install python3-selenium and run the test with /usr/bin/python3"
        ) from error
    chromium = os.environ.get("VETORES_CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("VETORES_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium:
        raise Unavailable("Chromium is missing (apt-get install chromium, or set VETORES_CHROMIUM)")
    if not driver:
        raise Unavailable("chromedriver is missing (apt-get install chromium-driver, or set VETORES_CHROMEDRIVER)")
    return chromium, driver


class Browser:
    """One headless Chromium with the network off and downloads allowed
    into a scratch folder."""

    def __init__(self, width=1280, height=800):
        chromium, driver = find_tools()
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.scratch = tempfile.TemporaryDirectory(prefix="vetores-browser-")
        self.downloads = Path(self.scratch.name) / "downloads"
        self.downloads.mkdir()
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument(f"--user-data-dir={self.scratch.name}/profile")
        options.add_argument(f"--window-size={width},{height}")
        # Chromium's sandbox will not start as root; ordinary users keep it.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(driver), options=options)
        except Exception as error:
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
        self.cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.requested = None

    def cdp(self, command, parameters):
        return self.driver.execute_cdp_cmd(command, parameters)

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.scratch.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def open(self, page):
        """Opens a file, and waits for it to load."""
        self.url = Path(page).resolve().as_uri()
        self.driver.get_log("performance")  # what the browser's own start page asked for
        self.requested = None
        self.driver.get(self.url)
        self.wait_for("document.readyState === 'complete'")
        self.driver.execute_script(WAIT_COUNTER)

    def requests(self):
        """Every address the browser has asked for since it began to load
        the page, the page's own first."""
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

    def foreign_requests(self):
        """The requests for anything but the page itself and data: URIs."""
        return [url for url in self.requests() if url != self.url and not url.startswith("data:")]

    def console_errors(self):
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def script(self, source, *arguments):
        return self.driver.execute_script(source, *arguments)

    def wait_for(self, condition, what=None):
        """Waits until a JavaScript expression is true, or fails."""
        deadline = time.monotonic() + TIMEOUT
        while not self.driver.execute_script(f"return Boolean({condition});"):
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
        waits = self.waits()
        button = self.driver.find_element("css selector", f"button[data-program='{name}']")
        button.click()
        self.wait_for(f"window.vetoresTest.waits > {waits} || document.body.dataset.state === 'ended'", f"{name} to start")

    def type(self, keys):
        """Types keys into the terminal, as key presses. Keys that hand over
        input (Enter, Ctrl-D) or end the run (Ctrl-C) are followed by a wait
        until the program waits again or has ended."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        waits = self.waits()
        target = self.driver.find_element("css selector", "#terminal textarea")
        actions = ActionChains(self.driver)
        controls = {"\x15": "u", "\x17": "w", "\x04": "d", "\x03": "c"}
        for key in keys:
            if key == "\n":
                actions.send_keys_to_element(target, Keys.ENTER)
            elif key == "\x7f":
                actions.send_keys_to_element(target, Keys.BACKSPACE)
            elif key in controls:
                actions.key_down(Keys.CONTROL, target).send_keys(controls[key]).key_up(Keys.CONTROL)
            else:
                actions.send_keys_to_element(target, key)
        actions.perform()
        if hands_over(keys):
            self.settle(waits)

    def paste(self, text):
        """Pastes text into the terminal, as the browser's paste does."""
        waits = self.waits()
        self.script(
            """
            const data = new DataTransfer();
            data.setData("text/plain", arguments[0]);
            document.querySelector("#terminal textarea").dispatchEvent(
                new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
            """,
            text,
        )
        if hands_over(text):
            self.settle(waits)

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
        self.driver.find_element("id", "download").click()
        deadline = time.monotonic() + TIMEOUT
        while True:
            new = [path for path in set(self.downloads.iterdir()) - before if not path.name.endswith(".crdownload")]
            if new:
                time.sleep(0.05)  # let the writer close it
                path = new[0]
                text = path.read_bytes().decode("utf-8")
                path.unlink()
                return path.name, text
            if time.monotonic() > deadline:
                raise AssertionError("no file was downloaded")
            time.sleep(0.02)

    def copy_session(self):
        """Presses "Copiar sessão" and returns what the clipboard holds."""
        self.cdp(
            "Browser.grantPermissions",
            {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]},
        )
        self.driver.find_element("id", "copy").click()
        self.wait_for("document.getElementById('notice').textContent !== ''", "the copy")
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.clipboard.readText().then(done, (error) => done('error: ' + error));"
        )

    def axe(self, axe_path):
        """Runs axe-core on the page for WCAG 2.0 and 2.1, A and AA; returns
        the violations as (rule, impact, targets)."""
        self.script(Path(axe_path).read_text())
        result = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } })"
            ".then((r) => done(r.violations.map((v) => [v.id, v.impact, v.nodes.map((n) => n.target.join(' '))])),"
            " (error) => done([['axe-error', String(error), []]]));"
        )
        return result

    def screenshot(self, path):
        self.driver.save_screenshot(str(path))
