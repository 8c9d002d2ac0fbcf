// SPDX-License-Identifier: MIT
// The site's page only (never the single file): registers the worker that
// keeps this build's files, so that the page installs and opens offline.
// After the load event, so that the first prompt never waits for it. Where
// there is no worker (a plain http:// address other than localhost, a
// browser that has them off) the page works as the file does, online.

const WORKER = "service-worker.js"; // beside the page, so its scope is the page's folder

if ("serviceWorker" in navigator) {
    window.addEventListener("load", async () => {
        let registration;
        try {
            registration = await navigator.serviceWorker.register(WORKER);
        } catch (error) {
            console.warn(`vetores: a página não ficará disponível sem internet (${error})`);
            return;
        }
        // A browser looks for a new build on its own only a while after a
        // visit; asked now, a new build is the page of the next visit.
        // Offline, or on a server that is being updated, the question
        // fails, and the build that is kept stays.
        if (registration.active && !registration.installing)
            registration.update().catch(() => {});
    });
}
