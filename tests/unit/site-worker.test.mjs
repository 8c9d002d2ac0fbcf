// SPDX-License-Identifier: MIT
// The site's service worker, run in a context of its own with a fake
// server and a fake Cache Storage: what it keeps at install, what it
// serves, and which caches it deletes. The browsers (tests/site_page.py)
// run it for real; these cases are the ones a browser test cannot reach:
// other origins, other folders, other sites' caches on the same origin.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const SOURCE = fs.readFileSync(new URL("../../web/site/service-worker.js", import.meta.url), "utf8");
const ORIGIN = "https://escola.example";
const SCOPE = `${ORIGIN}/turma/vetores/`;
const FILES = { "index.html": "<!DOCTYPE html>a page", "manifest.webmanifest": "{}", "icon-192.png": "PNG" };
const BUILD_ID = "build-two";

function hash(text) {
    return "sha256-" + crypto.createHash("sha256").update(text).digest("base64");
}

// A response as the browser gives one to a worker: the server's own
// ("basic"), or another origin's, opaque.
function reply(body, { status = 200, url, type = "basic" } = {}) {
    const bytes = new TextEncoder().encode(body);
    return { status, url, type, ok: status >= 200 && status < 300, headers: new Headers({ "Content-Type": "text/html" }), arrayBuffer: async () => bytes.buffer };
}

class FakeCaches {
    constructor(names = []) {
        this.stores = new Map(names.map((name) => [name, new Map()]));
    }
    async open(name) {
        if (!this.stores.has(name))
            this.stores.set(name, new Map());
        const store = this.stores.get(name);
        return { put: async (url, response) => void store.set(url, response) };
    }
    async keys() {
        return [...this.stores.keys()];
    }
    async delete(name) {
        return this.stores.delete(name);
    }
    async match(url, { cacheName }) {
        // a fresh copy each time, as a real cache gives
        return this.stores.get(cacheName)?.get(url.replace(/\?.*$/, ""))?.clone();
    }
}

// The worker, with this build's files; `served` is what the server gives
// for each name (a body, or a reply), `caches` the origin's caches.
function worker({ served = FILES, caches = new FakeCaches(), files = FILES, compiler = null } = {}) {
    const listeners = {};
    const requested = [];
    const context = {
        self: {
            registration: { scope: SCOPE },
            addEventListener: (type, listener) => (listeners[type] = listener),
            skipWaiting: async () => {},
            clients: { claim: async () => {} },
        },
        caches,
        crypto: crypto.webcrypto, // Node.js 18 has no global one
        btoa,
        URL,
        Request,
        Response,
        fetch: async (request) => {
            const url = typeof request === "string" ? request : request.url;
            requested.push(url);
            const name = url.slice(SCOPE.length);
            const answer = served[name];
            if (answer === undefined)
                return reply("Not Found", { status: 404, url });
            return typeof answer === "string" ? reply(answer, { url }) : answer;
        },
    };
    const hashes = (texts) => Object.fromEntries(Object.entries(texts).map(([name, text]) => [name, hash(text)]));
    const build = { id: BUILD_ID, files: hashes(files), compiler: compiler && { id: COMPILER_ID, files: hashes(compiler) } };
    vm.runInNewContext(SOURCE.replace('"@BUILD@"', JSON.stringify(build)), context);
    const dispatch = async (type, fields = {}) => {
        let waited = null;
        let responded = null;
        listeners[type]({ ...fields, waitUntil: (promise) => (waited = promise), respondWith: (promise) => (responded = promise) });
        await waited;
        return responded;
    };
    return { dispatch, caches, requested };
}

const OWN = `vetores /turma/vetores/ ${BUILD_ID}`;
const COMPILER_ID = "compiler-two";
const COMPILER = { "lab/compiler/llvm.core.wasm": "WASM" };
const COMPILER_SET = `vetores /turma/vetores/ compilador ${COMPILER_ID}`;
const COMPLETE = SCOPE + "lab/compiler/.completo";

test("an install keeps every file of the build, as one set named by its hash", async () => {
    const { dispatch, caches } = worker();
    await dispatch("install");
    assert.deepEqual(await caches.keys(), [OWN]);
    const kept = caches.stores.get(OWN);
    assert.deepEqual([...kept.keys()].sort(), Object.keys(FILES).map((name) => SCOPE + name).sort());
    assert.equal(await kept.get(SCOPE + "index.html").text(), FILES["index.html"]);
});

test("an install that meets a wrong file keeps nothing", async () => {
    for (const [fault, served] of [
        // a file missing from a half-copied folder: the 404 page is not kept
        ["a 404", { ...FILES, "icon-192.png": undefined }],
        // a file of the older build, met while the new folder is copied over the old
        ["another build's file", { ...FILES, "index.html": "<!DOCTYPE html>the older page" }],
        // a redirect to another origin, which answers for it
        ["another origin", { ...FILES, "manifest.webmanifest": reply("{}", { url: "https://cdn.example/m.json" }) }],
        // an opaque reply, whose status nobody can see
        ["an opaque reply", { ...FILES, "manifest.webmanifest": reply("{}", { type: "opaque", status: 0, url: "" }) }],
        ["a server error", { ...FILES, "index.html": reply(FILES["index.html"], { status: 500, url: SCOPE + "index.html" }) }],
    ]) {
        const { dispatch, caches } = worker({ served });
        // (the worker's own Error, of its own context)
        await assert.rejects(dispatch("install"), (error) => typeof error.message === "string", fault);
        assert.equal(caches.stores.get(OWN)?.size ?? 0, 0, fault);
    }
});

test("the build's files come from its own set, and nothing else is answered", async () => {
    const older = `vetores /turma/vetores/ build-one`;
    const caches = new FakeCaches([older]);
    caches.stores.get(older).set(SCOPE + "icon-192.png", new Response("old icon"));
    const { dispatch } = worker({ caches });
    await dispatch("install");
    caches.stores.get(OWN).delete(SCOPE + "icon-192.png");
    const answer = async (url, method = "GET") => {
        const response = await dispatch("fetch", { request: new Request(url, { method }) });
        return response === null ? null : new TextDecoder().decode(await response.arrayBuffer());
    };
    // the folder's own address, and with a query, is the page
    assert.equal(await answer(SCOPE), FILES["index.html"]);
    assert.equal(await answer(SCOPE + "?de=moodle"), FILES["index.html"]);
    assert.equal(await answer(SCOPE + "manifest.webmanifest"), "{}");
    // a file of the set missing from it comes from the network, never from an older set
    assert.equal(await answer(SCOPE + "icon-192.png"), "PNG");
    // not the worker's to answer: a POST, another origin, another folder, a file that is not the build's
    assert.equal(await answer(SCOPE, "POST"), null);
    assert.equal(await answer("https://cdn.example/turma/vetores/index.html"), null);
    assert.equal(await answer(`${ORIGIN}/turma/outra/index.html`), null);
    assert.equal(await answer(`${ORIGIN}/turma/vetores-velho/index.html`), null);
    assert.equal(await answer(SCOPE + "notas.txt"), null);
});

test("activation deletes this copy's older sets, and no one else's caches", async () => {
    const others = ["vetores /turma/vetores/ build-one", "vetores /turma2/vetores/ build-one", "moodle-cache"];
    const { dispatch, caches } = worker({ caches: new FakeCaches(others) });
    await dispatch("install");
    await dispatch("activate");
    assert.deepEqual((await caches.keys()).sort(), [OWN, "moodle-cache", "vetores /turma2/vetores/ build-one"].sort());
});

test("the compiler's set: never fetched at install, served only once complete, kept while the compiler is the same", async () => {
    const older = "vetores /turma/vetores/ compilador compiler-one";
    const caches = new FakeCaches([older, COMPILER_SET]);
    const { dispatch, requested } = worker({ caches, compiler: COMPILER, served: { ...FILES, "lab/compiler/llvm.core.wasm": "the server's" } });
    await dispatch("install");
    // some 100 MB that a visit that never opens the lab must not pay for
    assert.deepEqual(requested.filter((url) => url.includes("/lab/")), []);
    const answer = async () => {
        const response = await dispatch("fetch", { request: new Request(SCOPE + "lab/compiler/llvm.core.wasm") });
        return new TextDecoder().decode(await response.arrayBuffer());
    };
    // a set that a cut download left without its last entry is never served
    caches.stores.get(COMPILER_SET).set(SCOPE + "lab/compiler/llvm.core.wasm", new Response("half"));
    assert.equal(await answer(), "the server's");
    // once complete, the lab opens with no network
    caches.stores.get(COMPILER_SET).set(COMPLETE, new Response(COMPILER_ID));
    assert.equal(await answer(), "half");
    // a new build with the same compiler keeps its set; another compiler's goes
    await dispatch("activate");
    assert.deepEqual((await caches.keys()).sort(), [COMPILER_SET, OWN].sort());
});
