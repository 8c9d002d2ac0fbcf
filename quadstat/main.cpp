// SPDX-License-Identifier: MIT
// quadstat: asks for four integers, echoes each one, lists them, and prints
// their sum, mean and population variance, exactly.

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

// Under MinGW, "printf" in the format attribute means Microsoft's dialect.
// C++ code there gets MinGW's own C99 stdio, which is the GNU dialect.
#ifdef __MINGW32__
#define PRINTF_DIALECT gnu_printf
#else
#define PRINTF_DIALECT printf
#endif

static_assert(INT_MAX == 2147483647 && INT_MIN == -INT_MAX - 1, "values are 32-bit integers");

namespace
{

constexpr int valueCount = 4;

constexpr const char* prompt = "Digite o valor e tecle 'Enter'";

constexpr const char* utf16Message = "a entrada esta em UTF-16; salve o arquivo como UTF-8 ou ANSI "
                                     "(no Bloco de Notas: Arquivo, Salvar como, Codificacao)";

// How much of a rejected token its error message quotes, and the room the
// quotation needs: up to four characters a byte, "..." and a NUL.
constexpr std::size_t quotedTokenBytes = 32;
constexpr std::size_t quotationBytes = quotedTokenBytes * 4 + sizeof "...";

// stdin is read, and a rejected line dropped, in blocks of this size: the
// larger they are, the fewer calls a long line costs.
constexpr int blockBytes = 64 * 1024;

// What a read of one integer found.
enum class Reading { value, invalid, outOfRange, ended, failed };

// stdin, seen through a lookahead of up to three bytes: after "0x" the next
// byte decides whether the x belongs to the number, and when it does not
// both must stay unread; and a byte-order mark is only known as one at its
// third byte. ungetc promises only one byte of pushback.
struct Input {
    int lookahead[3];
    std::size_t count; // bytes in lookahead
    bool started;      // the start of the input has been looked at
    bool ended;        // stdin reported its end
    bool failed;       // stdin reported an error
};

// The first bytes of a rejected token, one more than its message quotes so
// that the message can tell whether the token goes on.
struct Token {
    unsigned char bytes[quotedTokenBytes + 1];
    std::size_t length;
};

// A result with three decimals: a sign, whole units and thousandths.
struct Decimal {
    bool negative;
    std::uint64_t units;
    unsigned thousandths;
};

// Writes one diagnostic line on stderr. stdout is flushed first, so that the
// two streams keep their order when they share a destination; should that
// flush fail, the next check of stdout reports it.
[[gnu::format(PRINTF_DIALECT, 1, 2)]] void complain(const char* format, ...)
{
    char message[512];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    std::fprintf(stderr, "quadstat: %s\n", message);
}

[[noreturn]] void fail(const char* message)
{
    complain("%s", message);
    std::exit(EXIT_FAILURE);
}

// A write that stdout refused must not pass for success.
void flushOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("erro ao escrever na saida padrao");
}

// Records why stdin gave no byte: an error, or the end of the input.
void noteEnd(Input& input)
{
    if (std::ferror(stdin))
        input.failed = true;
    else
        input.ended = true;
}

// Returns the byte `ahead` places past the next unread one, without taking
// it, or EOF when stdin ends or fails before it. Once stdin has ended it is
// not asked again, so one Ctrl-D on a terminal ends the input.
int peek(Input& input, std::size_t ahead)
{
    while (input.count <= ahead) {
        if (input.ended || input.failed)
            return EOF;
        const int byte = std::getc(stdin);
        if (byte == EOF) {
            noteEnd(input);
            return EOF;
        }
        input.lookahead[input.count++] = byte;
    }
    return input.lookahead[ahead];
}

// Drops the next byte, which peek has seen.
void skip(Input& input)
{
    input.lookahead[0] = input.lookahead[1];
    input.lookahead[1] = input.lookahead[2];
    --input.count;
}

// Looks at the very start of the input, at the first read and not before:
// on a terminal, the prompt must be on show before anything waits. A UTF-8
// byte-order mark, which Windows editors put at the head of a text file, is
// skipped; anywhere else, and any piece of one, is input like any other. A
// UTF-16 mark heads a text of two bytes a character, which would read as a
// screen of junk: the program names it, once, and ends.
void checkStart(Input& input)
{
    input.started = true;
    const int first = peek(input, 0);
    if (first == 0xef && peek(input, 1) == 0xbb && peek(input, 2) == 0xbf)
        input.count = 0;
    else if ((first == 0xff && peek(input, 1) == 0xfe) || (first == 0xfe && peek(input, 1) == 0xff))
        fail(utf16Message);
}

// Takes the next byte, which peek has seen, keeping it in the token while
// the token has room.
void take(Input& input, Token& token)
{
    if (token.length < sizeof token.bytes)
        token.bytes[token.length++] = static_cast<unsigned char>(input.lookahead[0]);
    skip(input);
}

// White space as the C locale has it: space, \t, \n, \v, \f and \r.
bool isSpace(int byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Returns the value of `byte` as a digit of `base`, or -1 if it is none.
int digitValue(int byte, int base)
{
    int value = -1;
    if (byte >= '0' && byte <= '9')
        value = byte - '0';
    else if (byte >= 'a' && byte <= 'f')
        value = byte - 'a' + 10;
    else if (byte >= 'A' && byte <= 'F')
        value = byte - 'A' + 10;
    return value < base ? value : -1;
}

// Reads one integer the way the "%i" conversion of scanf does: white space
// is skipped; then an optional sign; then 0x or 0X and a hexadecimal digit
// start base 16, a 0 base 8, any other digit base 10; the number ends before
// the first byte that cannot continue it, and that byte stays unread. The
// bytes taken are kept in `token`, for the error message of a rejected one.
Reading readInteger(Input& input, int& value, Token& token)
{
    token.length = 0;
    if (!input.started)
        checkStart(input);
    int byte = peek(input, 0);
    while (isSpace(byte)) {
        skip(input);
        byte = peek(input, 0);
    }
    if (byte == EOF)
        return input.failed ? Reading::failed : Reading::ended;

    const bool negative = byte == '-';
    if (byte == '-' || byte == '+') {
        take(input, token);
        byte = peek(input, 0);
    }
    // A read error, not an end, cuts a token short: what came before it is
    // not the whole of what was typed, so it is no value and no junk either.
    if (digitValue(byte, 10) < 0)
        return input.failed ? Reading::failed : Reading::invalid;

    int base = 10;
    if (byte == '0') {
        take(input, token);
        const int next = peek(input, 0);
        base = 8;
        if ((next == 'x' || next == 'X') && digitValue(peek(input, 1), 16) >= 0) {
            take(input, token);
            base = 16;
        }
    }

    const std::uint64_t limit = negative ? std::uint64_t{INT_MAX} + 1 : std::uint64_t{INT_MAX};
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    for (int digit = digitValue(peek(input, 0), base); digit >= 0;
         digit = digitValue(peek(input, 0), base)) {
        take(input, token);
        // Once past the limit the digits are only taken: the value is lost
        // anyway, and the magnitude stays far from overflowing.
        if (!tooLarge) {
            magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            tooLarge = magnitude > limit;
        }
    }
    if (input.failed)
        return Reading::failed;
    if (tooLarge)
        return Reading::outOfRange;
    const std::int64_t signedMagnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<int>(negative ? -signedMagnitude : signedMagnitude);
    return Reading::value;
}

// Takes the rest of a rejected token, up to white space, as far as its
// message needs it.
void finishToken(Input& input, Token& token)
{
    while (token.length < sizeof token.bytes) {
        const int byte = peek(input, 0);
        if (byte == EOF || isSpace(byte))
            return;
        take(input, token);
    }
}

// Discards the input up to and including the next line end. Past the
// lookahead, fgets does the work in blocks: it looks for the line end inside
// stdio's own buffer, at memory speed, where getc would cost a call a byte.
void dropLine(Input& input)
{
    while (input.count > 0) {
        const int byte = input.lookahead[0];
        skip(input);
        if (byte == '\n')
            return;
    }
    static char block[blockBytes];
    while (!input.ended && !input.failed) {
        // fgets stores at most blockBytes - 1 bytes, then a NUL, and
        // nothing past it: a NUL in the last place means the block is full.
        block[blockBytes - 1] = 'x';
        if (std::fgets(block, blockBytes, stdin) == nullptr) {
            noteEnd(input);
            return;
        }
        if (block[blockBytes - 1] != '\0') {
            // It stopped short of a full block: at a line end, or at the end.
            if (std::feof(stdin))
                input.ended = true;
            return;
        }
        if (block[blockBytes - 2] == '\n')
            return;
    }
}

// Writes the token as printable ASCII for a message: every byte outside
// '!'..'~', and every '"' and '\', becomes \xHH, so that no control byte or
// escape sequence reaches the terminal.
void quote(const Token& token, char (&text)[quotationBytes])
{
    char* out = text;
    for (std::size_t i = 0; i < token.length && i < quotedTokenBytes; i++) {
        const unsigned char byte = token.bytes[i];
        if (byte >= '!' && byte <= '~' && byte != '"' && byte != '\\') {
            *out++ = static_cast<char>(byte);
        } else {
            std::snprintf(out, 5, "\\x%02x", byte);
            out += 4;
        }
    }
    if (token.length > quotedTokenBytes) {
        std::memcpy(out, "...", 3);
        out += 3;
    }
    *out = '\0';
}

// Prompts for value number `ordinal` until the input holds a valid one, and
// returns it. A rejected token is reported and the rest of its line dropped.
// At the end of the input, or on a read error, the program ends: no value is
// ever made up.
int askValue(Input& input, int ordinal)
{
    for (;;) {
        std::puts(prompt);
        flushOutput(); // the prompt is on show before the program waits
        Token token{};
        int value = 0;
        const Reading reading = readInteger(input, value, token);
        if (reading == Reading::value)
            return value;
        if (reading == Reading::failed)
            fail("erro ao ler a entrada padrao");
        if (reading == Reading::ended) {
            complain("a entrada terminou antes do valor %d de %d", ordinal, valueCount);
            std::exit(EXIT_FAILURE);
        }

        finishToken(input, token);
        char text[quotationBytes];
        quote(token, text);
        if (reading == Reading::invalid)
            complain("valor invalido: \"%s\" (digite um numero inteiro)", text);
        else
            complain("valor fora do intervalo: \"%s\" (aceito de %d a %d)", text, INT_MIN, INT_MAX);
        dropLine(input);
    }
}

Decimal meanOf(std::int64_t total)
{
    static_assert(valueCount == 4, "a quarter has at most two decimals");
    const std::uint64_t magnitude =
        static_cast<std::uint64_t>(total < 0 ? -total : total); // |total| < 2^34
    return Decimal{total < 0, magnitude / 4, static_cast<unsigned>(magnitude % 4 * 250)};
}

// The population variance, exactly. For n values,
//   n^2 * variance = n * sum(x^2) - sum(x)^2 = sum over pairs i < j of (x_i - x_j)^2,
// and the square of the difference of two 32-bit values fits in 64 unsigned
// bits, so the six squares add up in two words. Dividing by 16 then is a
// shift by four bits, and its remainder a count of sixteenths.
Decimal varianceOf(const int (&valores)[valueCount])
{
    static_assert(valueCount == 4, "the divisor is 4^2 = 16");
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (int i = 0; i < valueCount; i++) {
        for (int j = i + 1; j < valueCount; j++) {
            const std::int64_t difference = std::int64_t{valores[i]} - valores[j];
            const auto distance =
                static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
            const std::uint64_t square = distance * distance;
            low += square;
            if (low < square)
                ++high;
        }
    }
    const std::uint64_t sixteenths = low % 16;
    // sixteenths * 1000 / 16 = sixteenths * 125 / 2 thousandths. An odd
    // count of sixteenths lies exactly halfway between two thousandths, and
    // goes to the even one.
    auto thousandths = static_cast<unsigned>(sixteenths * 125 / 2);
    if (sixteenths % 2 == 1 && thousandths % 2 == 1)
        ++thousandths;
    return Decimal{false, (high << 60) | (low >> 4), thousandths};
}

#ifdef _WIN32
// Started by a double click, the program gets a console of its own, and
// Windows closes it, results and errors with it, the moment the program
// ends. So the program asks for Enter before it ends, but only when someone
// can be at the window to give it: when it is alone on its console, and its
// input and its output are that console. From cmd or PowerShell the shell
// shares the console. A program that is given files or pipes for them, even
// on a console of its own, is run by another that waits for it to end, with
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
    std::fflush(stderr);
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
#endif

} // namespace

int main()
{
#ifdef _WIN32
    // Every way out, a return from main or std::exit, runs this.
    if (personAtConsole())
        std::atexit(waitForEnter);
    // Piped and redirected input is read byte for byte, as on other systems:
    // in the C runtime's text mode a 0x1A byte would end it there and then.
    // A console keeps text mode, and with it Ctrl-Z and Enter as the end.
    DWORD mode = 0;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in != nullptr && in != INVALID_HANDLE_VALUE && !GetConsoleMode(in, &mode))
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    // With buffers of the program's own, stdio makes no heap allocation at
    // start-up. stdout needs no line buffering even on a terminal, since it
    // is flushed before every read. Should setvbuf refuse, stdio's own
    // buffers serve.
    static char stdinBuffer[blockBytes];
    static char stdoutBuffer[BUFSIZ];
    std::setvbuf(stdin, stdinBuffer, _IOFBF, sizeof stdinBuffer);
    std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
    Input input{};
    int valores[valueCount];
    int entrada = 0;
    int controle = 0;
    std::int64_t total = 0; // four 32-bit values cannot overflow it

    for (controle = 0; controle < valueCount; controle++) {
        entrada = askValue(input, controle + 1);
        std::printf("Voce teclou: %i\n", entrada);
        valores[controle] = entrada;
    }
    std::putchar('\n');

    for (controle = 0; controle < valueCount; controle++) {
        std::printf("Vetor valores[%i]=%i\n", controle, valores[controle]);
        total += valores[controle];
    }
    std::printf("\n=== A soma dos valores eh = %" PRId64 " ===\n", total);

    const Decimal media = meanOf(total);
    std::printf("=== A media eh = %s%" PRIu64 ".%03u\n", media.negative ? "-" : "", media.units,
                media.thousandths);

    const Decimal variancia = varianceOf(valores);
    std::printf("=== A variancia do vetor eh = %" PRIu64 ".%03u ===\n", variancia.units,
                variancia.thousandths);

    flushOutput();
    return 0;
}
