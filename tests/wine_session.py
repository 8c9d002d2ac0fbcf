# SPDX-License-Identifier: MIT
"""Starts or stops the Wine session that the tests of a Windows build share:
a fresh prefix in the build folder, and one persistent wineserver.

The server is started first, with standard streams of its own. Otherwise the
first program run of each test would start it, the server would inherit that
run's pipes, and the test would wait for the server to exit on its own.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    options = parser.parse_args()
    prefix = os.environ["WINEPREFIX"]
    if options.action == "stop":
        subprocess.run([options.wineserver, "-k"], stdin=subprocess.DEVNULL)
        return
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run([options.wineserver, "-p"], check=True, **quiet)
    # wineboot leaves Wine's services running, and they would hold on to
    # this test's output: they get a log file instead.
    with tempfile.TemporaryFile() as log:
        result = subprocess.run(
            [options.wine, "wineboot", "--init"], stdin=subprocess.DEVNULL, stdout=log, stderr=log
        )
        if result.returncode == 0:
            # A new console is a window, and Wine makes none without a
            # display driver; the null one makes them unseen. The session's
            # first program reads it, so the server starts again, and a
            # wineboot starts the services again with the log for output.
            result = subprocess.run(
                [options.wine, "reg", "add", r"HKCU\Software\Wine\Drivers"]
                + ["/v", "Graphics", "/d", "null", "/f"],
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
            )
            for flag in ("-k", "-w", "-p"):
                subprocess.run([options.wineserver, flag], **quiet)
            subprocess.run(
                [options.wine, "wineboot"], stdin=subprocess.DEVNULL, stdout=log, stderr=log
            )
        log.seek(0)
        sys.stdout.write(log.read().decode(errors="replace"))
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
