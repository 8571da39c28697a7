# Small helpers that give every target of ours the same language level, warnings and sanitizers.

# tarvoss_target_defaults(<target>): C++20 and -Wall -Wextra -Werror on our own code.
function(tarvoss_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    if(NOT "${TARVOSS_SANITIZE}" STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Once the sanitizers instrument the code, g++ 12 reports maybe-uninitialized values
        # inside libstdc++ (<regex>, std::function) that are not there.
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # g++ collects its garbage only once its heap has grown well past 512 MiB: a tenth less
        # compile time for a quarter more memory (under a gigabyte for our largest files).
        target_compile_options(${target} PRIVATE --param=ggc-min-expand=400
                                                 --param=ggc-min-heapsize=524288)
    endif()
endfunction()

# tarvoss_apply_sanitizers(<kind>): kind "address" (AddressSanitizer with
# UndefinedBehaviorSanitizer), "thread" (ThreadSanitizer) or "fuzzer" (clang only: the fuzzer's
# coverage instrumentation with AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets
# add libFuzzer itself) for everything built after it.
# Line tables only (-g1): enough for the sanitizers' reports, and quicker to build than -g.
# The dynamic-type check (vptr) is left out: libLogger.so exports only its four names, so the
# programs cannot see the log object's type information that the check needs.
macro(tarvoss_apply_sanitizers kind)
    if("${kind}" STREQUAL "address")
        add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr
                            -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1)
        add_link_options(-fsanitize=address,undefined)
    elseif("${kind}" STREQUAL "fuzzer")
        add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                            -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1)
        add_link_options(-fsanitize=address,undefined)
    elseif("${kind}" STREQUAL "thread")
        add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
        add_link_options(-fsanitize=thread)
    elseif(NOT "${kind}" STREQUAL "")
        message(FATAL_ERROR "TARVOSS_SANITIZE must be empty, address or thread, not '${kind}'")
    endif()
endmacro()

# tarvoss_add_gtest(<name> SOURCES ... LIBS ... [PROPERTIES ...]): a GoogleTest executable whose
# cases CTest lists one by one. A target whose PROPERTIES give LABELS parallel (work on several
# threads at once) joins the target parallel-tests, which a ThreadSanitizer build builds alone.
function(tarvoss_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tarvoss_target_defaults(${name})
    # The test code itself is not optimised: it drives the optimised libraries, and compiles in
    # half the time (a third under the sanitizers), which keeps CI short.
    target_compile_options(${name} PRIVATE -O0)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    tarvoss_test_precompiled_headers(${name} ${ARG_LIBS})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
    list(FIND ARG_PROPERTIES LABELS labelsAt)
    if(labelsAt GREATER_EQUAL 0)
        math(EXPR labelsAt "${labelsAt} + 1")
        list(LENGTH ARG_PROPERTIES propertyCount)
        if(labelsAt LESS propertyCount)
            list(GET ARG_PROPERTIES ${labelsAt} labels)
            if("parallel" IN_LIST labels)
                set_property(GLOBAL APPEND PROPERTY TARVOSS_PARALLEL_TEST_TARGETS ${name})
            endif()
        endif()
    endif()
endfunction()

# The headers that nearly every test includes, parsed once per build instead of once per test
# file (about a second each at -O0, most of a small test's compile time). Off with
# -DTARVOSS_PRECOMPILED_HEADERS=OFF, for instance to see that each file includes what it uses.
option(TARVOSS_PRECOMPILED_HEADERS "Precompile the headers that the tests share" ON)
set(TARVOSS_TEST_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstring> <filesystem>
    <fstream> <functional> <memory> <mutex> <optional> <span> <sstream> <string> <string_view>
    <thread> <vector>)

# The Qt headers that the dialogs and their tests share.
set(TARVOSS_QT_WIDGETS_HEADERS
    <QApplication> <QDialog> <QDir> <QFile> <QLabel> <QLineEdit> <QPushButton> <QString>
    <QWidget>)

# tarvoss_test_precompiled_headers(<test target> <its libraries>...): the test uses the
# precompiled test headers. They are made once, in the target tarvoss-test-headers, compiled
# exactly as a test is (language level, warnings, -O0, the sanitizers, GoogleTest's definitions),
# and every test reuses them. A test that links Qt is compiled position independent, as Qt
# requires, which a header precompiled without it does not match: such a test, when it has
# several files, precompiles the same headers and Qt's for itself. Only with g++, which falls
# back to the headers themselves should a test's options ever differ from those they were made
# with.
function(tarvoss_test_precompiled_headers name)
    if(NOT TARVOSS_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    set(qt ${ARGN})
    list(FILTER qt INCLUDE REGEX "^Qt6::")
    if(qt)
        get_target_property(sources ${name} SOURCES)
        list(LENGTH sources sourceCount)
        if(sourceCount GREATER 2)
            set(headers ${TARVOSS_TEST_HEADERS})
            if("Qt6::Widgets" IN_LIST qt OR "TarvossDesktop" IN_LIST ARGN)
                list(APPEND headers ${TARVOSS_QT_WIDGETS_HEADERS})
            endif()
            if("Qt6::Test" IN_LIST qt)
                list(APPEND headers <QTest>)
            endif()
            target_precompile_headers(${name} PRIVATE ${headers})
        endif()
        return()
    endif()
    if(NOT TARGET tarvoss-test-headers)
        set(source ${PROJECT_BINARY_DIR}/tarvoss-test-headers.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
        add_executable(tarvoss-test-headers EXCLUDE_FROM_ALL ${source})
        tarvoss_target_defaults(tarvoss-test-headers)
        target_compile_options(tarvoss-test-headers PRIVATE -O0)
        target_link_libraries(tarvoss-test-headers PRIVATE GTest::gtest GTest::gmock)
        target_precompile_headers(tarvoss-test-headers PRIVATE ${TARVOSS_TEST_HEADERS})
    endif()
    target_precompile_headers(${name} REUSE_FROM tarvoss-test-headers)
endfunction()

# tarvoss_qt_precompiled_headers(<target>): a library of dialogs precompiles the Qt headers
# they share (g++ only, as above).
function(tarvoss_qt_precompiled_headers name)
    if(TARVOSS_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_precompile_headers(${name} PRIVATE ${TARVOSS_QT_WIDGETS_HEADERS})
    endif()
endfunction()

# tarvoss_add_parallel_tests_target(): the target parallel-tests, which builds every test target
# labelled parallel. Called once, after every folder is added.
function(tarvoss_add_parallel_tests_target)
    get_property(targets GLOBAL PROPERTY TARVOSS_PARALLEL_TEST_TARGETS)
    add_custom_target(parallel-tests)
    if(targets)
        add_dependencies(parallel-tests ${targets})
    endif()
endfunction()

# tarvoss_origin_runpath(<program> <installed folder>): the program finds our shared libraries
# through one RUNPATH entry relative to itself ($ORIGIN/../lib), the same in the build tree and
# installed. The build tree holds the libraries in TARVOSS_LIBRARY_DIR, at the place the prefix
# holds them, so the program must be built at the depth below the build tree that it is
# installed at below the prefix. (A RUNPATH that the install rewrites ends in an empty entry,
# which the loader takes for the current folder.)
function(tarvoss_origin_runpath target destination)
    get_target_property(built ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT built)
        message(FATAL_ERROR "tarvoss_origin_runpath: ${target} has no RUNTIME_OUTPUT_DIRECTORY")
    endif()
    file(RELATIVE_PATH fromBuilt "${built}" "${TARVOSS_LIBRARY_DIR}")
    file(RELATIVE_PATH fromInstalled "/prefix/${destination}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
    if(NOT fromBuilt STREQUAL fromInstalled)
        message(FATAL_ERROR "tarvoss_origin_runpath: ${target} is built in ${built}, which reaches "
                            "the libraries as ${fromBuilt}, and installed in ${destination}, which "
                            "reaches them as ${fromInstalled}; build it at the installed depth")
    endif()
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                                               INSTALL_RPATH "$ORIGIN/${fromInstalled}")
endfunction()
