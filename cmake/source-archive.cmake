# SPDX-License-Identifier: MIT
# Packs the files that git tracks at HEAD into OUTPUT, a .tar.xz with every
# name under PREFIX/. In a tree that is not a git clone, such as an unpacked
# source archive, falls back to CPack's source package of the folder.
#     cmake -DGIT=git -DSOURCE=dir -DPREFIX=vetores-1.0.0 -DOUTPUT=x.tar.xz
#           -DCPACK=cpack -DSOURCE_CONFIG=CPackSourceConfig.cmake -P source-archive.cmake
set(top)
if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel OUTPUT_VARIABLE top
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
endif()
if(NOT top STREQUAL SOURCE)
    message(STATUS "source-archive: ${SOURCE} is not a git clone; packing the folder with CPack")
    execute_process(COMMAND ${CPACK} --config ${SOURCE_CONFIG} COMMAND_ERROR_IS_FATAL ANY)
    return()
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain --untracked-files=no OUTPUT_VARIABLE changes
                COMMAND_ERROR_IS_FATAL ANY)
if(changes)
    message(WARNING "source-archive: changes not yet committed are left out; the archive holds HEAD")
endif()
# One thread, so that xz's output does not depend on the machine; and modes
# 0644 and 0755, not git's default of group-writable files.
execute_process(COMMAND ${GIT} -C ${SOURCE} -c tar.umask=022 -c "tar.tar.xz.command=xz -T1 -9 -c" archive --format=tar.xz
                        --prefix=${PREFIX}/ --output=${OUTPUT} HEAD COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "source-archive: ${OUTPUT}")
