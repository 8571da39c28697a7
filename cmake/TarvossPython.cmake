# Whether the Python module is built (TARVOSS_PYTHON: ON, OFF or AUTO), decided before the
# libraries are made: the module links them, so they are then compiled as position-independent
# code. Sets TARVOSS_PYTHON_BUILD.
#
# The interpreter is /usr/bin/python3 unless Python_EXECUTABLE says otherwise: FindPython would
# take the first python3 on the PATH, which need not be the system's interpreter that numpy and
# Dask are installed for.
set(TARVOSS_PYTHON "AUTO" CACHE STRING
    "Build the Python module tarvoss: ON, OFF or AUTO (when pybind11 and Python's development files are found)")
set(TARVOSS_PYTHON_BUILD OFF)
if(NOT "${TARVOSS_PYTHON}" MATCHES "^(ON|OFF|AUTO)$")
    message(FATAL_ERROR "TARVOSS_PYTHON must be ON, OFF or AUTO, not '${TARVOSS_PYTHON}'")
endif()
if(TARVOSS_PYTHON STREQUAL "AUTO" AND (TARVOSS_BUILD_FUZZ OR NOT "${TARVOSS_SANITIZE}" STREQUAL ""))
    # An instrumented module cannot be loaded into an interpreter that is not.
    message(STATUS "Python module: not built in an instrumented build (TARVOSS_PYTHON=AUTO)")
elseif(NOT TARVOSS_PYTHON STREQUAL "OFF")
    if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
        set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python module is built for")
    endif()
    set(PYBIND11_FINDPYTHON ON)
    if(TARVOSS_PYTHON STREQUAL "ON")
        find_package(Python 3.8 REQUIRED COMPONENTS Interpreter Development.Module)
        find_package(pybind11 2.6 CONFIG REQUIRED)
        set(TARVOSS_PYTHON_BUILD ON)
    else()
        find_package(Python 3.8 QUIET COMPONENTS Interpreter Development.Module)
        find_package(pybind11 2.6 CONFIG QUIET)
        if(Python_FOUND AND pybind11_FOUND)
            set(TARVOSS_PYTHON_BUILD ON)
        else()
            message(STATUS "Python module: not built (install pybind11-dev and python3-dev, "
                           "or give -DTARVOSS_PYTHON=OFF)")
        endif()
    endif()
endif()
if(TARVOSS_PYTHON_BUILD)
    message(STATUS "Python module: built for ${Python_EXECUTABLE} (Python ${Python_VERSION})")
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
