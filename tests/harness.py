# SPDX-License-Identifier: MIT
"""What every test script shares: the status that means "skipped", and,
for the scripts that drive the page in a browser, their options, their
skip with a reason, their tally of checks and their exit status."""

import argparse
import sys

SKIPPED = 77  # the status that CTest is told means "skipped"
PROGRAMS = ("quadstat", "initlist", "clearlist")


class Unavailable(Exception):
    """What a test needs is missing here; the message says what."""


def skip(reason):
    """Ends the test as skipped, saying why."""
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


class Tally:
    """Counts the checks that held and failed, printing each as it goes."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def report(self, name, failures):
        """failures: None or empty when the check holds, else what went
        wrong, as a text or a list of texts."""
        if isinstance(failures, str):
            failures = [failures]
        if failures:
            self.failed += 1
            print(f"FAIL {name}")
            for failure in list(failures)[:10]:
                print(f"  {failure}")
        else:
            self.passed += 1
            print(f"ok   {name}")

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        sys.exit(1 if self.failed else 0)


def browser_test(description, body, natives=False, axe=False, only=False, extra=None):
    """Runs a browser test: parses --page and, as asked, the natives'
    paths (--quadstat...), --axe and --only, then body(options, tally).
    An Unavailable raised anywhere skips the test with its reason."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--page", required=True, help="the built page")
    if natives:
        for program in PROGRAMS:
            parser.add_argument(f"--{program}", required=True, help=f"the native {program}")
    if axe:
        parser.add_argument("--axe", required=True, help="axe-core's axe.min.js")
    if only:
        parser.add_argument("--only", help="run only the case of this name")
    if extra:
        extra(parser)
    options = parser.parse_args()
    if natives:
        options.natives = {program: getattr(options, program) for program in PROGRAMS}
    tally = Tally()
    try:
        body(options, tally)
    except Unavailable as missing:
        skip(missing)
    tally.finish()
