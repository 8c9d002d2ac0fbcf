# SPDX-License-Identifier: MIT
# Cross-builds for 32-bit ARM Linux with hardware floating point (Debian's
# armhf: ARMv7, the 32-bit system of a Raspberry Pi 2 or newer) with
# Debian's cross compiler, and runs the programs under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(vetores_triplet arm-linux-gnueabihf)
set(vetores_loader ld-linux-armhf.so.3)
set(vetores_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
