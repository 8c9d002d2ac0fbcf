# SPDX-License-Identifier: MIT
"""The page as a site (the web build's site/ folder), as a school publishes
it: served by python3 -m http.server on 127.0.0.1, under a sub-path. In
Chromium: it installs, its worker takes the page over, every program runs
to its results online and offline (the server stopped, the HTTP cache
cleared), the sessions, the picture, the teacher's side and the link work
there as in the file, and a second real build, published over the first,
arrives whole. In Firefox ESR (with no HTTP cache) and WebKit: the worker,
offline, and the runs. And the single file stays a file: no manifest, no
worker.
"""

import argparse
import contextlib
import json
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

import browser
import harness
import session_review

SUB_PATH = "turma/vetores/"  # a class's folder on a school's site, not the root
MAX_BYTES = 1 << 20
# Each program run to its results, and the line that ends them: the mean of
# 1..4 is 2.5, and their variance, over the four, (2.25+0.25+0.25+2.25)/4.
RUNS = [
    ("quadstat", ["1\n", "2\n", "3\n", "4\n"], "=== A variancia do vetor eh = 1.250 ==="),
    ("initlist", [], "vetor semInicializador[2] = 55"),
    ("clearlist", [], "valor do vetor[3] = 0"),
]
SECOND_BUILD = "<!-- a second build of the site, for the update test -->\n"

# The names of this copy's caches, and each kept file's hash, as the
# worker names them; read from the page, as the browser holds them.
READ_CACHES = """
const done = arguments[arguments.length - 1];
(async () => {
    const kept = {};
    for (const name of await caches.keys()) {
        const cache = await caches.open(name);
        kept[name] = {};
        for (const request of await cache.keys()) {
            const bytes = new Uint8Array(await crypto.subtle.digest("SHA-256", await (await cache.match(request)).arrayBuffer()));
            kept[name][request.url] = "sha256-" + btoa(String.fromCharCode(...bytes));
        }
    }
    return kept;
})().then(done, (error) => done({ error: String(error) }));
"""
# Asks for the worker's update, and waits until its install has ended;
# whether a new worker is left waiting.
SETTLE_UPDATE = """
const done = arguments[arguments.length - 1];
(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update().catch(() => {});
    while (registration.installing)
        await new Promise((resolve) => setTimeout(resolve, 50));
    return registration.waiting !== null;
})().then(done, (error) => done(String(error)));
"""
CONTROLLED = "navigator.serviceWorker && navigator.serviceWorker.controller !== null"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    """python3 -m http.server on 127.0.0.1, serving a scratch root with the
    site published in SUB_PATH; stopped and started again on the same port,
    so that the origin, and with it the worker and its caches, stay."""

    def __init__(self, site):
        self.scratch = tempfile.TemporaryDirectory(prefix="vetores-site-")
        self.root = Path(self.scratch.name) / "root"
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}/{SUB_PATH}"
        self.process = None
        self.publish(site)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exception):
        self.stop()
        self.scratch.cleanup()

    def publish(self, site):
        """Puts a site's folder in place of the one served, as a copy
        renamed into place."""
        target = self.root / SUB_PATH
        fresh = target.with_name(target.name + ".new")
        shutil.copytree(site, fresh)
        if target.exists():
            shutil.rmtree(target)
        fresh.rename(target)

    def start(self):
        self.process = subprocess.Popen(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", str(self.root), str(self.port)],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        deadline = time.monotonic() + browser.TIMEOUT
        while not self.answers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the server on port {self.port} did not start")
            time.sleep(0.05)

    def answers(self):
        try:
            with urllib.request.urlopen(self.url, timeout=1) as response:
                return response.status == 200
        except OSError:
            return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=browser.TIMEOUT)
        self.process = None


def check_file_page(tally, page_file):
    """The single file tries no worker and links no manifest: from file:
    there is none to take, and a registration there only fails."""
    text = Path(page_file).read_text(encoding="utf-8")
    problems = []
    if re.search(r"<link[^>]*rel=\"?manifest", text, re.IGNORECASE):
        problems.append("vetores.html links a manifest")
    if "serviceWorker" in text:
        problems.append("vetores.html names navigator.serviceWorker")
    tally.report("the single file has no manifest and no worker", problems)


def png_size(path):
    data = Path(path).read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def check_folder(tally, site, page_file):
    """What the folder holds, before any browser reads it."""
    index = (site / "index.html").read_text(encoding="utf-8")
    manifest = json.loads((site / "manifest.webmanifest").read_text(encoding="utf-8"))
    size = (site / "index.html").stat().st_size + (site / "manifest.webmanifest").stat().st_size
    tally.report(f"the site's page and manifest, {size} bytes <= {MAX_BYTES}", None if size <= MAX_BYTES else "too large")

    problems = []
    # A folder that works wherever it is put: nothing names a host or the root.
    for key in ("start_url", "scope", "id"):
        value = manifest.get(key, "")
        if not value or re.match(r"^([a-z]+:|/)", value):
            problems.append(f"{key} {value!r} is not relative")
    wanted = {"name": "vetores", "lang": "pt-BR", "display": "standalone"}
    problems += [f"{key} {manifest.get(key)!r}" for key, value in wanted.items() if manifest.get(key) != value]
    problems += [f"no {key}" for key in ("description", "theme_color", "background_color") if not manifest.get(key)]
    sizes = set()
    for icon in manifest.get("icons", []):
        actual = png_size(site / icon["src"])
        if actual is None or f"{actual[0]}x{actual[1]}" != icon["sizes"]:
            problems.append(f"{icon['src']} is {actual}, not {icon['sizes']}")
        sizes.add((icon["sizes"], icon.get("purpose", "any")))
    if not {"192x192", "512x512"} <= {size for size, _ in sizes} or not any(purpose == "maskable" for _, purpose in sizes):
        problems.append(f"icons {sorted(sizes)}: want 192 and 512 px, one maskable")
    tally.report("the manifest", problems)

    # The page's policy lets the manifest, the worker and the icons come
    # from the site itself only, and keeps every other source the file's.
    policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', index).group(1)
    directives = {words[0]: words[1:] for words in (part.split() for part in policy.split(";")) if words}
    problems = [f"no 'self' in {name}" for name in ("manifest-src", "worker-src", "img-src") if "'self'" not in directives.get(name, [])]
    # Keywords and hashes are quoted; data: and blob: are the page's own
    # content. Anything else (a scheme, a host, *) names another origin.
    foreign = [source for sources in directives.values() for source in sources
               if not source.startswith("'") and source not in ("data:", "blob:")]
    if directives.get("default-src") != ["'none'"] or foreign:
        problems.append(f"the policy {policy!r} lets in another origin: {foreign}")
    file_policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"',
                            Path(page_file).read_text(encoding="utf-8")).group(1)
    kept = [part.strip() for part in file_policy.split(";")
            if part.split()[0] not in ("script-src", "img-src", "manifest-src", "worker-src")]
    problems += [f"the file's {part!r} is not the site's" for part in kept if part not in policy]
    if '<link rel="manifest" href="manifest.webmanifest">' not in index or "serviceWorker" not in index:
        problems.append("index.html lacks the manifest's link or the worker's registration")
    tally.report("the site's policy, manifest link and registration", problems)


def run(page, program, keys):
    page.press(program)
    for key in keys:
        page.type(key)
    page.wait_ended()


def run_programs(page):
    """Runs each program to its results; returns what went wrong."""
    problems = []
    for program, keys, last in RUNS:
        run(page, program, keys)
        screen = page.session_on_screen()
        if page.status() != 0 or last not in screen:
            problems.append(f"{program}: status {page.status()}, screen {screen!r}")
    return problems


def visit(page, url):
    """A visit to the site: a fresh navigation, from a blank page."""
    page._load("about:blank")
    page.visit(url)


def wait_controlled(page):
    page.wait_for(CONTROLLED, "the worker to take over the page")


def check_as_in_the_file(tally, page, server, folder):
    """The sessions, the picture, the teacher's side and the link."""
    review = session_review.Review(page)
    problems = []
    name, session = page.download_session()
    if not name.startswith("clearlist") or RUNS[2][2] not in session:
        problems.append(f"downloaded {name!r}: {session!r}")
    copied = page.copy_session()
    if copied != session:
        problems.append(f"copied {copied!r}, downloaded {session!r}")
    tally.report("Baixar sessão and Copiar sessão", problems)

    # A class's sessions, each the file that "Baixar sessão" saved.
    files = []
    for program, keys, _ in RUNS:
        run(page, program, keys)
        name, text = page.download_session()
        path = folder / f"{len(files)}-{name}"
        path.write_text(text, encoding="utf-8")
        files.append((path, program, text))
    problems = []
    review.open_files([path for path, _, _ in files])
    rows = page.script("return document.getElementById('review-table').innerText;")
    if rows.count("confere") != len(files):
        problems.append(f"the class's table: {rows!r}")
    tally.report("the teacher's side checks a class", problems)

    # One session alone is stepped through, with its picture, and shared.
    path, program, text = files[0]
    problems = []
    review.open_files([path])
    session_review.check_picture(review, program, text.rstrip("\n"), 0, "the opened session", problems)
    tally.report("the picture of an opened session", problems)
    page.script(session_review.CLIPBOARD_RECORDER)
    review.click("#copy-link")
    page.wait_for("window.reviewTest.copied !== null", "the link to be copied")
    link = page.script("return window.reviewTest.copied;")
    problems = []
    if not link.startswith(server.url + "#programa=quadstat&"):
        problems.append(f"the link {link!r} is not the site's own address")
    else:
        review.load(link)
        page.wait_for("document.body.dataset.shown === 'step'", "the link's run")
        if review.body("verdict") != "confere" or page.download_session()[1] != text:
            problems.append(f"the link's run: verdict {review.body('verdict')!r}, {page.status_line()!r}")
    tally.report("Copiar link gives the site's address, which replays the run", problems)


def cache_of(site):
    """This build's cache name's end, and its files' hashes, as the worker has them."""
    worker = (site / "service-worker.js").read_text(encoding="utf-8")
    build = json.loads(re.search(r"const BUILD = (\{.*?\});\n", worker).group(1))
    return build["id"], build["files"]


def build_second(options, folder):
    """A second build of the site, by the same tool, from a changed page."""
    page = folder / "vetores.html"
    page.write_bytes(Path(options.page).read_bytes() + SECOND_BUILD.encode())
    output = folder / "site-2"
    subprocess.run([*options.builder, "--page", str(page), "--output", str(output)], check=True)
    return output


def is_second(page):
    return page.script(
        "return [...document.childNodes].some((node) => node.nodeType === Node.COMMENT_NODE"
        " && node.data.includes('a second build'));"
    )


def check_update(tally, page, server, options, folder):
    """A new build's folder, published over the served one, shows on the
    next visit or the one after, and on every visit after; its files
    alone are kept, as one set, and the old set is gone."""
    first_id, _ = cache_of(Path(options.site))
    second = build_second(options, folder)
    second_id, second_files = cache_of(second)
    problems = []
    if first_id == second_id:
        problems.append(f"both builds have the cache {first_id}")
    # Half copied, the new folder lacks a file: its worker must not take
    # over, nor keep the error page it got for that file.
    broken = folder / "site-2-half"
    shutil.copytree(second, broken)
    (broken / "icon-512.png").unlink()
    server.publish(broken)
    for _ in range(2):
        visit(page, server.url)
        wait_controlled(page)
    waiting = page.async_script(SETTLE_UPDATE)
    kept = page.async_script(READ_CACHES)
    if is_second(page) or waiting or list(kept) != [f"vetores /{SUB_PATH} {first_id}"]:
        problems.append(f"a half-copied build: shown {is_second(page)}, a worker waiting {waiting}, caches {list(kept)}")
    tally.report("a half-copied build never takes over", problems)

    problems = []
    server.publish(second)
    shown = []
    for _ in range(4):
        visit(page, server.url)
        wait_controlled(page)
        shown.append("second" if is_second(page) else "first")
        if shown[-1] == "first":
            # The worker's update runs after the visit that finds it, and
            # has taken over once the old set is gone.
            deadline = time.monotonic() + browser.TIMEOUT
            while time.monotonic() < deadline and any(first_id in name for name in page.async_script(READ_CACHES)):
                time.sleep(0.1)
    if "second" not in shown[:2] or shown[shown.index("second"):] != ["second"] * (len(shown) - shown.index("second")):
        problems.append(f"the visits showed {shown}")
    kept = page.async_script(READ_CACHES)
    names = [name for name in kept if name.startswith("vetores ")]
    if len(names) != 1 or not names[0].endswith(second_id):
        problems.append(f"the caches are {list(kept)}")
    else:
        wanted = {server.url + name: digest for name, digest in second_files.items()}
        if kept[names[0]] != wanted:
            problems.append(f"the cache holds {kept[names[0]]}, the second build is {wanted}")
    tally.report("a new build arrives whole, and the old cache goes", problems)
    run = run_programs(page)
    tally.report("the new build runs", run)


def check_installable(tally, page):
    manifest = page.cdp("Page.getAppManifest", {})
    critical = [error for error in manifest.get("errors", []) if error.get("critical")]
    errors = page.cdp("Page.getInstallabilityErrors", {}).get("installabilityErrors")
    problems = []
    if not manifest.get("url", "").endswith(SUB_PATH + "manifest.webmanifest") or critical:
        problems.append(f"manifest {manifest.get('url')!r}, critical errors {critical}")
    if errors != []:
        problems.append(f"installability errors {errors}")
    tally.report("Chromium can install the site", problems)


def checks(options, tally):
    engine = browser.engine_name()
    site = Path(options.site)
    with contextlib.ExitStack() as stack:
        page = stack.enter_context(browser.Browser())
        server = stack.enter_context(Server(site))
        folder = Path(stack.enter_context(tempfile.TemporaryDirectory(prefix="vetores-site-test-")))
        if engine == "chromium":
            check_file_page(tally, options.page)
            check_folder(tally, site, options.page)
            # browser.py keeps Chromium off the network; the site is on it.
            page.cdp("Network.emulateNetworkConditions", {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        elif engine == "firefox":
            # Firefox has no way to clear its HTTP cache from here: it
            # keeps none, so that offline the worker alone can serve.
            page.launch({"browser.cache.disk.enable": False, "browser.cache.memory.enable": False})

        visit(page, server.url)
        wait_controlled(page)
        tally.report("the worker takes the page over on the first visit", None)
        if engine == "chromium":
            check_installable(tally, page)
        tally.report("the programs run online", run_programs(page))
        if engine == "chromium":
            check_as_in_the_file(tally, page, server, folder)

        server.stop()
        if engine == "chromium":
            page.cdp("Network.clearBrowserCache", {})
        try:
            visit(page, server.url)
            problems = [] if page.script(f"return {CONTROLLED};") else ["the page is not the worker's"]
        except Exception as error:  # the browser's own error page, or none
            problems = [f"the page did not open: {str(error).splitlines()[0]}"]
        tally.report("offline, the page opens from the worker", problems or run_programs(page))
        if engine == "chromium":
            offline_session = page.download_session()[1]
            tally.report("offline, Baixar sessão", None if RUNS[2][2] in offline_session else repr(offline_session))
            server.start()
            check_update(tally, page, server, options, folder)
        tally.report("no errors on the console", page.console_errors() or None)


def extra(parser):
    parser.add_argument("--site", required=True, help="the built site's folder")
    parser.add_argument("--builder", nargs=argparse.REMAINDER, required=True,
                        help="the site's builder and its inputs, but --page and --output; last")


if __name__ == "__main__":
    harness.browser_test(__doc__, checks, extra=extra)
