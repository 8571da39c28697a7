# Fails unless the shared library's dynamic symbol table defines exactly the Logger exports.
# Usage: cmake -DNM=<nm> -DLIBRARY=<libLogger.so> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)
set(expected
    _ZN8DebugLog3outEPKciiiiS1_z
    global_TheOneFastDebugLog
    makeCleanDebugLog
    makeDebugLog)
# Symbols the linker itself may define in a shared object.
set(linkerDefined _init _fini _edata _end __bss_start)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(found "")
set(unexpected "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
        set(name "${CMAKE_MATCH_1}")
        # A versioned name shows as name@VERSION or name@@VERSION.
        string(REGEX REPLACE "@.*$" "" name "${name}")
        if(name IN_LIST expected)
            list(APPEND found "${name}")
        elseif(NOT name IN_LIST linkerDefined)
            list(APPEND unexpected "${name}")
        endif()
    endif()
endforeach()

if(unexpected)
    message(FATAL_ERROR "libLogger.so exports more than its interface: ${unexpected}")
endif()
foreach(name IN LISTS expected)
    if(NOT name IN_LIST found)
        message(FATAL_ERROR "libLogger.so does not export ${name}")
    endif()
endforeach()
message(STATUS "libLogger.so exports exactly: ${expected}")
