// SPDX-License-Identifier: MIT
// The running line of a program compiled for the page: the page's copy of
// its main.cpp (mark-lines.py) calls vetores_line(N) before each statement
// of main, N being the statement's line in the program's own main.cpp. The
// page passes reachLine(N) in the module's options, or none, and then each
// call costs a test and a return. Before reachLine hears of a line, all that
// the program has written so far goes out (stdout is buffered, and flushed
// by the program itself only before it reads): what a line printed is on
// show once its line has run. When reachLine returns a promise, the program
// pauses there, under Asyncify, until it settles.
mergeInto(LibraryManager.library, {
    vetores_line__deps: ["$Asyncify", "fflush"],
    vetores_line__sig: "vi",
    vetores_line: function (line) {
        // Called again as the pause ends, to pick the stack up where it was.
        if (Asyncify.state === Asyncify.State.Rewinding) {
            Asyncify.handleSleep(function () {});
            return;
        }
        var reachLine = Module["reachLine"];
        if (!reachLine)
            return;
        _fflush(0);
        var pause = reachLine(line);
        if (pause && typeof pause.then === "function") {
            Asyncify.handleSleep(function (wakeUp) {
                // A refused promise ends the pause as well: a run is never
                // left hanging by its observer.
                var resume = function () {
                    wakeUp();
                };
                pause.then(resume, resume);
            });
        }
    },
});
