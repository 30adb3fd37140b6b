# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers that give every target of the tree the same flags, include rules, unity batches and test
# wiring.

set(DADAV_PCH_HEADERS
    <QtCore/QObject>
    <QtCore/QString>
    <QtCore/QByteArray>
    <QtCore/QList>
    <QtCore/QHash>
    <QtCore/QDebug>
    <memory>
    <optional>
    <string>
    <vector>
    <functional>
    <chrono>)

# Every source file that some target lists; the configure fails on a file of the tree that no target
# lists (see dadav_check_every_source_listed).
set_property(GLOBAL PROPERTY DADAV_LISTED_SOURCES "")

function(_dadav_apply_flags target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(DADAV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(DADAV_UNITY)
        # Inside a batch each source is an included file, for which GCC warns of every type that
        # uses its anonymous namespace; built on their own they are fine.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# The folder a header is included from: app/ for app code ("core/async/clock.h"), the top folder for
# engine, host, plugins, devstack and bench ("engine/method_channel.h").
function(_dadav_include_name file out)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
    if(rel MATCHES "^app/(.*)$")
        set(rel ${CMAKE_MATCH_1})
    endif()
    set(${out} ${rel} PARENT_SCOPE)
endfunction()

# Gives `target` an include folder of its own that holds links to exactly the headers it lists, so
# that a file can include only headers of the targets it links (PUBLIC) or of its own (PRIVATE).
function(_dadav_stage_headers target scope)
    set(dir ${CMAKE_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    foreach(src IN LISTS ARGN)
        get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        set_property(GLOBAL APPEND PROPERTY DADAV_LISTED_SOURCES ${abs})
        if(NOT src MATCHES "\\.h$")
            continue()
        endif()
        _dadav_include_name(${abs} name)
        get_filename_component(parent ${dir}/${name} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${abs} ${dir}/${name} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${dir})
endfunction()

# Compiles the target's .cpp files in batches of DADAV_UNITY_BATCH_SIZE, one generated file per
# batch. CMake's own unity files include their sources by absolute path, which gives every clone its
# own compile keys; these include them by a path relative to the build folder, so a second clone of
# the same commit is served from the cache. Files named in `excluded` compile on their own.
function(_dadav_unity target excluded)
    if(NOT DADAV_UNITY)
        return()
    endif()
    set(batchable "")
    foreach(src IN LISTS ARGN)
        if(src MATCHES "\\.cpp$" AND NOT src IN_LIST excluded)
            get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            list(APPEND batchable ${abs})
        endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
        return()
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
    set(batch 0)
    set(index 0)
    set(content "")
    foreach(abs IN LISTS batchable)
        file(RELATIVE_PATH rel ${dir} ${abs})
        string(APPEND content "#include \"${rel}\"\n")
        set_source_files_properties(${abs} PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR index "${index} + 1")
        math(EXPR left "${index} % ${DADAV_UNITY_BATCH_SIZE}")
        if(left EQUAL 0 OR index EQUAL count)
            set(file ${dir}/unity_${batch}.cpp)
            # Written only when it changes, so that a new configure rebuilds nothing.
            file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: one unity batch of ${target}.\n${content}")
            target_sources(${target} PRIVATE ${file})
            set(content "")
            math(EXPR batch "${batch} + 1")
        endif()
    endforeach()
endfunction()

# Runs moc only for targets whose sources declare meta-objects. The automatic moc step costs about
# a second and a compilation per target, and most targets of the tree have nothing for it. The
# check reads the sources at configure time (scripts/test configures on every run); after adding the
# first Q_OBJECT to a target by hand, configure again.
function(_dadav_automoc target)
    foreach(src IN LISTS ARGN)
        get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(EXISTS ${abs})
            file(STRINGS ${abs} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA" LIMIT_COUNT 1)
            if(hits)
                return()
            endif()
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# dadav_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_UNITY files...] [SHARED] [APP_MODULE])
# A static, position-independent module library unless SHARED is given. APP_MODULE links it into the
# deliverable data/app.so (app/main collects them), so no module needs to edit app/main. Its headers
# are visible to the targets that link it, and to no other.
function(dadav_library name)
    cmake_parse_arguments(ARG "NO_PCH;SHARED;APP_MODULE" "" "SOURCES;DEPS;PRIVATE_DEPS;NO_UNITY" ${ARGN})
    if(ARG_APP_MODULE)
        set_property(GLOBAL APPEND PROPERTY DADAV_APP_MODULES ${name})
    endif()
    if(ARG_SHARED)
        add_library(${name} SHARED ${ARG_SOURCES})
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    _dadav_apply_flags(${name})
    _dadav_stage_headers(${name} PUBLIC ${ARG_SOURCES})
    _dadav_automoc(${name} ${ARG_SOURCES})
    _dadav_unity(${name} "${ARG_NO_UNITY}" ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(NOT ARG_NO_PCH AND DADAV_USE_PCH)
        target_precompile_headers(${name} PRIVATE ${DADAV_PCH_HEADERS})
    endif()
endfunction()

# dadav_header_library(NAME SOURCES ... [DEPS ...]): headers only.
function(dadav_header_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} INTERFACE)
    _dadav_stage_headers(${name} INTERFACE ${ARG_SOURCES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
endfunction()

# dadav_executable(NAME SOURCES ... DEPS ...): a program of the tree (host, local backend, helpers).
function(dadav_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    _dadav_apply_flags(${name})
    _dadav_stage_headers(${name} PRIVATE ${ARG_SOURCES})
    _dadav_automoc(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# dadav_test(NAME SOURCES ... DEPS ... [WIDGETS] [LABELS ...] [ARGS ...] [NO_UNITY files...])
# One GoogleTest executable per library, registered with ctest as one test (run with ARGS). It links
# the Core test support and runs under a QCoreApplication; WIDGETS links the Widgets part instead
# and runs under a QApplication, for tests that build widgets, pixmaps or fonts.
function(dadav_test name)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS;LABELS;ARGS;NO_UNITY" ${ARGN})
    if(NOT BUILD_TESTING)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    _dadav_apply_flags(${name})
    _dadav_stage_headers(${name} PRIVATE ${ARG_SOURCES})
    _dadav_automoc(${name} ${ARG_SOURCES})
    _dadav_unity(${name} "${ARG_NO_UNITY}" ${ARG_SOURCES})
    if(ARG_WIDGETS)
        target_link_libraries(${name} PRIVATE ${ARG_DEPS} dadav_testing_widgets dadav_testing_widgets_main)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_DEPS} dadav_testing dadav_testing_main)
    endif()
    if(DADAV_USE_PCH)
        target_precompile_headers(${name} PRIVATE ${DADAV_PCH_HEADERS} <gtest/gtest.h>)
    endif()
    add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# dadav_add_subdirectories(DIR ... ): adds the listed folders in order. A listed folder without a
# CMakeLists.txt fails the configure instead of being skipped; a folder of code that is not listed
# is caught by dadav_check_every_source_listed.
function(dadav_add_subdirectories)
    foreach(dir IN LISTS ARGN)
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
            message(FATAL_ERROR "${where} has no CMakeLists.txt: every folder of the build has one")
        endif()
        add_subdirectory(${dir})
    endforeach()
endfunction()

# Fails the configure on a .cpp or .h file under the given folders that no target lists: a folder or
# a file left out of the build would otherwise be skipped silently.
function(dadav_check_every_source_listed)
    get_property(listed GLOBAL PROPERTY DADAV_LISTED_SOURCES)
    set(orphans "")
    foreach(top IN LISTS ARGN)
        file(GLOB_RECURSE files LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/${top}/*.cpp
             ${PROJECT_SOURCE_DIR}/${top}/*.h)
        foreach(file IN LISTS files)
            if(NOT file IN_LIST listed)
                file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
                list(APPEND orphans ${rel})
            endif()
        endforeach()
    endforeach()
    if(orphans)
        list(JOIN orphans "\n  " text)
        message(FATAL_ERROR "These files belong to no target; list them in their folder's CMakeLists.txt "
                            "(a folder of code needs a CMakeLists.txt of its own):\n  ${text}")
    endif()
endfunction()
