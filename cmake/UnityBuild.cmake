# engine_unity_build(<target> <files per unit>)
#
# Compiles the target's .cpp files as a few large units, each holding up to
# <files per unit> files of one folder. CMake's own unity build names the
# files by absolute path inside its generated units, which makes every unit
# differ from one clone to the next and defeats the compiler cache; these
# units include the files by their path from the source root (an include
# folder of every target), so the same commit gives the same units anywhere.
# The files of one unit share one translation unit: their file-local names
# (anonymous namespaces, statics) must differ.
function(engine_unity_build target files_per_unit)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_folder ${target} SOURCE_DIR)
    set(units "")
    set(folders "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            list(APPEND units ${source})
            continue()
        endif()
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${target_folder})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        get_filename_component(folder ${relative} DIRECTORY)
        string(MAKE_C_IDENTIFIER "${folder}" key)
        if(NOT key IN_LIST folders)
            list(APPEND folders ${key})
            set(files_${key} "")
        endif()
        list(APPEND files_${key} ${relative})
    endforeach()
    foreach(key IN LISTS folders)
        set(index 0)
        set(count 0)
        set(content "")
        list(LENGTH files_${key} total)
        set(seen 0)
        foreach(relative IN LISTS files_${key})
            string(APPEND content "#include \"${relative}\"\n")
            math(EXPR count "${count} + 1")
            math(EXPR seen "${seen} + 1")
            if(count EQUAL files_per_unit OR seen EQUAL total)
                set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${key}_${index}.cpp)
                # Rewritten only when it changes, so that a reconfigure
                # rebuilds nothing.
                file(WRITE ${unit}.new "// One unit of ${target}'s unity build.\n${content}")
                configure_file(${unit}.new ${unit} COPYONLY)
                list(APPEND units ${unit})
                math(EXPR index "${index} + 1")
                set(count 0)
                set(content "")
            endif()
        endforeach()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${units})
endfunction()
