# tarvoss-cli, run in a folder that holds a planted libsndfile.so.1, reads a FLAC file (which
# it does through libsndfile) with the system's library, never with the planted one.
# Usage: cmake -DCLI=<tarvoss-cli> -DDEMO=<make-demo-recording> -DPLANTED=<planted library>
#        -DWORK=<empty folder> -P PlantedLibrary.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/downloads")
execute_process(COMMAND "${DEMO}" demo.wav --seconds 1 WORKING_DIRECTORY "${WORK}" OUTPUT_QUIET
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "make-demo-recording failed: ${errors}")
endif()
execute_process(COMMAND "${CLI}" level demo.wav demo.flac WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "writing the FLAC file failed: ${errors}")
endif()

file(COPY_FILE "${PLANTED}" "${WORK}/downloads/libsndfile.so.1")
execute_process(COMMAND "${CLI}" level ../demo.flac levelled.wav
                WORKING_DIRECTORY "${WORK}/downloads"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
set(problems "")
if(EXISTS "${WORK}/downloads/planted-library-ran")
    list(APPEND problems "the libsndfile.so.1 of the current folder was loaded")
endif()
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK}/downloads/levelled.wav")
    list(APPEND problems "the FLAC file was not levelled (status ${result}): ${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "planted library:\n  ${text}")
endif()
