# The rule for the library search paths written into our programs and libraries: every entry of
# an ELF file's RPATH or RUNPATH is an absolute folder or starts at $ORIGIN. An empty entry (the
# one a trailing ':' makes) or a relative one is looked up from the current folder, so that a
# library planted there (a libsndfile.so.1 among downloads) would be loaded.

# runpath_problems(<folder> <exclude> <variable>): one line per ELF file below folder (not below
# exclude) that breaks the rule, in variable; empty when none does. Needs readelf.
function(runpath_problems folder exclude variable)
    find_program(READELF readelf REQUIRED)
    file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${folder}/*")
    set(problems "")
    set(checked 0)
    foreach(file IN LISTS candidates)
        if(IS_SYMLINK "${file}" OR file MATCHES "\\.(o|a|cpp|h|txt|cmake|json)$")
            continue()
        endif()
        if(NOT exclude STREQUAL "" AND file MATCHES "^${exclude}/")
            continue()
        endif()
        file(READ "${file}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")
            continue()
        endif()
        execute_process(COMMAND "${READELF}" -d "${file}" OUTPUT_VARIABLE dynamic
                        ERROR_QUIET RESULT_VARIABLE result)
        math(EXPR checked "${checked} + 1")
        string(REGEX MATCHALL "Library (runpath|rpath): \\[[^]\n]*\\]" paths "${dynamic}")
        foreach(line IN LISTS paths)
            string(REGEX REPLACE "^Library (runpath|rpath): \\[(.*)\\]$" "\\2" value "${line}")
            # Entries one by one, empty ones included (CMake's lists drop nothing here).
            string(REPLACE ":" ";" entries "${value}")
            string(LENGTH "${value}" length)
            if(length EQUAL 0 OR value MATCHES "^:" OR value MATCHES ":$" OR value MATCHES "::")
                list(APPEND problems "${file}: '${value}' has an empty entry (the current folder)")
                continue()
            endif()
            foreach(entry IN LISTS entries)
                if(NOT entry MATCHES "^(/|\\$ORIGIN|\\$\\{ORIGIN\\})")
                    list(APPEND problems "${file}: '${value}' has the relative entry '${entry}'")
                endif()
            endforeach()
        endforeach()
    endforeach()
    if(checked EQUAL 0)
        list(APPEND problems "no ELF file below ${folder}")
    endif()
    set(${variable} "${problems}" PARENT_SCOPE)
endfunction()
