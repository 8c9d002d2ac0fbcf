# SPDX-License-Identifier: MIT
"""Seeded, randomised differential test of quadstat against an independent
model of its dialogue.

The model finds numbers with a regular expression, converts them with
Python's integers, and computes the mean and the population variance as
exact fractions from their definitions. Each generated input mixes valid
numbers in every base with junk, huge tokens, UTF-8 byte-order marks (at the
start, where one is skipped, and elsewhere), UTF-16 ones (at the start, where
they end the run, and elsewhere) and an early end of input.
"""

import concurrent.futures
import random
import re
import subprocess
import sys
from fractions import Fraction

from driver import argument_parser, command, line_ends
from harness import SKIPPED

PROMPT = "Digite o valor e tecle 'Enter'\n"
WHITE_SPACE = b" \t\n\v\f\r"
LEADING_WHITE_SPACE = re.compile(rb"[ \t\n\v\f\r]*")
NUMBER = re.compile(rb"([+-]?)(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)")
TOKEN = re.compile(rb"[^ \t\n\v\f\r]*")
SMALLEST, LARGEST = -(2**31), 2**31 - 1
BYTE_ORDER_MARK = "\ufeff".encode("utf-8")
UTF16_MARKS = ("\ufeff".encode("utf-16-le"), "\ufeff".encode("utf-16-be"))
UTF16 = (
    "quadstat: a entrada esta em UTF-16; salve o arquivo como UTF-8 ou ANSI"
    " (no Bloco de Notas: Arquivo, Salvar como, Codificacao)\n"
)

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)  # huge tokens are part of the mix


def number_value(sign, digits):
    if digits[:2] in (b"0x", b"0X"):
        magnitude = int(digits[2:], 16)
    elif digits.startswith(b"0"):
        magnitude = int(digits, 8)
    else:
        magnitude = int(digits, 10)
    return -magnitude if sign == b"-" else magnitude


def quoted(token):
    shown = "".join(
        chr(byte) if 0x21 <= byte <= 0x7E and byte not in b'"\\' else f"\\x{byte:02x}"
        for byte in token[:32]
    )
    return shown + ("..." if len(token) > 32 else "")


def thousandths(value):
    """The exact fraction rounded once to three decimals, ties to even."""
    rounded = round(value * 1000)
    sign = "-" if rounded < 0 else ""
    units, rest = divmod(abs(rounded), 1000)
    return f"{sign}{units}.{rest:03d}"


def model(data):
    """Returns the stdout, stderr and status that the input should give."""
    # A UTF-16 mark at the very start: the first prompt, one line, no more.
    if data[:2] in UTF16_MARKS:
        return PROMPT, UTF16, 1
    out, err, values = [], [], []
    # Like Python's utf-8-sig codec: one mark at the very start is no input.
    position = len(BYTE_ORDER_MARK) if data.startswith(BYTE_ORDER_MARK) else 0
    while len(values) < 4:
        out.append(PROMPT)
        position = LEADING_WHITE_SPACE.match(data, position).end()
        if position == len(data):
            err.append(f"quadstat: a entrada terminou antes do valor {len(values) + 1} de 4\n")
            return "".join(out), "".join(err), 1
        number = NUMBER.match(data, position)
        if number and SMALLEST <= number_value(*number.groups()) <= LARGEST:
            values.append(number_value(*number.groups()))
            out.append(f"Voce teclou: {values[-1]}\n")
            position = number.end()
            continue
        text = quoted(TOKEN.match(data, position).group())
        if number:
            err.append(
                f'quadstat: valor fora do intervalo: "{text}" (aceito de {SMALLEST} a {LARGEST})\n'
            )
        else:
            err.append(f'quadstat: valor invalido: "{text}" (digite um numero inteiro)\n')
        line_end = data.find(b"\n", position)
        position = len(data) if line_end < 0 else line_end + 1

    mean = Fraction(sum(values), len(values))
    variance = sum((value - mean) ** 2 for value in values) / len(values)
    out.append("\n")
    out.extend(f"Vetor valores[{i}]={value}\n" for i, value in enumerate(values))
    out.append(f"\n=== A soma dos valores eh = {sum(values)} ===\n")
    out.append(f"=== A media eh = {thousandths(mean)}\n")
    out.append(f"=== A variancia do vetor eh = {thousandths(variance)} ===\n")
    return "".join(out), "".join(err), 0


def random_token(rng):
    kind = rng.choice(
        [
            "decimal",
            "decimal",
            "decimal",
            "octal",
            "hex",
            "extreme",
            "big",
            "junk",
            "glued",
            "huge",
            "mark",
        ]
    )
    sign = rng.choice(["", "", "-", "+"])
    if kind == "decimal":
        return f"{sign}{rng.randint(0, 2**rng.randint(1, 31))}".encode()
    if kind == "octal":
        return f"{sign}0{rng.randint(0, 2**rng.randint(1, 31)):o}".encode()
    if kind == "hex":
        digits = f"{rng.randint(0, 2**rng.randint(1, 31)):x}"
        digits = "".join(rng.choice([c.lower(), c.upper()]) for c in digits)
        return f"{sign}0{rng.choice('xX')}{digits}".encode()
    if kind == "extreme":
        return str(rng.choice([SMALLEST, LARGEST, SMALLEST - 1, LARGEST + 1, 0])).encode()
    if kind == "big":
        return f"{sign}{rng.randint(2**31, 10**rng.randint(10, 45))}".encode()
    if kind == "junk":
        alphabet = b"abcxXgz.,;:!?\"\\'\x00\x01\x1a\x1b\x7f\x80\xc3\xa9\xff+-"
        return bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 6)))
    if kind == "glued":
        return rng.choice([b"12abc", b"0xg", b"08", b"0x", b"-0x1fZ", b"7-", b"+-1", b"0X"])
    if kind == "mark":  # away from the start, it is junk, as is what it is glued to
        mark = rng.choice([BYTE_ORDER_MARK, BYTE_ORDER_MARK, *UTF16_MARKS])
        return mark + rng.choice([b"", b"", b"1", b"0x1f", b"z"])
    filler = rng.choice([b"9", b"0", b"k", b"\x00", b"\xff"])
    return filler * rng.randint(30, 5000)


def random_input(rng):
    lines = []
    for _ in range(rng.randint(1, 8)):
        tokens = [random_token(rng) for _ in range(rng.randint(0, 5))]
        separator = lambda: bytes(rng.choice(b"  \t\v\f") for _ in range(rng.randint(1, 3)))
        line = b""
        for token in tokens:
            line += token + separator() if rng.random() < 0.8 else token + b" "
        lines.append(line + rng.choice([b"\n", b"\n", b"\r\n"]))
    data = b"".join(lines)
    start = rng.random()
    if start < 0.2:
        # A mark as a Windows editor saves a file, or only the head of one.
        data = BYTE_ORDER_MARK[: rng.choice([3, 3, 2, 1])] + data
    elif start < 0.3:
        # A text saved in UTF-16, with its mark or with only its first byte,
        # or a mark's two bytes the wrong way round for either order.
        encoding = rng.choice(["utf-16-le", "utf-16-be"])
        text = ("\ufeff" + data.decode("latin-1")).encode(encoding)
        data = rng.choice([text, text, text[1:], text[:1] + data, text[:1] * 2 + data])
    if rng.random() < 0.25:
        data = data[: rng.randint(0, len(data))]  # an early end of input
    return data


def run_one(options, data):
    result = subprocess.run(command(options), input=data, capture_output=True, timeout=120)
    return result.stdout, result.stderr, result.returncode


def main():
    parser = argument_parser(__doc__)
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--count", type=int, default=400)
    parser.add_argument("--force", action="store_true", help="run even for a Windows build")
    options = parser.parse_args()
    if options.windows and not options.force:
        # The table already runs every kind of input under Wine; 400 more
        # launches at once add little but exposure to Wine's rare failures
        # to start a process, seen as a run with no output at all.
        print("skipped: the randomised test runs the Linux build (--force runs it anyway)")
        sys.exit(SKIPPED)

    rng = random.Random(options.seed)
    inputs = [random_input(rng) for _ in range(options.count)]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = pool.map(lambda data: run_one(options, data), inputs)
        for number, (data, actual) in enumerate(zip(inputs, results)):
            out, err, status = model(data)
            expected = line_ends(out, options), line_ends(err, options), status
            if actual != expected:
                failed += 1
                print(f"FAIL input {number} (seed {options.seed}): {data[:300]!r}")
                for label, want, got in zip(("stdout", "stderr", "status"), expected, actual):
                    if want != got:
                        print(f"  {label}: expected {want!r}\n  {' ' * len(label)}  got {got!r}")
    statuses = [model(data)[2] for data in inputs]
    print(f"{statuses.count(0)} complete runs, {statuses.count(1)} ended early")
    print(f"{options.count - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
