// SPDX-License-Identifier: MIT
// console_launcher: starts a program on a new console of its own, the way
// Windows starts one, and tells what the program did there. A helper of the
// console-window tests; it is not shipped.
//
//     console_launcher redirected PROGRAM INPUT OUTPUT ERRORS
//         The standard handles are the three files, as when a program
//         without a console, such as a script run by pythonw, captures a
//         program's output.
//     console_launcher double-click PROGRAM [ANSWER]
//         The standard handles are the console's, as for a double click in
//         Explorer. ANSWER and Enter are typed at the first prompt.
//
// Each finding is one line on stdout:
//     screen TEXT     a line that the console shows (double-click)
//     waiting         the program still ran a second after the pause line showed
//     status N        the program ended with status N
//     running         it had not ended when the time was up, and was killed
// The exit status is 0 when the report is whole, 2 when the launcher itself
// could not do its part (a bad command line, a failed call of Windows').

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{

constexpr DWORD patienceMilliseconds = 20'000; // a Wine start can take seconds
constexpr DWORD quietMilliseconds = 1'000;     // how long a waiting program must stay
constexpr DWORD pollMilliseconds = 100;

constexpr const char* promptText = "Digite o valor";
constexpr const char* pauseText = "Tecle 'Enter' para fechar a janela";

// The console's screen: up to this many columns of this many rows.
constexpr SHORT screenColumns = 160;
constexpr SHORT screenRows = 100;

// stdout as the launcher got it: attaching to another console must not
// send the report there.
HANDLE report = INVALID_HANDLE_VALUE;

void say(const char* text)
{
    DWORD written = 0;
    WriteFile(report, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    WriteFile(report, "\n", 1, &written, nullptr);
}

[[noreturn]] void giveUp(const char* what)
{
    char line[256];
    std::snprintf(line, sizeof line, "console_launcher: %s failed (error %lu)", what,
                  GetLastError());
    say(line);
    ExitProcess(2);
}

// Starts PROGRAM on a new console; with `handles`, those are its standard
// handles instead of the console's.
PROCESS_INFORMATION start(const char* program, const HANDLE* handles)
{
    char commandLine[MAX_PATH + 3];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\"", program);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (handles != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = handles[0];
        startup.hStdOutput = handles[1];
        startup.hStdError = handles[2];
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, handles != nullptr,
                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process))
        giveUp("CreateProcess");
    CloseHandle(process.hThread);
    return process;
}

// Waits up to `milliseconds` for the program to end, and says how it ended.
// Returns false if it still runs.
bool ended(const PROCESS_INFORMATION& process, DWORD milliseconds)
{
    if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0)
        return false;
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    char line[32];
    std::snprintf(line, sizeof line, "status %lu", status);
    say(line);
    return true;
}

void stop(const PROCESS_INFORMATION& process)
{
    say("running");
    TerminateProcess(process.hProcess, 3);
    WaitForSingleObject(process.hProcess, patienceMilliseconds);
}

HANDLE openFile(const char* path, DWORD access, DWORD creation)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        giveUp(path);
    return file;
}

int redirected(const char* program, const char* input, const char* output, const char* errors)
{
    const HANDLE handles[3] = {openFile(input, GENERIC_READ, OPEN_EXISTING),
                               openFile(output, GENERIC_WRITE, CREATE_ALWAYS),
                               openFile(errors, GENERIC_WRITE, CREATE_ALWAYS)};
    const PROCESS_INFORMATION process = start(program, handles);
    for (const HANDLE handle : handles)
        CloseHandle(handle);
    if (!ended(process, patienceMilliseconds))
        stop(process);
    return 0;
}

// The text of the console's screen, row after row, each row's trailing
// blanks cut and each row ended by \n.
void readScreen(HANDLE screen, char (&text)[screenRows * (screenColumns + 1) + 1])
{
    CONSOLE_SCREEN_BUFFER_INFO shape{};
    if (!GetConsoleScreenBufferInfo(screen, &shape))
        giveUp("GetConsoleScreenBufferInfo");
    const SHORT columns = shape.dwSize.X < screenColumns ? shape.dwSize.X : screenColumns;
    const SHORT rows = shape.dwSize.Y < screenRows ? shape.dwSize.Y : screenRows;
    char* out = text;
    for (SHORT row = 0; row < rows; row++) {
        char cells[screenColumns];
        DWORD got = 0;
        if (!ReadConsoleOutputCharacterA(screen, cells, static_cast<DWORD>(columns), COORD{0, row},
                                         &got))
            got = 0;
        while (got > 0 && (cells[got - 1] == ' ' || cells[got - 1] == '\0'))
            --got;
        std::memcpy(out, cells, got);
        out += got;
        *out++ = '\n';
    }
    *out = '\0';
}

void sayScreen(HANDLE screen)
{
    static char text[screenRows * (screenColumns + 1) + 1];
    readScreen(screen, text);
    // Empty rows at the end are no part of what the program wrote.
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
    for (char* line = text; line != nullptr && *line != '\0';) {
        char* next = std::strchr(line, '\n');
        if (next != nullptr)
            *next++ = '\0';
        char row[screenColumns + sizeof "screen "];
        std::snprintf(row, sizeof row, "screen %s", line);
        say(row);
        line = next;
    }
}

// Waits until the screen shows `wanted` or the program ends; returns false
// once it has ended.
bool awaitText(HANDLE screen, const PROCESS_INFORMATION& process, const char* wanted)
{
    static char text[screenRows * (screenColumns + 1) + 1];
    for (DWORD waited = 0; waited < patienceMilliseconds; waited += pollMilliseconds) {
        readScreen(screen, text);
        if (std::strstr(text, wanted) != nullptr)
            return true;
        if (WaitForSingleObject(process.hProcess, pollMilliseconds) == WAIT_OBJECT_0)
            return false;
    }
    return true; // the time is up; the caller finds out what the program did
}

// Types `keys` on the console's keyboard, a key press and a release each;
// \r is Enter.
void type(HANDLE keyboard, const char* keys)
{
    for (const char* key = keys; *key != '\0'; key++) {
        INPUT_RECORD records[2]{};
        for (int i = 0; i < 2; i++) {
            records[i].EventType = KEY_EVENT;
            KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
            event.bKeyDown = i == 0;
            event.wRepeatCount = 1;
            event.wVirtualKeyCode =
                *key == '\r' ? VK_RETURN : static_cast<WORD>(LOBYTE(VkKeyScanA(*key)));
            event.uChar.AsciiChar = *key;
        }
        DWORD written = 0;
        if (!WriteConsoleInputA(keyboard, records, 2, &written))
            giveUp("WriteConsoleInput");
    }
}

HANDLE openConsole(const char* name)
{
    const HANDLE handle =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        giveUp(name);
    return handle;
}

int doubleClick(const char* program, const char* answer)
{
    const PROCESS_INFORMATION process = start(program, nullptr);
    // The launcher looks at the program's console by joining it.
    FreeConsole();
    bool attached = false;
    for (DWORD waited = 0; !attached && waited < patienceMilliseconds; waited += pollMilliseconds) {
        attached = AttachConsole(process.dwProcessId);
        if (!attached && ended(process, pollMilliseconds))
            return 0;
    }
    if (!attached)
        giveUp("AttachConsole");
    const HANDLE screen = openConsole("CONOUT$");
    const HANDLE keyboard = openConsole("CONIN$");

    if (answer != nullptr && awaitText(screen, process, promptText)) {
        type(keyboard, answer);
        type(keyboard, "\r");
    }
    const bool paused = awaitText(screen, process, pauseText);
    sayScreen(screen);
    if (!paused) {
        if (!ended(process, 0))
            stop(process);
        return 0;
    }
    if (ended(process, quietMilliseconds))
        return 0;
    say("waiting");
    // An Enter that comes before the program waits for it is dropped, on
    // purpose: Enter is pressed until the program ends.
    for (DWORD waited = 0; waited < patienceMilliseconds; waited += quietMilliseconds) {
        type(keyboard, "\r");
        if (ended(process, quietMilliseconds))
            return 0;
    }
    stop(process);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A handle of the launcher's own: freeing its console may close the
    // standard handles that Windows gave it.
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                    &report, 0, FALSE, DUPLICATE_SAME_ACCESS);
    if (argc == 6 && std::strcmp(argv[1], "redirected") == 0)
        return redirected(argv[2], argv[3], argv[4], argv[5]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "double-click") == 0)
        return doubleClick(argv[2], argc == 4 ? argv[3] : nullptr);
    say("usage: console_launcher redirected PROGRAM INPUT OUTPUT ERRORS");
    say("       console_launcher double-click PROGRAM [ANSWER]");
    return 2;
}
