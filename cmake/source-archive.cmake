# SPDX-License-Identifier: MIT
# Packs the files that git tracks at HEAD into OUTPUT, a .tar.xz with every
# name under PREFIX/. In a tree that is not a git clone, such as an unpacked
# source archive, falls back to CPack's source package of the folder.
#     cmake -DGIT=git -DSOURCE=dir -DPREFIX=vetores-1.0.0 -DOUTPUT=x.tar.xz
#           -DCPACK=cpack -DSOURCE_CONFIG=CPackSourceConfig.cmake -P source-archive.cmake
# Only a tree with no .git at all is packed as a folder: a git that fails
# on a clone, say for its ownership, must not quietly pack untracked files.
if(NOT EXISTS ${SOURCE}/.git)
    message(STATUS "source-archive: ${SOURCE} não é um clone do git; a pasta vai pelo CPack")
    execute_process(COMMAND ${CPACK} --config ${SOURCE_CONFIG} COMMAND_ERROR_IS_FATAL ANY)
    return()
endif()
if(NOT GIT)
    message(FATAL_ERROR "source-archive: ${SOURCE} é um clone do git, e o git não foi encontrado")
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain --untracked-files=no OUTPUT_VARIABLE changes
                COMMAND_ERROR_IS_FATAL ANY)
if(changes)
    message(WARNING "source-archive: as mudanças ainda não incluídas num commit ficam de fora; o arquivo traz o HEAD")
endif()
# One thread, so that xz's output does not depend on the machine; and modes
# 0644 and 0755, not git's default of group-writable files.
execute_process(COMMAND ${GIT} -C ${SOURCE} -c tar.umask=022 -c "tar.tar.xz.command=xz -T1 -9 -c" archive --format=tar.xz
                        --prefix=${PREFIX}/ --output=${OUTPUT} HEAD COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "source-archive: ${OUTPUT}")
