# Every program and library of the build tree searches for libraries only in absolute folders
# and folders relative to itself (see RunpathRules.cmake).
# Usage: cmake -DBUILD_DIR=<build> -DEXCLUDE=<a folder below it to pass over> -P BuildRunpaths.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RunpathRules.cmake)

runpath_problems("${BUILD_DIR}" "${EXCLUDE}" problems)
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "library search paths:\n  ${text}")
endif()
