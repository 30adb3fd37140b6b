# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers that give every target of the tree the same flags, precompiled header and test wiring.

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

function(_dadav_apply_flags target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(DADAV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # App code includes from app/ ("core/async/clock.h"); engine, host and devstack from the top.
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR})
endfunction()

# dadav_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [SHARED] [APP_MODULE])
# A static, position-independent module library unless SHARED is given. APP_MODULE links it into the
# deliverable data/app.so (app/main collects them), so no module needs to edit app/main.
function(dadav_library name)
    cmake_parse_arguments(ARG "NO_PCH;SHARED;APP_MODULE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    if(ARG_APP_MODULE)
        set_property(GLOBAL APPEND PROPERTY DADAV_APP_MODULES ${name})
    endif()
    if(ARG_SHARED)
        add_library(${name} SHARED ${ARG_SOURCES})
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    _dadav_apply_flags(${name})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(NOT ARG_NO_PCH AND DADAV_USE_PCH)
        target_precompile_headers(${name} PRIVATE ${DADAV_PCH_HEADERS})
    endif()
endfunction()

# dadav_test(NAME SOURCES ... DEPS ... [WIDGETS] [LABELS ...] [ARGS ...])
# One GoogleTest executable per library, registered with ctest as one test (run with ARGS). It links
# the Core test support and runs under a QCoreApplication; WIDGETS links the Widgets part instead
# and runs under a QApplication, for tests that build widgets, pixmaps or fonts.
function(dadav_test name)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS;LABELS;ARGS" ${ARGN})
    if(NOT BUILD_TESTING)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    _dadav_apply_flags(${name})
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
