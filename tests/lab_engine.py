# SPDX-License-Identifier: MIT
"""The laboratory's engine in a real browser: LabCompiler and LabRunner
(web/lab/) in their Workers, served by python3 -m http.server on 127.0.0.1
with the compiler's files that the site serves (web/tools/lab-files.js),
from a small page of the test's own. An edit of quadstat compiled in the
browser runs on typed input to the output of the same source built with
g++; a syntax error is at its line, with no program; an endless loop is
cancelled. It prints the load's and the compiles' times."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import browser
import harness

ROOT = Path(__file__).resolve().parent.parent
LAB = ROOT / "web" / "lab"
FLAGS = ["-std=c++20", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Wshadow"]
STORE = "valores[controle] = entrada;"
INPUT = ["1\n", "-2\n", "30\n", "4\n"]
# Loading 100 MB and a first compile take seconds in WebKit under Xvfb.
JOB_TIMEOUT = 180

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>lab engine</title>
<script type="module">
import { LabCompiler } from "./lab/compiler.js";
import { LabRunner } from "./lab/lab-runner.js";
window.lab = { LabCompiler, LabRunner };
</script>
"""

# Runs the whole job in the page; its result lands in window.result.
JOB = """
const [source, broken, lines] = arguments;
window.result = null;
(async () => {
    const { LabCompiler, LabRunner } = window.lab;
    const compiler = new LabCompiler(new URL("lab/", document.baseURI));
    const times = {};
    let start = performance.now();
    times.load = await compiler.load();
    times.loadMs = performance.now() - start;
    const compiles = [];
    let result;
    for (let i = 0; i < 2; i++) {
        result = await compiler.compile(source);
        compiles.push({ timeMs: result.timeMs, ...result.times });
    }
    times.compiles = compiles;
    const input = lines.map((line) => new TextEncoder().encode(line));
    const streams = { stdout: "", stderr: "" };
    const decoder = new TextDecoder();
    const run = new LabRunner().start(result.program, {
        read: async () => input.shift() ?? new Uint8Array(0),
        write: (stream, bytes) => (streams[stream] += decoder.decode(bytes)),
    });
    const status = await run.status;
    const failed = await compiler.compile(broken);
    const loop = await compiler.compile('#include <cstdio>\\nint main() { for (;;) std::puts("x"); }');
    let writes = 0;
    const spinning = new LabRunner().start(loop.program, { read: async () => new Uint8Array(0), write: () => writes++ });
    let ended = false;
    spinning.status.then(() => (ended = true));
    await new Promise((resolve) => setTimeout(resolve, 300));
    spinning.cancel();
    const atCancel = writes;
    await new Promise((resolve) => setTimeout(resolve, 300));
    compiler.close();
    return {
        times,
        run: { ...streams, status },
        failed: { ok: failed.ok, program: failed.program !== undefined, errors: failed.diagnostics.filter((d) => d.severity === "error").map((d) => d.line) },
        cancelled: { atCancel, after: writes, ended },
    };
})().then((value) => (window.result = value), (error) => (window.result = { error: String(error && error.stack || error) }));
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def compiler_files(node, modules):
    """[(name, path)] of the files the site serves under lab/compiler/."""
    listing = subprocess.run(
        [node, "--input-type=module", "-e",
         f"const m = await import({json.dumps((ROOT / 'web/tools/lab-files.js').as_uri())});"
         "console.log(JSON.stringify(m.COMPILER_FILES));"],
        check=True, capture_output=True, text=True).stdout
    return [(entry["name"], Path(modules) / entry["from"]) for entry in json.loads(listing)]


def publish(root, node, modules):
    """The lab's scripts under lab/, the compiler's under lab/compiler/,
    programs.js beside them as the page's bundle holds it, and the page."""
    (root / "lab" / "compiler").mkdir(parents=True)
    for script in LAB.glob("*.js"):
        os.symlink(script, root / "lab" / script.name)
    os.symlink(ROOT / "web" / "programs.js", root / "programs.js")
    for name, path in compiler_files(node, modules):
        if not path.exists():
            raise harness.Unavailable(f"{path} is missing: the web build's npm ci installs it")
        os.symlink(path, root / "lab" / "compiler" / name)
    (root / "index.html").write_text(PAGE, encoding="utf-8")


def native(source, lines):
    """The same source built with g++, run on the same input."""
    if not shutil.which("g++"):
        raise harness.Unavailable("g++ is missing: the edit's output is checked against its build")
    with tempfile.TemporaryDirectory(prefix="vetores-lab-native-") as folder:
        file = Path(folder) / "main.cpp"
        file.write_text(source, encoding="utf-8")
        subprocess.run(["g++", *FLAGS, str(file), "-o", str(Path(folder) / "main")], check=True)
        ran = subprocess.run([str(Path(folder) / "main")], input="".join(lines), capture_output=True, text=True)
        return {"stdout": ran.stdout, "stderr": ran.stderr, "status": ran.returncode}


def checks(options, tally):
    node = os.environ.get("VETORES_NODE")
    modules = os.environ.get("VETORES_NODE_MODULES")
    if not node or not modules:
        raise harness.Unavailable("VETORES_NODE and VETORES_NODE_MODULES name no Node.js and node_modules")
    quadstat = (ROOT / "quadstat" / "main.cpp").read_text(encoding="utf-8")
    edited = quadstat.replace(STORE, "valores[controle] = entrada * 2;")
    broken = quadstat.replace(STORE, "valores[controle] = entrada")
    store_line = quadstat[: quadstat.index(STORE)].count("\n") + 1
    expected = native(edited, INPUT)
    with tempfile.TemporaryDirectory(prefix="vetores-lab-engine-") as scratch:
        root = Path(scratch)
        publish(root, node, modules)
        port = free_port()
        server = subprocess.Popen(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", str(root), str(port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with browser.Browser() as page:
                if browser.engine_name() == "chromium":
                    # browser.py keeps Chromium off the network; the server is on it.
                    page.cdp("Network.emulateNetworkConditions",
                             {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
                deadline = time.monotonic() + browser.TIMEOUT
                while True:
                    try:
                        page.visit(f"http://127.0.0.1:{port}/index.html")
                        break
                    except Exception:
                        if time.monotonic() > deadline:
                            raise
                        time.sleep(0.2)
                page.wait_for("window.lab !== undefined", "the lab's modules")
                page.script(JOB, edited, broken, INPUT)
                deadline = time.monotonic() + JOB_TIMEOUT
                result = None
                while result is None:
                    if time.monotonic() > deadline:
                        raise AssertionError("the lab's job did not end")
                    time.sleep(0.2)
                    result = page.script("return window.result;")
        finally:
            server.terminate()
            server.wait(timeout=browser.TIMEOUT)
    if "error" in result:
        tally.report("the lab's job ran", result["error"])
        return
    times = result["times"]
    print(f"timings ({browser.engine_name()}): load {json.dumps(times['load'])}, {times['loadMs']:.0f} ms;"
          f" compiles {json.dumps([{k: round(v) for k, v in c.items()} for c in times['compiles']])}")
    # A wait that loses output, or a status other than main's.
    tally.report("entrada * 2, compiled and run in the page, prints what g++'s build prints",
                 None if result["run"] == expected else [f"lab {result['run']!r}", f"g++ {expected!r}"])
    # An error at the editor's line, and nothing to run.
    failed = result["failed"]
    tally.report("a missing ; is an error at its line, and no program",
                 None if not failed["ok"] and not failed["program"] and failed["errors"][:1] == [store_line]
                 else repr(failed))
    # A loop that never ends must not hold the page, nor write after Ctrl-C.
    cancelled = result["cancelled"]
    tally.report("an endless loop is cancelled, and writes nothing more",
                 None if cancelled["atCancel"] > 0 and cancelled["after"] == cancelled["atCancel"] and not cancelled["ended"]
                 else repr(cancelled))


if __name__ == "__main__":
    harness.browser_test(__doc__, checks)
