# Installs the build into a fresh prefix and checks what the user gets: the programs on the
# PATH and nothing else there, the demo-recording generator under libexec/ (still runnable), the
# manual pages, the bash completion, and (when built) the PNG painter, found by the installed
# tool when a PNG plot is asked for, and (when built) the Python package, which the installed
# interpreter imports from the prefix and tarvoss-dask finds beside itself.
# Usage: cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder to install into> [-DPNG_PAINTER=1]
#        [-DPYTHON=<interpreter> -DPYTHON_DIR=<package folder under the prefix>]
#        -P InstallLayout.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RunpathRules.cmake)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

set(problems "")
file(GLOB onPath RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
foreach(name IN LISTS onPath)
    if(NOT name MATCHES "^(tarvoss|tarvoss-cli|tarvoss-dask)$")
        list(APPEND problems "bin/${name} is installed on the PATH")
    endif()
endforeach()
foreach(file bin/tarvoss-cli libexec/tarvoss/make-demo-recording share/man/man1/tarvoss-cli.1
             share/bash-completion/completions/tarvoss-cli)
    if(NOT EXISTS "${PREFIX}/${file}")
        list(APPEND problems "${file} is not installed")
    endif()
endforeach()

# The installed programs look for libraries only in absolute folders and beside themselves.
runpath_problems("${PREFIX}" runpathProblems)
list(APPEND problems ${runpathProblems})

# The installed programs find the installed library.
execute_process(COMMAND "${PREFIX}/bin/tarvoss-cli" --version RESULT_VARIABLE result
                OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    list(APPEND problems "the installed tarvoss-cli does not run: ${errors}")
endif()
execute_process(COMMAND "${PREFIX}/libexec/tarvoss/make-demo-recording" "${PREFIX}/demo.wav"
                        --seconds 1
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/demo.wav")
    list(APPEND problems "the installed make-demo-recording does not run: ${errors}")
endif()

if(PNG_PAINTER)
    file(GLOB_RECURSE painters "${PREFIX}/*/tarvoss-plot-png.so")
    if(NOT painters)
        list(APPEND problems "the PNG painter tarvoss-plot-png.so is not installed")
    endif()
    # The installed tool draws the run at its size: the PNG header's width and height, 1600 x 600.
    execute_process(COMMAND "${PREFIX}/bin/tarvoss-cli" level "${PREFIX}/demo.wav"
                            "${PREFIX}/levelled.wav" --plot "${PREFIX}/run.png"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    set(size "")
    if(EXISTS "${PREFIX}/run.png")
        file(READ "${PREFIX}/run.png" size OFFSET 16 LIMIT 8 HEX)
    endif()
    if(NOT result EQUAL 0 OR NOT size STREQUAL "0000064000000258")
        list(APPEND problems "the installed tarvoss-cli draws no 1600 x 600 PNG: ${errors}")
    endif()
endif()

if(PYTHON)
    # Imported from the prefix alone, with the build tree's package out of the way.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${PREFIX}/${PYTHON_DIR}"
                            "${PYTHON}" -c "import tarvoss; print(tarvoss.__file__)"
                    WORKING_DIRECTORY "${PREFIX}" RESULT_VARIABLE result
                    OUTPUT_VARIABLE where ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR NOT where MATCHES "^${PREFIX}/")
        list(APPEND problems "the installed package tarvoss is not imported: ${where}${errors}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH
                            "${PREFIX}/bin/tarvoss-dask" level --help
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        list(APPEND problems "the installed tarvoss-dask does not run: ${errors}")
    endif()
endif()

file(REMOVE_RECURSE "${PREFIX}")
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "install layout:\n  ${text}")
endif()
