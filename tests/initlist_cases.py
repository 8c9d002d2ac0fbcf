"""Cases for initlist: the listing never depends on arguments or input, and a
lost write is reported instead of passing for success."""

from driver import CLOSED, FULL, Case, main

LISTING = """\
vetor valorZero[0] = 0
vetor valorZero[1] = 0
vetor valorZero[2] = 0
vetor valorZero[3] = 0

vetor valor[0] = 10
vetor valor[1] = 20
vetor valor[2] = 30
vetor valor[3] = 40
vetor valor[4] = 50

vetor semInicializador[0] = 33
vetor semInicializador[1] = 44
vetor semInicializador[2] = 55
"""

WRITE_ERROR = "initlist: erro ao escrever na saida padrao\n"

CASES = [
    Case("plain", stdout=LISTING),
    # Arguments are ignored, even ones that look like options.
    Case("arguments", args=("-h", "--help", "x y", ""), stdout=LISTING),
    # Input is never read, so neither junk nor a missing stdin changes anything.
    Case("junk-input", stdin=b"1 2 3\n\x00\xff\x1b[2J abc\n", stdout=LISTING),
    Case("stdin-closed", stdin=CLOSED, stdout=LISTING),
    # A failed write must not end in status 0.
    Case("stdout-full", sink=FULL, stderr=WRITE_ERROR, status=1),
    Case("stdout-closed", sink=CLOSED, stderr=WRITE_ERROR, status=1),
]

if __name__ == "__main__":
    main(CASES, __doc__)
