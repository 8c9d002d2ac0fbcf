// SPDX-License-Identifier: MIT
// The compiler's files, downloaded once and kept as one set, in a cache of
// their own that the site's worker (site/service-worker.js) serves them
// from, so that afterwards the lab opens with no network. The set is named
// by its files' hash (site.js), so a build that changes only the page
// keeps it. A file is kept only once all of it has come and its SHA-256 is
// the build's; the set counts as kept only once every file is, when a last
// entry, COMPLETE, goes in: the worker serves nothing from a set without
// it, and a download that fails, is cut, or is left with the tab deletes
// what it put in before it is tried again.

// As the worker names them.
const CACHE_PREFIX = "vetores ";
const COMPILER_CACHE = "compilador ";
export const COMPLETE = "lab/compiler/.completo";

export class DownloadError extends Error {}

async function sha256(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    let text = "";
    for (const byte of digest)
        text += String.fromCharCode(byte);
    return "sha256-" + btoa(text);
}

export class CompilerCache {
    // set: { id, files: { name: hash }, sizes: { name: bytes } }, as
    // site.js fills it in; site: the site's folder, a URL ending in "/".
    constructor(set, site) {
        this.set = set;
        this.site = site;
        this.prefix = `${CACHE_PREFIX}${site.pathname} ${COMPILER_CACHE}`;
        this.name = this.prefix + set.id;
    }

    // Whether this browser can keep it: the Cache API and a worker to
    // serve from it are there only in a secure context (https:, or
    // localhost); elsewhere the compiler comes from the server each time.
    static usable() {
        return typeof caches !== "undefined" && Boolean(navigator.serviceWorker?.controller) && Boolean(crypto.subtle);
    }

    get total() {
        return Object.values(this.set.sizes).reduce((sum, size) => sum + size, 0);
    }

    async isComplete() {
        if (!(await caches.has(this.name)))
            return false;
        const cache = await caches.open(this.name);
        return (await cache.match(new URL(COMPLETE, this.site).href)) !== undefined;
    }

    // Downloads every file; progress(bytes, total) as they come. Resolves
    // once the set is kept whole; rejects with a DownloadError, keeping
    // nothing of it.
    async download(progress) {
        const total = this.total;
        let done = 0;
        await this.forget();
        try {
            const cache = await caches.open(this.name);
            for (const [name, hash] of Object.entries(this.set.files)) {
                const url = new URL(name, this.site).href;
                let response;
                try {
                    response = await fetch(url, { cache: "no-store", credentials: "same-origin" });
                } catch {
                    throw new DownloadError("sem conexão com o site");
                }
                if (!response.ok || !response.body)
                    throw new DownloadError(`o site respondeu ${response.status} para ${name}`);
                const size = this.set.sizes[name];
                const bytes = new Uint8Array(size);
                let at = 0;
                const reader = response.body.getReader();
                for (;;) {
                    let chunk;
                    try {
                        chunk = await reader.read();
                    } catch {
                        throw new DownloadError("a conexão caiu no meio do download");
                    }
                    if (chunk.done)
                        break;
                    if (at + chunk.value.length > size)
                        throw new DownloadError(`${name} veio maior do que deveria`);
                    bytes.set(chunk.value, at);
                    at += chunk.value.length;
                    progress(done + at, total);
                }
                if (at !== size || (await sha256(bytes)) !== hash)
                    throw new DownloadError(`${name} veio incompleto ou diferente do que o site publicou`);
                done += size;
                const type = response.headers.get("Content-Type");
                await cache.put(url, new Response(bytes, { headers: type ? { "Content-Type": type } : {} }));
            }
            await cache.put(new URL(COMPLETE, this.site).href, new Response(this.set.id));
        } catch (error) {
            await this.forget().catch(() => {});
            if (error instanceof DownloadError)
                throw error;
            // The browser's storage is full, or refused.
            throw new DownloadError(`o navegador não guardou o compilador (${error.name ?? error})`);
        }
    }

    // Deletes this set, and any other compiler's of this folder's.
    async forget() {
        for (const name of await caches.keys()) {
            if (name.startsWith(this.prefix))
                await caches.delete(name);
        }
    }
}
