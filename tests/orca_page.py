# SPDX-License-Identifier: MIT
"""What Orca, Debian's screen reader, says of the page in Chromium: run
with its debug log (--debug-file), which records each thing that it would
say, and with no speech server (its speechd module, which would wait for
a sound device, fails to import), on a D-Bus session bus and an X display
of the test's own (run under xvfb-run -a). Reading the page as it loads
meets no empty "clickable" rows; every line that the program writes is
said from the page's log, in order and as often as it was written, the
run's end after the results, with each key typed or pasted once the
answer before it was said, as a learner listens; and each Enter's first line is said within
500 ms of the key press, at the 95th percentile.
"""

import datetime
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import browser
import harness
import native_terminal
from heard_page import CASES, ENDS, MAX_LATENCY_MS, heard_in_order, percentile
from atspi_page import ENTER_TIMES

HEARD = ("values", "bad-input", "paste-eight", "initlist")
ORCA_START = 30.0  # seconds for Orca to say that it is on
SETTLE = 0.5  # seconds for Orca to say what came last
QUIET = 1.5  # seconds with nothing said, after which Orca is done reading

# A debug record starts with its time of day; Orca's live region messages
# are the records between these two marks.
RECORD = re.compile(r"^(\d\d:\d\d:\d\d\.\d{6}) - ", re.MULTILINE)
LIVE_START = "vvvvv PRESENT LIVE REGION MESSAGE vvvvv"
LIVE_END = "^^^^^ PRESENT LIVE REGION MESSAGE ^^^^^"
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?:\{[^{}]*\})?\s*$", re.DOTALL)
CONTINUATION = re.compile(r"^ {18}", re.MULTILINE)


def speech(log):
    """What Orca said: [(seconds since the epoch, text, from a live region)]."""
    text = log.read_text(errors="replace") if log.exists() else ""
    today = datetime.date.today()
    said = []
    live = False
    pieces = RECORD.split(text)
    # pieces: text before the first record, then time, body, time, body...
    for start in range(1, len(pieces) - 1, 2):
        stamp, body = pieces[start], pieces[start + 1]
        preceding = pieces[start - 1]
        if LIVE_START in preceding:
            live = True
        if LIVE_END in preceding:
            live = False
        spoken = SPOKEN.match(body.split("\n\n")[0].strip("\n"))
        if spoken:
            clock = datetime.datetime.combine(today, datetime.time.fromisoformat(stamp))
            said.append((clock.timestamp(), CONTINUATION.sub("", spoken.group(1)), live))
        if LIVE_END in body:
            live = False
        elif LIVE_START in body:
            live = True
    return said


class Orca:
    def __init__(self, scratch):
        orca = shutil.which("orca")
        if not orca:
            raise harness.Unavailable("Orca is missing (apt-get install orca)")
        # A speechd that fails to import: Orca then says nothing aloud,
        # and only logs what it would say.
        silent = Path(scratch) / "no-speech"
        (silent / "speechd").mkdir(parents=True)
        (silent / "speechd" / "__init__.py").write_text('raise ImportError("no speech server in the tests")\n')
        # --debug-file logs everything, which slows Orca down on a busy
        # machine: only what it says, and the marks of its live region
        # messages, are logged here, each line as soon as it is written.
        settings = Path(scratch) / "orca-settings"
        settings.mkdir()
        (settings / "orca-customizations.py").write_text(
            "import orca.debug\n"
            "orca.debug.debugLevel = orca.debug.LEVEL_INFO\n"
            "orca.debug.eventDebugLevel = orca.debug.LEVEL_INFO\n"
            "orca.debug.debugFile.reconfigure(line_buffering=True)\n"
        )
        self.log = Path(scratch) / "orca.log"
        self.process = subprocess.Popen(
            [orca, "--debug-file", str(self.log), "-u", str(settings)],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env={**os.environ, "PYTHONPATH": str(silent)},
        )
        deadline = time.monotonic() + ORCA_START
        while not any("Screen reader on" in text for _, text, _ in speech(self.log)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise harness.Unavailable("Orca did not start, or said nothing, within its time")
            time.sleep(0.2)

    def wait_for(self, since, test, what):
        deadline = time.monotonic() + browser.TIMEOUT
        while not any(test(entry) for entry in speech(self.log) if entry[0] >= since):
            if time.monotonic() > deadline:
                raise AssertionError(f"Orca never said {what}; it said last {speech(self.log)[-3:]!r}")
            time.sleep(0.1)

    def wait_quiet(self):
        """Waits until Orca has said nothing new for a while."""
        deadline = time.monotonic() + browser.TIMEOUT
        said = len(speech(self.log))
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < QUIET and time.monotonic() < deadline:
            time.sleep(0.1)
            now = len(speech(self.log))
            if now != said:
                said, quiet_since = now, time.monotonic()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(browser.TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def run_case(page, orca, case, options):
    _, said, status, _ = native_terminal.run(options.natives, case.program, case.steps, echo=False)
    time.sleep(SETTLE)
    since = time.time()
    page.press(case.program)
    page.script("window.vetoresEnters = [];")
    # As a learner listens: each step once the answer to the one before
    # has been said. (Two entries of the log that come within a moment of
    # each other, Orca may say in either order.)
    step_time = since
    for kind, value in case.steps:
        orca.wait_for(step_time, lambda entry: entry[2], "the answer to the step before")
        step_time = time.time()
        if kind == "paste":
            page.paste(value)
        else:
            page.type(value)
    page.wait_ended()
    enters = [stamp / 1000 for stamp in page.script("return window.vetoresEnters;")]
    orca.wait_for(since, lambda entry: entry[2] and any(case.program + end in entry[1] for end in ENDS), "the run's end")
    time.sleep(SETTLE)
    live = [entry for entry in speech(orca.log) if entry[0] >= since and entry[2]]
    lines = [line for _, text, _ in live for line in text.split("\n")]
    problems = heard_in_order(lines, case.program, said, status)
    latencies = []
    for pressed in enters:
        first = next((stamp for stamp, _, _ in live if stamp >= pressed), None)
        if first is None:
            problems.append(f"nothing said after the Enter at {pressed:.3f}")
        else:
            latencies.append((first - pressed) * 1000)
    return problems, latencies


def orca_checks(options, checks):
    if browser.engine_name() != "chromium":
        raise browser.Unavailable("Orca is heard here in Chromium; the other engines through AT-SPI and the page")
    with tempfile.TemporaryDirectory(prefix="vetores-orca-") as scratch:
        bus = browser.SessionBus(scratch)
        try:
            if bus.process is None:
                raise browser.Unavailable("dbus-daemon is missing (apt-get install dbus)")
            if not os.environ.get("DISPLAY"):
                raise browser.Unavailable("Orca needs an X display: run under xvfb-run -a")
            os.environ.update(bus.environment)
            orca = Orca(scratch)
            try:
                listen(options, checks, orca)
            finally:
                orca.close()
        finally:
            bus.close()


def listen(options, checks, orca):
    with browser.Browser(screen_reader=True) as page:
        page.installed.append(ENTER_TIMES)
        since = time.time()
        page.open(options.page)
        # Orca reads the page as it loads, then is quiet.
        orca.wait_for(since, lambda entry: "Escolha um programa" in entry[1], "the page, read as it loads")
        orca.wait_quiet()
        read = [text for stamp, text, _ in speech(orca.log) if stamp >= since]
        rows = [text for text in read if "clickable" in text or "24 items" in text]
        checks.report("the page read from the top: no empty rows of the terminal", rows or None)
        latencies = []
        for case in CASES:
            if case.name not in HEARD or (options.only and case.name != options.only):
                continue
            try:
                problems, times = run_case(page, orca, case, options)
            except AssertionError as error:
                problems, times = [str(error)], []
            latencies += times
            checks.report(case.name, problems)
        if latencies:
            p95 = percentile(latencies, 0.95)
            print(f"Enter to Orca's first word: p50 {percentile(latencies, 0.5):.0f} ms, p95 {p95:.0f} ms, {len(latencies)} presses")
            checks.report(f"said within {MAX_LATENCY_MS} ms (p95)", None if p95 <= MAX_LATENCY_MS else f"p95 {p95:.0f} ms")


if __name__ == "__main__":
    harness.browser_test(__doc__, orca_checks, natives=True, only=True)
