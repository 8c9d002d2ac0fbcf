# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit ARM Linux (Debian's arm64: a Raspberry Pi 3, 4 or
# 5 running a 64-bit system) with Debian's cross compiler, and runs the
# programs under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(vetores_triplet aarch64-linux-gnu)
set(vetores_loader ld-linux-aarch64.so.1)
set(vetores_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
