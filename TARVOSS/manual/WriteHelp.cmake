# Writes a program's --help text to a file, failing when the program fails or prints nothing.
# Usage: cmake -DPROGRAM=<program> -DOUTPUT=<file> -P WriteHelp.cmake
cmake_minimum_required(VERSION 3.25)
# No display is needed: the desktop program answers --help before it opens a window.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${PROGRAM} --help failed (${result})")
endif()
