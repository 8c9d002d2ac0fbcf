# SPDX-License-Identifier: MIT
# Renders the manual page PAGE as plain text for Windows: the renderer's
# backspace overstrikes (bold, underline) removed, in UTF-8 with a byte-order
# mark, which every Notepad takes as UTF-8, and with CRLF line ends.
#     cmake -DRENDERER="mandoc;-Tutf8" -DPAGE=x.1 -DOUTPUT=x.txt -P render-manpage.cmake
execute_process(COMMAND ${RENDERER} ${PAGE} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
# An overstrike is a character, a backspace and a second character: "_" and
# a backspace underline what follows, and a character struck twice is bold.
# A character may take several bytes in UTF-8, so the first one is a lead
# byte and the continuation bytes (0x80 to 0xBF) that follow it.
string(ASCII 8 backspace)
string(ASCII 128 first_continuation)
string(ASCII 191 last_continuation)
set(continuation "[${first_continuation}-${last_continuation}]")
string(REGEX REPLACE "[^${backspace}${first_continuation}-${last_continuation}]${continuation}*${backspace}" ""
                     text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${OUTPUT} "${byte_order_mark}${text}")
