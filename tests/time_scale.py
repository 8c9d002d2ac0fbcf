# SPDX-License-Identifier: MIT
"""Prints how many times slower than the tests' reference machine this one
is right now, in hundredths and never below 100, for CTest to stretch every
time limit by before the tests start.

A test's time is mostly the launching of programs and the drivers' own
Python, so both are timed: a batch of launches of true(1) on the random
test's eight threads, and a loop of Python arithmetic. Each is the median of
a few rounds, and the slower of the two ratios counts. A slow machine (a
Raspberry Pi, an emulated one, one busy with other work) gets limits that
grow with it, so that a test fails there for hanging, not for being slow;
a fast one keeps the limits as they are written.
"""

import concurrent.futures
import math
import shutil
import statistics
import subprocess
import sys
import time

# The medians of the two measures on the machine whose limits the build
# files write down (Debian 12 on 15 x86_64 cores, with other builds running).
REFERENCE_LAUNCHES = 0.012  # seconds for the batch of launches
REFERENCE_ARITHMETIC = 0.025  # seconds for the loop
LAUNCHES = 16
THREADS = 8  # as quadstat_random.py
ROUNDS = 5


def launches(program):
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=THREADS) as pool:
        runs = pool.map(
            lambda _: subprocess.run(
                [program], stdin=subprocess.DEVNULL, capture_output=True, timeout=60
            ),
            range(LAUNCHES),
        )
        for run in runs:
            run.check_returncode()
    return time.monotonic() - start


def arithmetic():
    start = time.monotonic()
    sum(i * i for i in range(300000))
    return time.monotonic() - start


def main():
    ratios = [
        statistics.median(arithmetic() for _ in range(ROUNDS)) / REFERENCE_ARITHMETIC,
    ]
    program = shutil.which("true")
    if program:
        try:
            launches(program)  # once to bring it into the cache
            measured = statistics.median(launches(program) for _ in range(ROUNDS))
            ratios.append(measured / REFERENCE_LAUNCHES)
        except (OSError, subprocess.SubprocessError) as error:
            print(f"time_scale: true(1) could not be timed: {error}", file=sys.stderr)
    print(max(100, math.ceil(100 * max(ratios))))


if __name__ == "__main__":
    main()
