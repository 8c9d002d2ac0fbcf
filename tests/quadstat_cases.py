# SPDX-License-Identifier: MIT
"""Cases for quadstat: the dialogue, the input forms, exact results, every
kind of bad input, and faults of the standard streams."""

from driver import CLOSED, DIRECTORY, FULL, LIMITED, Case, HungUpTerminal, main

PROMPT = "Digite o valor e tecle 'Enter'\n"
INVALID = 'quadstat: valor invalido: "{}" (digite um numero inteiro)\n'
OUT_OF_RANGE = 'quadstat: valor fora do intervalo: "{}" (aceito de -2147483648 a 2147483647)\n'
ENDED = "quadstat: a entrada terminou antes do valor {} de 4\n"
READ_ERROR = "quadstat: erro ao ler a entrada padrao\n"
WRITE_ERROR = "quadstat: erro ao escrever na saida padrao\n"
UTF16 = (
    "quadstat: a entrada esta em UTF-16; salve o arquivo como UTF-8 ou ANSI"
    " (no Bloco de Notas: Arquivo, Salvar como, Codificacao)\n"
)


def asked(*answers):
    """The prompts and echo lines of a dialogue: an integer is a value that
    was accepted and echoed, None a prompt whose answer was rejected or
    never came."""
    text = ""
    for answer in answers:
        text += PROMPT
        if answer is not None:
            text += f"Voce teclou: {answer}\n"
    return text


def report(values, soma, media, variancia):
    """The listing and the three result lines that follow the dialogue."""
    listing = "".join(f"Vetor valores[{i}]={value}\n" for i, value in enumerate(values))
    return (
        f"\n{listing}\n=== A soma dos valores eh = {soma} ===\n"
        f"=== A media eh = {media}\n"
        f"=== A variancia do vetor eh = {variancia} ===\n"
    )


def success(name, stdin, values, soma, media, variancia, stderr=""):
    """A run whose four values are all accepted at the first prompt each."""
    return Case(
        name,
        stdin=stdin,
        stdout=asked(*values) + report(values, soma, media, variancia),
        stderr=stderr,
    )


ONE_TO_FOUR = asked(1, 2, 3, 4) + report([1, 2, 3, 4], 10, "2.500", "1.250")
LONG_JUNK = b"j" * 1_000_000  # spans many refills of the input buffer

# A rejected line is dropped in reads of at most BLOCK bytes each (the
# program reads in blocks of 64 KiB, and fgets keeps one of them for its
# NUL), after the first QUOTED bytes, which its message took from it.
BLOCK = 64 * 1024 - 1
QUOTED = 33


def junk_line(dropped):
    """A rejected line that leaves `dropped` bytes, its line end the last,
    to the block reads that drop it."""
    return b"j" * (QUOTED + dropped - 1) + b"\n"


CASES = [
    # The main paths and the input forms.
    success("example", b"1\n2\n3\n4\n", [1, 2, 3, 4], 10, "2.500", "1.250"),
    success("one-line", b"1 2 3 4\n", [1, 2, 3, 4], 10, "2.500", "1.250"),
    success("no-final-line-end", b"1 2 3 4", [1, 2, 3, 4], 10, "2.500", "1.250"),
    success("crlf", b"1\r\n2\r\n3\r\n4\r\n", [1, 2, 3, 4], 10, "2.500", "1.250"),
    success("white-space", b"\n\t 1\n\n  2\v3\f\r4\n", [1, 2, 3, 4], 10, "2.500", "1.250"),
    # The bytes next to the white space, \t..\r and the space, are no white
    # space: a range off by one would skip them instead of rejecting them.
    Case(
        "white-space-edges",
        stdin=b"\x08\n\x0e\n\x1f\n!\n1 2 3 4\n",
        stdout=asked(None, None, None, None) + ONE_TO_FOUR,
        stderr="".join(INVALID.format(text) for text in [r"\x08", r"\x0e", r"\x1f", "!"]),
    ),
    success("quarter", b"0 0 0 1\n", [0, 0, 0, 1], 1, "0.250", "0.188"),
    success("bases", b"-5 0 010 0x10\n", [-5, 0, 8, 16], 19, "4.750", "63.688"),
    success("equal", b"7 7 7 7\n", [7, 7, 7, 7], 28, "7.000", "0.000"),
    success("tens", b"10 20 30 40\n", [10, 20, 30, 40], 100, "25.000", "125.000"),
    success(
        "signed-hex-and-octal",
        b"0X1f +0x7fffffff -0x80000000 -017\n",
        [31, 2147483647, -2147483648, -15],
        15,
        "3.750",
        "2305843008139952410.688",
    ),
    # 8 and 9 are no octal digits: "08" is the value 0 and then the value 8.
    success("octal-stops-at-8", b"08 09\n", [0, 8, 0, 9], 17, "4.250", "18.188"),
    # The bytes next to the digits and the hex letters are none: "@" and "`"
    # would pass for a 9, and ":" for a hex digit, with a range off by one.
    # The letters a, f, A and F at the ends of their ranges are digits, and
    # so is a 0 right after the prefix.
    Case(
        "digit-edges",
        stdin=b"@\n`\n/\n:\n0x:\n0xfg\n0XFG\n0x0aA\n",
        stdout=asked(None, None, None, None, 0, None, 15, None, 15, None, 170)
        + report([0, 15, 15, 170], 200, "50.000", "4837.500"),
        stderr="".join(INVALID.format(text) for text in ["@", "`", "/", ":", "x:", "g", "G"]),
    ),
    # Leading zeros must not count towards the range.
    success(
        "many-leading-zeros", b"0" * 40 + b"12 1 2 3\n", [10, 1, 2, 3], 16, "4.000", "12.500"
    ),
    # The fourth value ends before the x, which is never read.
    success("unread-tail", b"1 2 3 0x", [1, 2, 3, 0], 6, "1.500", "1.250"),
    Case(
        "hex-prefix-without-digit",
        stdin=b"0xg\n",
        stdout=asked(0, None, None),
        stderr=INVALID.format("xg") + ENDED.format(2),
        status=1,
    ),
    # Only x and X make a prefix, not the letters around them, even with a hex
    # digit after: each line is the value 0 and a rejected rest. Four zeros
    # also make a mean of 0 that must not show a minus sign.
    Case(
        "hex-prefix-letters",
        stdin=b"0w1\n0y1\n0W1\n0Y1\n",
        stdout=asked(0, None, 0, None, 0, None, 0) + report([0, 0, 0, 0], 0, "0.000", "0.000"),
        stderr="".join(INVALID.format(text) for text in ["w1", "y1", "W1"]),
    ),
    # Exact arithmetic: a 32-bit sum wraps here, and single precision loses
    # digits of the mean and the variance.
    success(
        "sum-beyond-32-bits",
        b"2147483647 1 0 0\n",
        [2147483647, 1, 0, 0],
        2147483648,
        "536870912.000",
        "864691127381393408.500",
    ),
    success("variance-digits", b"0 0 0 4097\n", [0, 0, 0, 4097], 4097, "1024.250", "3147264.188"),
    success(
        "beyond-single-precision",
        b"16777217 16777217 16777217 16777217\n",
        [16777217] * 4,
        67108868,
        "16777217.000",
        "0.000",
    ),
    success(
        "mean-digits",
        b"10000001 10000002 10000003 10000005\n",
        [10000001, 10000002, 10000003, 10000005],
        40000011,
        "10000002.750",
        "2.188",
    ),
    # The variance needs more than 64 bits on the way, and more than double
    # precision carries.
    success(
        "extremes",
        b"-2147483648 2147483647 -2147483648 2147483647\n",
        [-2147483648, 2147483647, -2147483648, 2147483647],
        -2,
        "-0.500",
        "4611686016279904256.250",
    ),
    success(
        "all-minimum",
        b"-2147483648 -2147483648 -2147483648 -2147483648\n",
        [-2147483648] * 4,
        -8589934592,
        "-2147483648.000",
        "0.000",
    ),
    success("negative-fraction", b"-1 0 0 0\n", [-1, 0, 0, 0], -1, "-0.250", "0.188"),
    # A sum of 0 from negative values is a mean of 0.000, never -0.000.
    success("zero-mean", b"-1 1 -1 1\n", [-1, 1, -1, 1], 0, "0.000", "1.000"),
    # Bad input is reported, its line dropped, and the same value asked again;
    # it is never echoed or stored.
    Case(
        "letters-after-number",
        stdin=b"12abc\n5\n6\n7\n",
        stdout=asked(12, None, 5, 6, 7) + report([12, 5, 6, 7], 30, "7.500", "7.250"),
        stderr=INVALID.format("abc"),
    ),
    Case(
        "rest-of-line-dropped",
        stdin=b"1 x 3 4\n",
        stdout=asked(1, None, None),
        stderr=INVALID.format("x") + ENDED.format(2),
        status=1,
    ),
    Case(
        "token-ends-at-white-space",
        stdin=b"abc\tdef 5\n1 2 3 4\n",
        stdout=asked(None, 1, 2, 3, 4) + report([1, 2, 3, 4], 10, "2.500", "1.250"),
        stderr=INVALID.format("abc"),
    ),
    Case(
        "lone-signs",
        stdin=b"+\n- 5\n+-3\n1 2 3 4\n",
        stdout=asked(None, None, None) + ONE_TO_FOUR,
        stderr=INVALID.format("+") + INVALID.format("-") + INVALID.format("+-3"),
    ),
    Case(
        "sign-at-end",
        stdin=b"1 2 3 -",
        stdout=asked(1, 2, 3, None, None),
        stderr=INVALID.format("-") + ENDED.format(4),
        status=1,
    ),
    Case(
        "out-of-range",
        stdin=b"2147483648\n-2147483649\n0x80000000\n-0x80000001\n0777777777777\n1 2 3 4\n",
        stdout=asked(None, None, None, None, None) + ONE_TO_FOUR,
        stderr="".join(
            OUT_OF_RANGE.format(text)
            for text in ["2147483648", "-2147483649", "0x80000000", "-0x80000001", "0777777777777"]
        ),
    ),
    # 2^64 + 1 would wrap to 1 in a 64-bit accumulator.
    Case(
        "wraps-64-bits",
        stdin=b"18446744073709551617\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=OUT_OF_RANGE.format("18446744073709551617"),
    ),
    # A 41-digit number neither wraps nor overflows; its message is cut.
    Case(
        "huge-number",
        stdin=b"9" * 41 + b"\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=OUT_OF_RANGE.format("9" * 32 + "..."),
    ),
    # Junk after digits belongs to the quoted token.
    Case(
        "out-of-range-with-tail",
        stdin=b"99999999999z 7\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=OUT_OF_RANGE.format("99999999999z"),
    ),
    # No control byte or escape sequence may reach the terminal.
    Case(
        "quoted-bytes",
        stdin=b'\x1b[2J"\\\x00\x7f\xc3\xa9\n1 2 3 4\n',
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format(r"\x1b[2J\x22\x5c\x00\x7f\xc3\xa9"),
    ),
    # The ends of the printable range, and the neighbours of the two bytes
    # escaped inside it: only DEL, '"' and '\' of these become \xHH.
    Case(
        "quoted-edges",
        stdin=b'!"#[\\]~\x7f\n1 2 3 4\n',
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format(r"!\x22#[\x5c]~\x7f"),
    ),
    Case(
        "quoted-exactly-32",
        stdin=b"q" * 32 + b"\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format("q" * 32),
    ),
    Case(
        "quoted-33-is-cut",
        stdin=b"q" * 33 + b"\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format("q" * 32 + "..."),
    ),
    # NUL bytes are input like any other byte, not the end of a string.
    Case(
        "nul-bytes",
        stdin=b"\x00\x00 1\n1\x002\n2 3 4\n",
        stdout=asked(None, 1, None, 2, 3, 4) + report([1, 2, 3, 4], 10, "2.500", "1.250"),
        stderr=INVALID.format(r"\x00\x00") + INVALID.format(r"\x002"),
    ),
    # A line far longer than any buffer is dropped whole, wherever its end.
    Case(
        "long-line",
        stdin=LONG_JUNK + b"\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format("j" * 32 + "..."),
    ),
    Case(
        "long-line-at-end",
        stdin=b"1 2 3 " + LONG_JUNK,
        stdout=asked(1, 2, 3, None, None),
        stderr=INVALID.format("j" * 32 + "...") + ENDED.format(4),
        status=1,
    ),
    # A rejected line whose end is the last byte of a full block, or falls
    # just before or after it, or ends a second block, is dropped whole and
    # nothing more. A drop that missed a line end in the last place of a full
    # block would go on and drop the good line after it too.
    *(
        Case(
            name,
            stdin=junk_line(dropped) + b"1 2 3 4\n",
            stdout=asked(None) + ONE_TO_FOUR,
            stderr=INVALID.format("j" * 32 + "..."),
        )
        for name, dropped in [
            ("line-end-before-block-end", BLOCK - 1),
            ("line-end-at-block-end", BLOCK),
            ("line-end-after-block-end", BLOCK + 1),
            ("line-end-at-second-block-end", 2 * BLOCK),
        ]
    ),
    # Control bytes on both sides of a block boundary inside a rejected line
    # are not its end: a drop that took a tab or \x01 in the last place of a
    # full block for one would read the rest of the line as input.
    Case(
        "control-bytes-at-block-end",
        stdin=b"j" * (QUOTED + BLOCK - 1) + b"\t\x01j\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format("j" * 32 + "..."),
    ),
    Case(
        "long-number",
        stdin=b"1" * 1_000_000 + b" 1\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=OUT_OF_RANGE.format("1" * 32 + "..."),
    ),
    Case(
        "long-white-space",
        stdin=b" " * 1_000_000 + b"1" + b"\n" * 1_000_000 + b"2 3 4",
        stdout=ONE_TO_FOUR,
    ),
    # The end of the input at each value: nothing is made up, no results.
    Case("empty-input", stdout=asked(None), stderr=ENDED.format(1), status=1),
    Case("only-white-space", stdin=b" \n\t\r\n", stdout=asked(None), stderr=ENDED.format(1), status=1),
    Case("ends-before-2", stdin=b"1\n", stdout=asked(1, None), stderr=ENDED.format(2), status=1),
    Case("ends-before-3", stdin=b"1 2", stdout=asked(1, 2, None), stderr=ENDED.format(3), status=1),
    Case(
        "ends-before-4",
        stdin=b"1 2 3\n",
        stdout=asked(1, 2, 3, None),
        stderr=ENDED.format(4),
        status=1,
    ),
    Case(
        "ends-after-bad-input",
        stdin=b"abc",
        stdout=asked(None, None),
        stderr=INVALID.format("abc") + ENDED.format(1),
        status=1,
    ),
    # Arguments are ignored.
    Case(
        "arguments",
        args=("-h", "--help", "5"),
        stdin=b"1 2 3 4\n",
        stdout=ONE_TO_FOUR,
    ),
    # Stream faults: a failed write or read is never success.
    Case("stdout-full", stdin=b"1 2 3 4\n", sink=FULL, stderr=WRITE_ERROR, status=1),
    Case("stdout-closed", stdin=b"1 2 3 4\n", sink=CLOSED, stderr=WRITE_ERROR, status=1),
    Case("stdout-full-no-input", sink=FULL, stderr=WRITE_ERROR, status=1),
    # A file that holds the dialogue but not the results: only the last
    # flush, at the end of the run, can learn that their write failed; left
    # to the flush at exit, the loss would go unseen and the status be 0.
    Case(
        "stdout-file-limit",
        stdin=b"1 2 3 4\n",
        sink=LIMITED,
        limit=len(asked(1, 2, 3, 4)),
        stdout=ONE_TO_FOUR,
        stderr=WRITE_ERROR,
        status=1,
    ),
    Case(
        "stdin-closed",
        stdin=CLOSED,
        stdout=asked(None),
        stderr=READ_ERROR,
        status=1,
    ),
    Case(
        "stdin-directory",
        stdin=DIRECTORY,
        stdout=asked(None),
        stderr=READ_ERROR,
        status=1,
    ),
    # A read that fails right after "12" must not let 12 pass for the fourth
    # value: the run would print results and exit 0 on input it never had.
    Case(
        "stdin-fails-after-digits",
        stdin=HungUpTerminal(b"1 2 3 12"),
        stdout=asked(1, 2, 3, None),
        stderr=READ_ERROR,
        status=1,
    ),
    # Nor may it turn a sign that it cut short into junk.
    Case(
        "stdin-fails-after-sign",
        stdin=HungUpTerminal(b"1 2 3 -"),
        stdout=asked(1, 2, 3, None),
        stderr=READ_ERROR,
        status=1,
    ),
    # ---- Bytes as Windows files and pipes bring them: 0x1A, CRLF, a
    # byte-order mark, UTF-16. Each input must give the same answer on every
    # platform.
    # 0x1A is junk, not the end of the input as in a text-mode stream.
    Case(
        "ctrl-z-in-line",
        stdin=b"1 2\x1a 3 4\n3 4\n",
        stdout=asked(1, 2, None, 3, 4) + report([1, 2, 3, 4], 10, "2.500", "1.250"),
        stderr=INVALID.format(r"\x1a"),
    ),
    Case(
        "ctrl-z-line",
        stdin=b"\x1a\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format(r"\x1a"),
    ),
    # The CR of a CRLF ends a number in every base, and is no value of its own.
    success(
        "crlf-ends-numbers",
        b"010\r\n\r\n0x10\r\n-5\r\n0\r\n",
        [8, 16, -5, 0],
        19,
        "4.750",
        "63.688",
    ),
    # The CR is not quoted with the junk, and the line is dropped up to its LF.
    Case(
        "junk-before-crlf",
        stdin=b"abc\r\n1 2 3 4\r\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format("abc"),
    ),
    # A UTF-8 byte-order mark at the very start is skipped, even glued to a value.
    success("leading-bom", b"\xef\xbb\xbf1 2 3 4\r\n", [1, 2, 3, 4], 10, "2.500", "1.250"),
    # Only one is skipped: a second one is junk.
    Case(
        "second-bom",
        stdin=b"\xef\xbb\xbf\xef\xbb\xbf1\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format(r"\xef\xbb\xbf1"),
    ),
    # Anywhere but the start, the mark is junk.
    Case(
        "bom-later",
        stdin=b"1\n\xef\xbb\xbf2 3 4\n2 3 4\n",
        stdout=asked(1, None, 2, 3, 4) + report([1, 2, 3, 4], 10, "2.500", "1.250"),
        stderr=INVALID.format(r"\xef\xbb\xbf2"),
    ),
    # The head of a mark is no mark: its bytes stay input.
    Case(
        "cut-bom",
        stdin=b"\xef\xbb1\n1 2 3 4\n",
        stdout=asked(None) + ONE_TO_FOUR,
        stderr=INVALID.format(r"\xef\xbb1"),
    ),
    # A UTF-16 file is named in one line, after the first prompt, and the run
    # ends there. Read byte by byte, it would be a screen of junk values and
    # then the end of the input.
    *(
        Case(name, stdin=stdin, stdout=PROMPT, stderr=UTF16, status=1)
        for name, stdin in [
            # As Notepad's "Unicode" and PowerShell 5.1's > save it: FF FE.
            ("utf16-le", "\ufeff1\r\n2\r\n3\r\n4\r\n".encode("utf-16-le")),
            # Big-endian, the mark is FE FF, and 1 2 3 4 reads as junk values.
            ("utf16-be", "\ufeff1 2 3 4\n".encode("utf-16-be")),
            # An empty UTF-16 file is its mark alone: a check that needs a
            # byte after the mark would report the end of the input instead.
            ("utf16-mark-only", b"\xff\xfe"),
        ]
    ),
    # Anywhere but the start, the mark is junk, even where a read begins
    # right at it, after a rejected line: a check at every read would end a
    # good run here.
    Case(
        "utf16-mark-later",
        stdin=b"x\n\xff\xfe1\n1 2 3 4\n",
        stdout=asked(None, None) + ONE_TO_FOUR,
        stderr=INVALID.format("x") + INVALID.format(r"\xff\xfe1"),
    ),
    # Look-alikes of a mark are junk like any other.
    *(
        Case(
            name,
            stdin=junk + b"\n1 2 3 4\n",
            stdout=asked(None) + ONE_TO_FOUR,
            stderr=INVALID.format(quoted),
        )
        for name, junk, quoted in [
            # A check of the first byte alone would name FF FF UTF-16.
            ("utf16-lookalike-ff", b"\xff\xff", r"\xff\xff"),
            # One that took either mark byte in either place, FE FE.
            ("utf16-lookalike-fe", b"\xfe\xfe1", r"\xfe\xfe1"),
        ]
    ),
]

if __name__ == "__main__":
    main(CASES, __doc__)
