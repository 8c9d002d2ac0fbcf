# SPDX-License-Identifier: MIT
# Renders the manual page PAGE as plain text for Windows: the renderer's
# backspace overstrikes (bold, underline) removed, and CRLF line ends.
#     cmake -DRENDERER="mandoc;-Tascii" -DPAGE=x.1 -DOUTPUT=x.txt -P render-manpage.cmake
execute_process(COMMAND ${RENDERER} ${PAGE} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
