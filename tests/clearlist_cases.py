# SPDX-License-Identifier: MIT
"""Cases for clearlist: the listing never depends on arguments or input, and a
lost write is reported instead of passing for success."""

from driver import listing_cases, main

LISTING = """\
valor do vetor[0] = 0
valor do vetor[1] = 0
valor do vetor[2] = 0
valor do vetor[3] = 0
"""

CASES = listing_cases("clearlist", LISTING)

if __name__ == "__main__":
    main(CASES, __doc__)
