# SPDX-License-Identifier: MIT
# Cross-builds for 32-bit x86 Linux (Debian's i386) with Debian's cross
# compiler. An x86_64 kernel runs such programs itself: the tests start them
# through the cross toolchain's own loader and libraries, with no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(vetores_triplet i686-linux-gnu)
set(vetores_loader ld-linux.so.2)
set(vetores_qemu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
