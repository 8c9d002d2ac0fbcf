# SPDX-License-Identifier: MIT
"""What Chromium and Firefox announce of the page through AT-SPI, the
layer that Orca reads, with the browser shown on an X display (run under
xvfb-run -a) and listened to on a D-Bus session bus of the test's own, as
dbus-run-session would give it: every line that the program writes, as often as it writes
it and in order, from the page's one polite log and from no other region,
with the run's end after the last, once; and each Enter's first line
within 500 ms at the 95th percentile, from the key press (its keydown in
the page) to the event.

The lines come from the native program on a terminal with echo off
(heard_page.py). WebKit's accessibility is not driven here: its live
region is checked in the page, by heard_page.py.
"""

import json
import os
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import browser
import harness
import native_terminal
from heard_page import CASES, ENDS, MAX_LATENCY_MS, heard_in_order, percentile

# The cases heard here, typed and pasted, with and without input.
HEARD = ("values", "bad-input", "paste-eight", "initlist", "clearlist")
SETTLE = 0.4  # seconds for the events of one step to come in
WARM_UP_TRIES = 3
WARM_UP_WAIT = 5.0  # seconds for a line of a warm-up run to reach AT-SPI


class Listener:
    """atspi_listener.py, on this process's session bus, its events gathered
    as they come."""

    def __init__(self):
        self.events = []
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(Path(__file__).with_name("atspi_listener.py"))],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        first = self.process.stdout.readline().strip()
        if first != "ready":
            self.close()
            raise harness.Unavailable(f"the AT-SPI listener did not start ({first or 'no answer'}): apt-get install python3-pyatspi at-spi2-core")
        threading.Thread(target=self.gather, daemon=True).start()

    def gather(self):
        for line in self.process.stdout:
            self.events.append(json.loads(line))

    def wait_for(self, start, test, what, timeout=browser.TIMEOUT):
        deadline = time.monotonic() + timeout
        while not any(test(event) for event in self.events[start:]):
            if time.monotonic() > deadline:
                raise AssertionError(f"AT-SPI never reported {what}; got {self.events[start:]!r}")
            time.sleep(0.02)

    def close(self):
        self.process.terminate()
        self.process.wait(browser.TIMEOUT)


def run_case(page, listener, case, options):
    _, said, status, _ = native_terminal.run(options.natives, case.program, case.steps, echo=False)
    time.sleep(SETTLE)
    start = len(listener.events)
    page.press(case.program)
    page.script("window.vetoresEnters = [];")
    for kind, value in case.steps:
        if kind == "paste":
            page.paste(value)
        else:
            page.type(value)
    page.wait_ended()
    enters = [stamp / 1000 for stamp in page.script("return window.vetoresEnters;")]
    listener.wait_for(start, lambda event: event[3] == "log" and any(event[4].startswith(case.program + end) for end in ENDS), "the end of the run")
    time.sleep(SETTLE)  # for any line said twice, or late
    events = listener.events[start:]
    problems = heard_in_order([event[4] for event in events if event[1] == "add" and event[3] == "log"], case.program, said, status)
    others = [event for event in events if event[2] != "polite" or event[3] != "log"]
    if others:
        problems.append(f"other voices: {others!r}")
    latencies = []
    for pressed in enters:
        first = next((event[0] for event in events if event[0] >= pressed and event[3] == "log"), None)
        if first is None:
            problems.append(f"no line after the Enter at {pressed:.3f}")
        else:
            latencies.append((first - pressed) * 1000)
    return problems, latencies


# The time of each Enter's key press, in seconds since the epoch, as the
# listener's events are.
ENTER_TIMES = """
window.vetoresEnters = [];
document.addEventListener("keydown", (event) => {
    if (event.key === "Enter") vetoresEnters.push(performance.timeOrigin + performance.now());
}, true);
"""


def warm_up(page, listener, path):
    """Opens the page, and makes sure that its tree reaches AT-SPI: a
    browser that starts while the machine is busy may have the page's
    accessibility start only once the page is loaded again."""
    page.installed.append(ENTER_TIMES)
    for _ in range(WARM_UP_TRIES):
        page.open(path)
        start = len(listener.events)
        page.press("clearlist")
        page.wait_ended()
        try:
            listener.wait_for(start, lambda event: event[3] == "log", "a line of the page's", WARM_UP_WAIT)
            return
        except AssertionError:
            pass
    raise AssertionError(f"the page's tree never reached AT-SPI in {WARM_UP_TRIES} loads")


def atspi(options, checks):
    if browser.engine_name() == "webkit":
        raise browser.Unavailable("MiniBrowser's accessibility is not driven here; heard_page.py checks its live region")
    # A session bus of this test's own, with a home of its own, for the
    # browser, the listener and the accessibility bus that they share: two
    # of these tests at once share nothing.
    with tempfile.TemporaryDirectory(prefix="vetores-atspi-") as scratch:
        bus = browser.SessionBus(scratch)
        try:
            if bus.process is None:
                raise browser.Unavailable("dbus-daemon is missing (apt-get install dbus)")
            os.environ.update(bus.environment)
            listen(options, checks)
        finally:
            bus.close()


def listen(options, checks):
    listener = Listener()
    try:
        with browser.Browser(screen_reader=True) as page:
            warm_up(page, listener, options.page)
            latencies = []
            for case in CASES:
                if case.name not in HEARD or (options.only and case.name != options.only):
                    continue
                try:
                    problems, times = run_case(page, listener, case, options)
                except AssertionError as error:
                    problems, times = [str(error)], []
                latencies += times
                checks.report(case.name, problems)
            if latencies:
                p95 = percentile(latencies, 0.95)
                print(f"Enter to the first line on AT-SPI: p50 {percentile(latencies, 0.5):.0f} ms, p95 {p95:.0f} ms, {len(latencies)} presses")
                checks.report(f"heard within {MAX_LATENCY_MS} ms (p95)", None if p95 <= MAX_LATENCY_MS else f"p95 {p95:.0f} ms")
    finally:
        listener.close()


if __name__ == "__main__":
    harness.browser_test(__doc__, atspi, natives=True, only=True)
