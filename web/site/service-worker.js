// SPDX-License-Identifier: MIT
// The site's service worker, a classic script, which every engine takes.
// It keeps one build's files as one set, in a cache named by their hash,
// and serves them from that set alone: the page opens with no network, and
// no visit mixes the files of two builds. A new build's worker (its BUILD
// differs, so the browser sees a new worker) fetches the new set whole,
// checks each file against its hash, takes over, and deletes the old set.
//
// The lab's compiler, some 100 MB, is never fetched here: the lab
// downloads it the first time it opens (lab/compiler-cache.js), as a set
// of its own, named by its files' hash, and marked complete only once all
// of it is in. Once it is, this worker serves its files from it; a set not
// complete is served from nowhere. A new build keeps the set if its
// compiler is the same, and deletes it otherwise.

// Filled in by web/tools/site.js: { id, files: { name: "sha256-BASE64" },
// compiler: null or { id, files } }, each id being a hash of all the
// files' hashes.
const BUILD = "@BUILD@";

const PAGE = "index.html"; // what the folder's own address (scope) serves
// The site's folder, ending in "/". Two copies of the site on one origin
// (two classes' folders) keep caches of their own, and neither touches the
// other's, nor those of anything else the origin serves.
const SCOPE = new URL(self.registration.scope);
const CACHE_PREFIX = `vetores ${SCOPE.pathname} `;
const CACHE = CACHE_PREFIX + BUILD.id;
// As the lab names it.
const COMPILER_CACHE = BUILD.compiler ? `${CACHE_PREFIX}compilador ${BUILD.compiler.id}` : null;
const COMPILER_COMPLETE = "lab/compiler/.completo";

function address(name) {
    return new URL(name, SCOPE).href;
}

// Only what the site's own server gave as the file itself: a GET on this
// origin that succeeded, never an error page, nor another origin's reply.
function cacheable(request, response) {
    return (
        request.method === "GET" &&
        new URL(request.url).origin === SCOPE.origin &&
        response.type === "basic" &&
        response.status === 200 &&
        new URL(response.url).origin === SCOPE.origin
    );
}

async function sha256(buffer) {
    const bytes = new Uint8Array(await crypto.subtle.digest("SHA-256", buffer));
    return "sha256-" + btoa(String.fromCharCode(...bytes));
}

// One file of the build, from the server and not the HTTP cache, as a
// fresh response (a redirect followed on the way must not follow it into
// the cache); refused unless it is exactly this build's file: while a new
// build's folder is being copied over the old, a file of either may come.
async function fetchFile(name, hash) {
    const request = new Request(address(name), { cache: "reload", credentials: "same-origin" });
    const response = await fetch(request);
    if (!cacheable(request, response))
        throw new Error(`${name}: ${response.status} ${response.type}`);
    const body = await response.arrayBuffer();
    if ((await sha256(body)) !== hash)
        throw new Error(`${name} is not this build's own`);
    const type = response.headers.get("Content-Type");
    return [request.url, new Response(body, { headers: type ? { "Content-Type": type } : {} })];
}

self.addEventListener("install", (event) => {
    event.waitUntil(
        (async () => {
            // Every file first, then the set: a failed install leaves none.
            const files = await Promise.all(Object.entries(BUILD.files).map(([name, hash]) => fetchFile(name, hash)));
            await caches.delete(CACHE); // what a worker stopped halfway through may have left
            const cache = await caches.open(CACHE);
            await Promise.all(files.map(([url, response]) => cache.put(url, response)));
            // The new build takes over at once, and the next visit is its:
            // the page is one file, and needs nothing more once it has loaded.
            await self.skipWaiting();
        })(),
    );
});

self.addEventListener("activate", (event) => {
    event.waitUntil(
        (async () => {
            for (const name of await caches.keys()) {
                if (name.startsWith(CACHE_PREFIX) && name !== CACHE && name !== COMPILER_CACHE)
                    await caches.delete(name);
            }
            await self.clients.claim();
        })(),
    );
});

// The build's own files come from its set; anything else (a file that is
// not the site's, another origin) goes to the network untouched, uncached.
self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET")
        return;
    const url = new URL(request.url);
    if (url.origin !== SCOPE.origin || !url.pathname.startsWith(SCOPE.pathname))
        return;
    const name = url.pathname.slice(SCOPE.pathname.length) || PAGE;
    if (COMPILER_CACHE && Object.hasOwn(BUILD.compiler.files, name)) {
        event.respondWith(compilerFile(request, name));
        return;
    }
    if (!Object.hasOwn(BUILD.files, name))
        return;
    event.respondWith(
        (async () => (await caches.match(address(name), { cacheName: CACHE, ignoreSearch: true })) ?? fetch(request))(),
    );
});

// A file of the compiler: from its set once the set is complete, else from
// the network, as the lab's download asks for it, untouched.
async function compilerFile(request, name) {
    const complete = await caches.match(address(COMPILER_COMPLETE), { cacheName: COMPILER_CACHE });
    if (complete) {
        const kept = await caches.match(address(name), { cacheName: COMPILER_CACHE, ignoreSearch: true });
        if (kept)
            return kept;
    }
    return fetch(request);
}
