# One static library per subsystem folder. Each library names the folders it
# builds on; the layering check allows a folder to include only itself and what
# it builds on, directly or through a lower layer.

set_property(GLOBAL PROPERTY VELMO_LAYERS "")

# velmo_add_library(<folder> SOURCES ... [DEPS <folders>...] [LIBS <targets>...])
function(velmo_add_library folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
    string(REPLACE "/" "_" name "${folder}")
    set(target "velmo_${name}")
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")

    set(allowed "${folder}")
    foreach(dep IN LISTS ARG_DEPS)
        string(REPLACE "/" "_" dep_name "${dep}")
        if(NOT TARGET "velmo_${dep_name}")
            message(FATAL_ERROR "${folder} builds on ${dep}, which is not defined before it")
        endif()
        target_link_libraries(${target} PUBLIC "velmo_${dep_name}")
        get_property(dep_allowed GLOBAL PROPERTY "VELMO_ALLOWED_${dep_name}")
        list(APPEND allowed ${dep_allowed})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    set_property(GLOBAL PROPERTY "VELMO_ALLOWED_${name}" "${allowed}")
    string(REPLACE ";" "," allowed_text "${allowed}")
    set_property(GLOBAL APPEND PROPERTY VELMO_LAYERS "${folder}=${allowed_text}")

    if(ARG_LIBS)
        target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    endif()
endfunction()

# Writes "folder=allowed,allowed,..." lines for the layering check.
function(velmo_write_layering_table path)
    get_property(layers GLOBAL PROPERTY VELMO_LAYERS)
    list(JOIN layers "\n" content)
    file(WRITE "${path}" "${content}\n")
endfunction()
