# tarvoss_write_built_files(<file>): writes into file (at generate time) the path of every
# program, shared library and module that the default build makes, one a line. Call it once
# every folder has been added. A test that looks at what the build made reads this list instead
# of searching the build tree, where other tests write and remove files of their own while it
# runs.
function(tarvoss_write_built_files file)
    set(paths "")
    set(folders "${PROJECT_SOURCE_DIR}")
    while(folders)
        list(POP_FRONT folders folder)
        get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
            if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT excluded)
                string(APPEND paths "$<TARGET_FILE:${target}>\n")
            endif()
        endforeach()
        get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
    endwhile()
    file(GENERATE OUTPUT "${file}" CONTENT "${paths}")
endfunction()
