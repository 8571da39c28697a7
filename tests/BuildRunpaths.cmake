# Every program and library the build makes searches for libraries only in absolute folders and
# folders relative to itself (see RunpathRules.cmake). The files are those the build lists (see
# cmake/TarvossBuiltFiles.cmake), not a search of the build tree: other tests write and remove
# files there while this one runs.
# Usage: cmake -DFILES=<the list of built files, one a line> -P BuildRunpaths.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RunpathRules.cmake)

file(STRINGS "${FILES}" built)
if(NOT built)
    message(FATAL_ERROR "no program or library is listed in ${FILES}")
endif()
runpath_problems_of("${built}" problems)
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "library search paths:\n  ${text}")
endif()
