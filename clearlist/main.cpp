// SPDX-License-Identifier: MIT
// clearlist: zeroes a four-element array one element at a time, printing
// each element right after it is set.

#include <climits>
#include <cstdio>
#include <iterator>

static_assert(INT_MAX == 2147483647, "the array holds 32-bit integers");

int main()
{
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
