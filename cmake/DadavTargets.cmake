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

# Test equipment is made whenever tests or benchmarks are (DADAV_TEST_EQUIPMENT); without tests it
# stays out of `all`, so that a benchmark build compiles only the equipment its benchmarks link.
function(_dadav_test_equipment target)
    if(NOT BUILD_TESTING)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# dadav_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_UNITY files...] [SHARED] [APP_MODULE]
#               [TESTING])
# A static, position-independent module library unless SHARED is given. APP_MODULE links it into the
# deliverable data/app.so (app/main collects them), so no module needs to edit app/main. Its headers
# are visible to the targets that link it, and to no other. TESTING marks test equipment: made only
# when tests or benchmarks are built, and built without tests only for a benchmark that links it.
function(dadav_library name)
    cmake_parse_arguments(ARG "NO_PCH;SHARED;APP_MODULE;TESTING" "" "SOURCES;DEPS;PRIVATE_DEPS;NO_UNITY" ${ARGN})
    if(ARG_TESTING AND NOT DADAV_TEST_EQUIPMENT)
        return()
    endif()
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
    if(ARG_TESTING)
        _dadav_test_equipment(${name})
    endif()
endfunction()

# dadav_header_library(NAME SOURCES ... [DEPS ...] [TESTING]): headers only.
function(dadav_header_library name)
    cmake_parse_arguments(ARG "TESTING" "" "SOURCES;DEPS" ${ARGN})
    if(ARG_TESTING AND NOT DADAV_TEST_EQUIPMENT)
        return()
    endif()
    add_library(${name} INTERFACE)
    _dadav_stage_headers(${name} INTERFACE ${ARG_SOURCES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
endfunction()

# dadav_executable(NAME SOURCES ... DEPS ... [TESTING]): a program of the tree (host, local backend,
# helpers); TESTING as for dadav_library (the programs that tests run beside them).
function(dadav_executable name)
    cmake_parse_arguments(ARG "TESTING" "" "SOURCES;DEPS" ${ARGN})
    if(ARG_TESTING AND NOT DADAV_TEST_EQUIPMENT)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    _dadav_apply_flags(${name})
    _dadav_stage_headers(${name} PRIVATE ${ARG_SOURCES})
    _dadav_automoc(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    if(ARG_TESTING)
        _dadav_test_equipment(${name})
    endif()
endfunction()

# dadav_test(NAME SOURCES ... DEPS ... [WIDGETS] [DEFINITIONS ...] [NO_UNITY files...] <run>...)
# dadav_test(NAME RUNS EXECUTABLE <run>...)
# dadav_test(NAME COMMAND command... <run>...)
# where <run> is [ARGS ...] [LABELS ...] [ENVIRONMENT VAR=value ...] [TIMEOUT seconds]
#                [WRAPPER command...] [NEEDS targets...] [SKIP_RETURN_CODE code]
#                [RESOURCE_LOCK names...]
# Every test of the tree, and the only place that names a test target: none of it exists in a build
# without tests, so code elsewhere that names one breaks that build.
# The first form is one GoogleTest executable per library, registered with ctest as one test. It
# links GoogleTest, Qt Test and the Core test support and runs under a QCoreApplication; WIDGETS
# links the Widgets part instead and runs under a QApplication, for tests that build widgets, pixmaps
# or fonts.
# DEFINITIONS are the executable's private compile definitions. RUNS registers another run of a test
# executable made by the first form (other ARGS, ENVIRONMENT, ...), COMMAND a test that is a script.
# A test's environment is QT_QPA_PLATFORM=offscreen (left out when ENVIRONMENT names a platform, and
# for a COMMAND) followed by ENVIRONMENT; its TIMEOUT is 600 s unless given. WRAPPER goes in front of
# the executable (a private keyring, a virtual display); NEEDS are targets the test runs without
# linking them (the app library, helper programs), built before it; tests that share a RESOURCE_LOCK
# name never run at the same time (the demo members' sign-ins).
function(dadav_test name)
    cmake_parse_arguments(ARG "WIDGETS" "RUNS;TIMEOUT;SKIP_RETURN_CODE"
        "SOURCES;DEPS;DEFINITIONS;NO_UNITY;COMMAND;ARGS;LABELS;ENVIRONMENT;WRAPPER;NEEDS;RESOURCE_LOCK" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "dadav_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT BUILD_TESTING)
        return()
    endif()
    if((ARG_RUNS OR ARG_COMMAND) AND (ARG_SOURCES OR ARG_DEPS OR ARG_DEFINITIONS OR ARG_WIDGETS))
        message(FATAL_ERROR "dadav_test(${name}): RUNS and COMMAND make no executable to build")
    endif()
    if(ARG_RUNS)
        set(command ${ARG_WRAPPER} $<TARGET_FILE:${ARG_RUNS}> ${ARG_ARGS})
        if(ARG_NEEDS)
            add_dependencies(${ARG_RUNS} ${ARG_NEEDS})
        endif()
    elseif(ARG_COMMAND)
        if(ARG_NEEDS)
            message(FATAL_ERROR "dadav_test(${name}): a COMMAND test has no executable to build NEEDS before")
        endif()
        set(command ${ARG_WRAPPER} ${ARG_COMMAND} ${ARG_ARGS})
    else()
        add_executable(${name} ${ARG_SOURCES})
        _dadav_apply_flags(${name})
        _dadav_stage_headers(${name} PRIVATE ${ARG_SOURCES})
        _dadav_automoc(${name} ${ARG_SOURCES})
        _dadav_unity(${name} "${ARG_NO_UNITY}" ${ARG_SOURCES})
        # Every test is a GoogleTest program that may use Qt Test's spies and simulated input.
        if(ARG_WIDGETS)
            target_link_libraries(${name} PRIVATE ${ARG_DEPS} dadav_testing_widgets dadav_testing_widgets_main
                                  GTest::gtest Qt6::Test)
        else()
            target_link_libraries(${name} PRIVATE ${ARG_DEPS} dadav_testing dadav_testing_main GTest::gtest Qt6::Test)
        endif()
        if(ARG_DEFINITIONS)
            target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
        endif()
        if(DADAV_USE_PCH)
            target_precompile_headers(${name} PRIVATE ${DADAV_PCH_HEADERS} <gtest/gtest.h>)
        endif()
        if(ARG_NEEDS)
            add_dependencies(${name} ${ARG_NEEDS})
        endif()
        if(ARG_WRAPPER)
            set(command ${ARG_WRAPPER} $<TARGET_FILE:${name}> ${ARG_ARGS})
        else()
            set(command ${name} ${ARG_ARGS})
        endif()
    endif()
    add_test(NAME ${name} COMMAND ${command})

    set(environment ${ARG_ENVIRONMENT})
    if(NOT ARG_COMMAND AND NOT environment MATCHES "(^|;)QT_QPA_PLATFORM=")
        list(PREPEND environment "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(environment)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(DEFINED ARG_SKIP_RETURN_CODE)
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
    endif()
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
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
