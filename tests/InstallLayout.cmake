# Installs the build into a fresh prefix and checks what the user gets: the programs on the
# PATH and nothing else there, the demo-recording generator under libexec/ (still runnable), the
# manual pages and the bash completion.
# Usage: cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder to install into> -P InstallLayout.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

set(problems "")
file(GLOB onPath RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
foreach(name IN LISTS onPath)
    if(NOT name MATCHES "^(tarvoss|tarvoss-cli)$")
        list(APPEND problems "bin/${name} is installed on the PATH")
    endif()
endforeach()
foreach(file bin/tarvoss-cli libexec/tarvoss/make-demo-recording share/man/man1/tarvoss-cli.1
             share/bash-completion/completions/tarvoss-cli)
    if(NOT EXISTS "${PREFIX}/${file}")
        list(APPEND problems "${file} is not installed")
    endif()
endforeach()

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

file(REMOVE_RECURSE "${PREFIX}")
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "install layout:\n  ${text}")
endif()
