# SPDX-License-Identifier: MIT
# What the Linux cross toolchains share: Debian's cross compiler for the
# GNU triplet vetores_triplet, its libraries under /usr/TRIPLET, and a
# launcher that runs the target's programs on this machine for the tests.
# A toolchain file sets CMAKE_SYSTEM_PROCESSOR, vetores_triplet and
# vetores_loader (the dynamic loader's file name) before it includes this
# one, and vetores_qemu where the programs run under qemu-user; without it
# the kernel runs them itself, through the target's own loader.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_CXX_COMPILER ${vetores_triplet}-g++)

set(vetores_sysroot /usr/${vetores_triplet})
set(CMAKE_FIND_ROOT_PATH ${vetores_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The launcher that the tests put before each program, unless the caller
# gives one in CMAKE_CROSSCOMPILING_EMULATOR; where none can run here,
# VETORES_LAUNCHER_MISSING says why, and the program tests are skipped.
set(vetores_loader_path ${vetores_sysroot}/lib/${vetores_loader})
set(vetores_launcher)
set(VETORES_LAUNCHER_MISSING)
if(DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    # The caller's own launcher, as given.
elseif(vetores_qemu)
    find_program(VETORES_QEMU ${vetores_qemu} NO_CMAKE_FIND_ROOT_PATH)
    if(VETORES_QEMU)
        set(vetores_launcher ${VETORES_QEMU} -L ${vetores_sysroot})
    else()
        set(VETORES_LAUNCHER_MISSING
            "there is no ${vetores_qemu} to run ${CMAKE_SYSTEM_PROCESSOR} programs (apt-get install qemu-user)")
    endif()
else()
    set(vetores_launcher ${vetores_loader_path} --library-path ${vetores_sysroot}/lib)
endif()
# A kernel without 32-bit support, or a qemu that cannot start, gives
# "Exec format error" or worse: try the loader once, as the tests would.
if(vetores_launcher)
    if(vetores_qemu)
        set(probe ${vetores_launcher} ${vetores_loader_path} --version)
    else()
        set(probe ${vetores_loader_path} --version)
    endif()
    execute_process(COMMAND ${probe} RESULT_VARIABLE probe_status OUTPUT_QUIET ERROR_QUIET)
    if(probe_status STREQUAL "0")
        set(CMAKE_CROSSCOMPILING_EMULATOR ${vetores_launcher})
    else()
        list(JOIN probe " " probe_text)
        set(VETORES_LAUNCHER_MISSING
            "this machine cannot run ${CMAKE_SYSTEM_PROCESSOR} programs: '${probe_text}' failed (${probe_status})")
    endif()
endif()
