// SPDX-License-Identifier: MIT
// Drives Debian's Firefox ESR for the page's Python tests, through
// puppeteer-core over WebDriver BiDi: one request per line on stdin, as
// JSON {id, op, ...}, one answer per line on stdout, {id, value} or
// {id, error}. It starts only the Firefox it is given, and never downloads
// one. Run with NODE_PATH at the node_modules that `npm ci` filled.
import { createRequire } from "node:module";
import { createInterface } from "node:readline";
import path from "node:path";

const require = createRequire(path.join(process.env.NODE_PATH ?? ".", "noop.js"));
const puppeteer = require("puppeteer-core");

let browser = null;
let page = null;
const errors = []; // what the page reported as errors
const requests = []; // every address the page asked for

const operations = {
    // prefs: more of Firefox's preferences, for what WebDriver BiDi cannot
    // emulate (reduced motion, forced colours). A browser already running
    // gives way to the new one.
    async launch({ executable, width, height, downloads, profile, prefs, headless }) {
        if (browser)
            await browser.close();
        browser = await puppeteer.launch({
            browser: "firefox",
            executablePath: executable,
            headless,
            userDataDir: profile,
            defaultViewport: { width, height },
            extraPrefsFirefox: {
                // A test may read the clipboard, as a person pastes it.
                "dom.events.testing.asyncClipboard": true,
                "dom.events.asyncClipboard.readText": true,
                "dom.events.asyncClipboard.clipboardItem": true,
                // Downloads go, unasked, into the test's scratch folder.
                "browser.download.folderList": 2,
                "browser.download.dir": downloads,
                "browser.download.useDownloadDir": true,
                "browser.download.always_ask_before_handling_new_types": false,
                "browser.helperApps.neverAsk.saveToDisk": "text/plain",
                "browser.download.start_downloads_in_tmp_dir": false,
                "browser.download.alwaysOpenPanel": false,
                "browser.download.panel.shown": true,
                // Nothing reaches out on its own.
                "network.dns.disableIPv6": true,
                "browser.safebrowsing.malware.enabled": false,
                "browser.safebrowsing.phishing.enabled": false,
                "app.update.enabled": false,
                ...prefs,
            },
        });
        // A tab of its own, not the one Firefox opens with, which headless
        // never gives the focus: there no element matches :focus, and no
        // focus ring is drawn.
        page = await browser.newPage();
        page.on("console", (message) => {
            if (message.type() === "error")
                errors.push(message.text());
        });
        page.on("pageerror", (error) => errors.push(String(error)));
        page.on("request", (request) => requests.push(request.url()));
        return browser.version();
    },
    async goto({ url }) {
        await page.goto(url, { waitUntil: "load" });
        return null;
    },
    async evaluate({ expression }) {
        const value = await page.evaluate(expression);
        return value === undefined ? null : value;
    },
    async focus({ selector }) {
        await page.focus(selector);
        return null;
    },
    // actions: ["text", string] | ["press", key] | ["control", key] |
    // ["control-shift", key] | ["shift", key], on what has the focus.
    async keys({ actions }) {
        for (const [kind, value] of actions) {
            if (kind === "text")
                await page.keyboard.type(value);
            else if (kind === "press")
                await page.keyboard.press(value);
            else if (kind === "shift") {
                await page.keyboard.down("Shift");
                await page.keyboard.press(value);
                await page.keyboard.up("Shift");
            } else {
                await page.keyboard.down("Control");
                if (kind === "control-shift")
                    await page.keyboard.down("Shift");
                await page.keyboard.press(value);
                if (kind === "control-shift")
                    await page.keyboard.up("Shift");
                await page.keyboard.up("Control");
            }
        }
        return null;
    },
    async click({ selector }) {
        await page.click(selector);
        return null;
    },
    async viewport({ width, height }) {
        await page.setViewport({ width, height });
        return null;
    },
    async screenshot({ file, full }) {
        await page.screenshot({ path: file, fullPage: full });
        return null;
    },
    async errors() {
        return errors.splice(0);
    },
    async requests() {
        return requests.slice();
    },
    async close() {
        if (browser)
            await browser.close();
        browser = null;
        return null;
    },
};

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
    const { id, op, ...parameters } = JSON.parse(line);
    let answer;
    try {
        answer = { id, value: await operations[op](parameters) };
    } catch (error) {
        answer = { id, error: String(error?.message ?? error) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
    if (op === "close")
        break;
}
if (browser)
    await browser.close();
