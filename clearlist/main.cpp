// SPDX-License-Identifier: MIT
// clearlist: zeroes a four-element array one element at a time, printing
// each element right after it is set.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

static_assert(INT_MAX == 2147483647, "the array holds 32-bit integers");

#ifdef _WIN32
namespace
{

// Started by a double click, the program gets a console of its own, and
// Windows closes it, the listing with it, the moment the program ends. So
// the program asks for Enter before it ends, but only when someone can be at
// the window to give it: when it is alone on its console, and its input and
// its output are that console. From cmd or PowerShell the shell shares the
// console. A program that is given files or pipes for them, even on a
// console of its own, is run by another that waits for it to end, with
// nobody at the window.
bool personAtConsole()
{
    DWORD process = 0;
    DWORD mode = 0;
    return GetConsoleProcessList(&process, 1) == 1 &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void waitForEnter()
{
    std::fflush(stdout);
    const HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE keyboard =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen != INVALID_HANDLE_VALUE && keyboard != INVALID_HANDLE_VALUE) {
        static const char line[] = "Tecle 'Enter' para fechar a janela\r\n";
        DWORD written = 0;
        WriteConsoleA(screen, line, sizeof line - 1, &written, nullptr);
        // Keys typed before the line was on show must not answer it.
        FlushConsoleInputBuffer(keyboard);
        // Line input hands over a line at Enter, a long one in pieces;
        // without line input, Enter is a lone CR.
        char keys[64];
        DWORD got = 0;
        while (ReadConsoleA(keyboard, keys, sizeof keys, &got, nullptr) && got > 0 &&
               keys[got - 1] != '\n' && keys[got - 1] != '\r') {
        }
    }
    if (screen != INVALID_HANDLE_VALUE)
        CloseHandle(screen);
    if (keyboard != INVALID_HANDLE_VALUE)
        CloseHandle(keyboard);
}

} // namespace
#endif

int main()
{
#ifdef _WIN32
    // Every way out runs this.
    if (personAtConsole())
        std::atexit(waitForEnter);
#endif
    int i = 0;
    int valor[4]; // zeroed by the loop below, not by an initialiser

    for (i = 0; i < std::ssize(valor); i++) {
        valor[i] = 0;
        std::printf("valor do vetor[%i] = %i\n", i, valor[i]);
    }

    // A lost write must not pass for success: the final flush is the last
    // chance to learn that stdout refused the listing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("clearlist: erro ao escrever na saida padrao\n", stderr);
        return 1;
    }
    return 0;
}
