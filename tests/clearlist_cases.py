"""Cases for clearlist: the listing never depends on arguments or input, and a
lost write is reported instead of passing for success."""

from driver import CLOSED, FULL, Case, main

LISTING = """\
valor do vetor[0] = 0
valor do vetor[1] = 0
valor do vetor[2] = 0
valor do vetor[3] = 0
"""

WRITE_ERROR = "clearlist: erro ao escrever na saida padrao\n"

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
