// SPDX-License-Identifier: MIT
// initlist: lists three arrays whose contents come from initialiser lists.

#include <climits>
#include <cstdio>
#include <iterator>

static_assert(INT_MAX == 2147483647, "the arrays hold 32-bit integers");

int main()
{
    int i = 0;
    int valorZero[4] = {0, 0, 0, 0};
    int valor[5] = {10, 20, 30, 40, 50};
    int semInicializador[3] = {33, 44, 55};

    for (i = 0; i < std::ssize(valorZero); i++)
        std::printf("vetor valorZero[%i] = %i\n", i, valorZero[i]);
    std::putchar('\n');
    for (i = 0; i < std::ssize(valor); i++)
        std::printf("vetor valor[%i] = %i\n", i, valor[i]);
    std::putchar('\n');
    for (i = 0; i < std::ssize(semInicializador); i++)
        std::printf("vetor semInicializador[%i] = %i\n", i, semInicializador[i]);

    // A lost write must not pass for success: the final flush is the last
    // chance to learn that stdout refused the listing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("initlist: erro ao escrever na saida padrao\n", stderr);
        return 1;
    }
    return 0;
}
