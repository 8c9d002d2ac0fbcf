# SPDX-License-Identifier: MIT
# Packages. On Linux: a Debian package of the programs, their gzipped manual
# pages, the copyright file and the changelog. On Windows: a zip with the
# programs, a LEIAME.txt, the licence and the manual pages as plain text, all
# under one folder. On both: the source archive, vetores-VERSION.tar.xz,
# made by the target source-archive.

set(VETORES_MAINTAINER "Equipe vetores <vetores@example.org>"
    CACHE STRING "Maintainer of the Debian package, as: Name <e-mail>")

set(vetores_programs initlist clearlist quadstat)
set(vetores_generated ${CMAKE_BINARY_DIR}/packaging)

# CPack strips the installed programs, but GNU strip keeps .comment, the
# compilers' version strings, which Debian's tools flag as unneeded. The same
# strip runs for cmake --install --strip, so both give the same files.
set(CPACK_STRIP_FILES TRUE)
if(NOT WIN32)
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "o objcopy é necessário para tirar a seção .comment dos programas")
    endif()
    foreach(program IN LISTS vetores_programs)
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(
                    COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()")
    endforeach()
endif()

# Writes a generated file only when its content changes, so that a
# reconfigure does not make everything built from it out of date.
function(vetores_write output content)
    file(WRITE ${output}.tmp "${content}")
    file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
    file(REMOVE ${output}.tmp)
endfunction()

# Text files that a Windows user opens in Notepad: CRLF line ends, and
# UTF-8 with a byte-order mark, which every Notepad reads as UTF-8 (without
# it, the older ones take the accents for the ANSI code page's letters).
string(ASCII 239 187 191 vetores_byte_order_mark)
function(vetores_write_crlf output content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    vetores_write(${output} "${vetores_byte_order_mark}${content}")
endfunction()

if(WIN32)
    # The programs sit at the top of the zip's folder, beside LEIAME.txt,
    # where a double-click finds them.
    set(CPACK_GENERATOR ZIP)
    # Kept in a name of its own too: include(CPack) leaves the source
    # package's name in CPACK_PACKAGE_FILE_NAME.
    set(vetores_zip_name vetores-${PROJECT_VERSION}-win64)
    set(CPACK_PACKAGE_FILE_NAME ${vetores_zip_name})
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
                                                                   ${PROJECT_SOURCE_DIR}/packaging/LEIAME.txt)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    vetores_write_crlf(${vetores_generated}/LICENSE.txt "${licence}")
    file(READ ${PROJECT_SOURCE_DIR}/packaging/LEIAME.txt readme)
    # The template's first line is its licence tag, not text for the user.
    string(REGEX REPLACE "^SPDX-License-Identifier: MIT\n" "" readme "${readme}")
    string(CONFIGURE "${readme}" readme @ONLY)
    vetores_write_crlf(${vetores_generated}/LEIAME.txt "${readme}")
    install(FILES ${vetores_generated}/LEIAME.txt ${vetores_generated}/LICENSE.txt DESTINATION .)

    # The manual pages, rendered to plain text at build time, accents and
    # all. The pages are UTF-8: mandoc reads that by itself, and groff needs
    # -k (its preconv) to.
    find_program(VETORES_MANDOC mandoc)
    find_program(VETORES_GROFF groff)
    if(VETORES_MANDOC)
        set(renderer ${VETORES_MANDOC} -Tutf8)
    elseif(VETORES_GROFF)
        set(renderer ${VETORES_GROFF} -k -mandoc -Tutf8 -P-c)
    else()
        message(FATAL_ERROR "o mandoc ou o groff é necessário para converter as páginas de manual do zip em texto")
    endif()
    set(pages)
    foreach(program IN LISTS vetores_programs)
        set(page ${PROJECT_SOURCE_DIR}/${program}/${program}.1)
        set(text ${vetores_generated}/${program}.txt)
        add_custom_command(
            OUTPUT ${text}
            COMMAND ${CMAKE_COMMAND} "-DRENDERER=${renderer}" -DPAGE=${page} -DOUTPUT=${text} -P
                    ${PROJECT_SOURCE_DIR}/cmake/render-manpage.cmake
            DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/render-manpage.cmake
            COMMENT "Rendering ${program}.1 as text"
            VERBATIM)
        list(APPEND pages ${text})
    endforeach()
    add_custom_target(manpages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION .)
else()
    # Debian's policy: manual pages and the changelog gzipped with -9, and
    # with -n, so that no name or time stamp makes two builds differ.
    find_program(VETORES_GZIP gzip REQUIRED)
    set(compressed)
    set(documents)
    foreach(program IN LISTS vetores_programs)
        list(APPEND documents ${program}/${program}.1)
    endforeach()
    # The changelog comes last: it goes to the doc folder, not with the pages.
    foreach(source IN LISTS documents ITEMS CHANGELOG)
        get_filename_component(name ${source} NAME)
        string(TOLOWER ${name} name)
        set(plain ${vetores_generated}/${name})
        add_custom_command(
            OUTPUT ${plain}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${plain}
            COMMAND ${VETORES_GZIP} -9nf ${plain}
            DEPENDS ${PROJECT_SOURCE_DIR}/${source}
            COMMENT "Compressing ${source}"
            VERBATIM)
        list(APPEND compressed ${plain}.gz)
    endforeach()
    add_custom_target(compressed-docs ALL DEPENDS ${compressed})
    list(POP_BACK compressed changelog)
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

    # The copyright file in Debian's machine-readable format, holding the
    # text of LICENSE; a description line may not be empty, so an empty
    # line of the licence becomes " .".
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
    set(holder "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^MIT License\n+Copyright [^\n]*\n+" "" licence "${licence}")
    string(REGEX REPLACE "\n+$" "" licence "${licence}")
    string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
    string(REGEX REPLACE "\n" "\n " licence "${licence}")
    vetores_write(${vetores_generated}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vetores
Upstream-Contact: ${VETORES_MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${licence}
")
    install(FILES ${vetores_generated}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VETORES_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # A cross build is packaged for its target, not for this machine: the
    # Architecture field is the target's, and dpkg-shlibdeps, told that
    # architecture by DEB_HOST_ARCH, finds the libraries that the programs
    # load in its multiarch folders (/lib/aarch64-linux-gnu and so on) and
    # the versions from their packages' symbols files, as on a machine of
    # that architecture. The cross toolchain's own copies under /usr/TRIPLET
    # belong to *-cross packages, which no such machine has; the target's
    # come from libc6:ARCH and the like (scripts/install-deps test --extras).
    if(CMAKE_CROSSCOMPILING)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE target_triplet
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        find_program(VETORES_DPKG_ARCHITECTURE dpkg-architecture)
        if(NOT VETORES_DPKG_ARCHITECTURE)
            message(FATAL_ERROR "o dpkg-architecture (pacote dpkg-dev) é necessário para saber a "
                                "arquitetura Debian de ${target_triplet}")
        endif()
        execute_process(COMMAND ${VETORES_DPKG_ARCHITECTURE} -t${target_triplet} -qDEB_HOST_ARCH
                        OUTPUT_VARIABLE vetores_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${VETORES_DPKG_ARCHITECTURE} -t${target_triplet} -qDEB_HOST_MULTIARCH
                        OUTPUT_VARIABLE target_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT vetores_deb_arch OR NOT target_multiarch)
            message(FATAL_ERROR "o dpkg-architecture não conhece a arquitetura de ${target_triplet}")
        endif()
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${vetores_deb_arch})
        if(NOT EXISTS /lib/${target_multiarch}/libc.so.6)
            message(WARNING "Falta a libc6:${vetores_deb_arch}: sem ela o pacote não pode ser gerado. "
                            "Instale-a com scripts/install-deps test --extras.")
        endif()
    endif()
    # The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the
    # extended description that follows it.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Três pequenos programas de console, escritos em C++, que mostram vetores
de inteiros de tamanho fixo. O quadstat pede quatro inteiros, em decimal,
octal ou hexadecimal, repete cada um, lista o vetor e mostra a soma, a média
e a variância, calculadas de forma exata. O initlist lista três vetores
preenchidos por listas de inicialização. O clearlist zera um vetor de quatro
elementos, um elemento de cada vez, e mostra cada elemento.")
endif()

# Without SOURCE_DATE_EPOCH, CPack stamps the packages' files with the time
# of the build. Take instead, as dpkg-buildpackage does, the date of the
# newest entry of the changelog, so that two builds of one version give the
# same package unless the caller says otherwise.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG)
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG changelog_text)
string(REGEX MATCH "\n -- [^\n]*>  ([^\n]+)" trailer "${changelog_text}")
set(changelog_epoch)
if(trailer)
    execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s OUTPUT_VARIABLE changelog_epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE date_status)
    if(NOT date_status EQUAL 0 OR NOT changelog_epoch MATCHES "^[0-9]+$")
        set(changelog_epoch)
    endif()
endif()
set(cpack_project_code)
if(changelog_epoch)
    string(APPEND cpack_project_code
           "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n    set(ENV{SOURCE_DATE_EPOCH} ${changelog_epoch})\nendif()\n")
else()
    message(STATUS "Nenhuma data lida do CHANGELOG: os pacotes levam a hora em que são feitos")
endif()
if(vetores_deb_arch)
    string(APPEND cpack_project_code "set(ENV{DEB_HOST_ARCH} ${vetores_deb_arch})\n")
endif()
if(cpack_project_code)
    vetores_write(${vetores_generated}/cpack-project.cmake "${cpack_project_code}")
    set(CPACK_PROJECT_CONFIG_FILE ${vetores_generated}/cpack-project.cmake)
endif()

set(CPACK_PACKAGE_NAME vetores)
set(CPACK_PACKAGE_VENDOR "os autores do vetores")
set(CPACK_PACKAGE_CONTACT "${VETORES_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")

# CPack's own source package, kept sane for a tree without git: one
# .tar.xz, without the build folder or git's data. The target
# source-archive below uses it only outside a git clone.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME vetores-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "^${PROJECT_SOURCE_DIR}/build/" "/\\\\.git$" "/\\\\.git/" "/__pycache__/")
include(CPack)

# The source archive: exactly the files that git tracks at HEAD, under
# vetores-VERSION/, with git's sorted names and the commit's time stamps, so
# that one commit always gives the same archive.
find_package(Git QUIET)
add_custom_target(
    source-archive
    COMMAND ${CMAKE_COMMAND} "-DGIT=${GIT_EXECUTABLE}" -DSOURCE=${PROJECT_SOURCE_DIR}
            -DPREFIX=vetores-${PROJECT_VERSION} -DOUTPUT=${CMAKE_BINARY_DIR}/vetores-${PROJECT_VERSION}.tar.xz
            -DCPACK=${CMAKE_CPACK_COMMAND} -DSOURCE_CONFIG=${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake -P
            ${PROJECT_SOURCE_DIR}/cmake/source-archive.cmake
    COMMENT "Packing vetores-${PROJECT_VERSION}.tar.xz from git's HEAD"
    VERBATIM)
