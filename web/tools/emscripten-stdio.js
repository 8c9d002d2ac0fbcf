// SPDX-License-Identifier: MIT
// Standard input and output of a program compiled for the page, in place of
// emscripten's own: each write goes to the page at once, so a prompt is on
// show before the read after it; a read of stdin waits, under Asyncify,
// for the terminal to hand over a line, without freezing the page. The page
// passes both ends in the module's options: writeOutput(fd, bytes) and
// readInput(room), which resolves with at most `room` bytes, none at the end.
mergeInto(LibraryManager.library, {
    fd_write__sig: "iiiii",
    fd_write: function (fd, iov, iovcnt, pnum) {
        if (fd !== 1 && fd !== 2)
            return {{{ cDefine('EBADF') }}};
        var written = 0;
        for (var i = 0; i < iovcnt; i++) {
            var base = HEAPU32[(iov >> 2) + 2 * i];
            var length = HEAPU32[(iov >> 2) + 2 * i + 1];
            if (length > 0)
                Module["writeOutput"](fd, HEAPU8.slice(base, base + length));
            written += length;
        }
        HEAPU32[pnum >> 2] = written;
        return 0;
    },

    fd_read__sig: "iiiii",
    fd_read: function (fd, iov, iovcnt, pnum) {
        if (fd !== 0)
            return {{{ cDefine('EBADF') }}};
        return Asyncify.handleAsync(async function () {
            var room = 0;
            for (var i = 0; i < iovcnt; i++)
                room += HEAPU32[(iov >> 2) + 2 * i + 1];
            var bytes = await Module["readInput"](room);
            var copied = 0;
            for (var j = 0; j < iovcnt && copied < bytes.length; j++) {
                var base = HEAPU32[(iov >> 2) + 2 * j];
                var length = Math.min(HEAPU32[(iov >> 2) + 2 * j + 1], bytes.length - copied);
                HEAPU8.set(bytes.subarray(copied, copied + length), base);
                copied += length;
            }
            HEAPU32[pnum >> 2] = copied;
            return 0;
        });
    },
});
