# SPDX-License-Identifier: MIT
"""Cases for initlist: the listing never depends on arguments or input, and a
lost write is reported instead of passing for success."""

from driver import listing_cases, main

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

CASES = listing_cases("initlist", LISTING)

if __name__ == "__main__":
    main(CASES, __doc__)
