# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers that give every target of the tree the same flags, include rules, unity batches and test
# wiring.

# Precompiled headers (DADAV_USE_PCH): the headers most of the tree includes, compiled once per kind
# of target and shared by every target of that kind, since a header made per target costs about what
# it saves in a target of one or two batches. A precompiled header is used only with the flags it was
# made with, so the kinds follow the definitions that differ: QtWidgets or not (the Qt levels: a core
# library must not see widgets) and GoogleTest for the tests. No header here tests a module macro
# (QT_NETWORK_LIB, ...), which differ from target to target: Qt Test's headers do, and stay out.
set(DADAV_PCH_CORE_HEADERS
    <QtCore/QObject>
    <QtCore/QString>
    <QtCore/QStringList>
    <QtCore/QByteArray>
    <QtCore/QList>
    <QtCore/QHash>
    <QtCore/QSet>
    <QtCore/QPointer>
    <QtCore/QUrl>
    <QtCore/QDateTime>
    <QtCore/QDebug>
    <QtCore/QLoggingCategory>
    <QtCore/QRegularExpression>
    <QtCore/QTimer>
    <QtCore/QFile>
    <QCoroTask>
    <nlohmann/json.hpp>
    <algorithm>
    <array>
    <chrono>
    <functional>
    <map>
    <memory>
    <optional>
    <stdexcept>
    <string>
    <utility>
    <vector>)
set(DADAV_PCH_WIDGETS_HEADERS
    <QtGui/QImage>
    <QtGui/QKeyEvent>
    <QtGui/QPainter>
    <QtWidgets/QApplication>
    <QtWidgets/QCheckBox>
    <QtWidgets/QComboBox>
    <QtWidgets/QHBoxLayout>
    <QtWidgets/QLabel>
    <QtWidgets/QLineEdit>
    <QtWidgets/QProgressBar>
    <QtWidgets/QPushButton>
    <QtWidgets/QScrollArea>
    <QtWidgets/QScrollBar>
    <QtWidgets/QStackedWidget>
    <QtWidgets/QToolButton>
    <QtWidgets/QVBoxLayout>
    <QtWidgets/QWidget>)
set(DADAV_PCH_TEST_HEADERS <gtest/gtest.h>)

# Makes the shared precompiled headers: dadav_pch_core and dadav_pch_widgets for libraries,
# dadav_pch_test and dadav_pch_widgets_test for the tests. Each is an object library of one empty
# source, built only when a target uses its header.
function(_dadav_add_pch_targets)
    set(empty ${CMAKE_BINARY_DIR}/pch/empty.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "// Generated: the source of a precompiled header's target.\n")
    set(core_deps Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
    set(kinds core widgets)
    if(BUILD_TESTING)
        list(APPEND kinds test widgets_test)
    endif()
    foreach(kind IN LISTS kinds)
        set(name dadav_pch_${kind})
        add_library(${name} OBJECT EXCLUDE_FROM_ALL ${empty})
        _dadav_apply_flags(${name})
        set(headers ${DADAV_PCH_CORE_HEADERS})
        set(deps ${core_deps})
        if(kind MATCHES "widgets")
            list(APPEND headers ${DADAV_PCH_WIDGETS_HEADERS})
            list(APPEND deps Qt6::Widgets)
        endif()
        if(kind MATCHES "test")
            list(APPEND headers ${DADAV_PCH_TEST_HEADERS})
            list(APPEND deps GTest::gtest)
        endif()
        set_target_properties(${name} PROPERTIES AUTOMOC OFF)
        target_link_libraries(${name} PRIVATE ${deps})
        target_precompile_headers(${name} PRIVATE ${headers})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
            # What ccache hashes in place of the precompiled header (pch_external_checksum,
            # scripts/env.sh): the header names the folder it was made in, which would give every
            # clone keys of its own. Its headers' text is in each user's keys already, through the
            # dependency file; what else makes it is its header list and its flags.
            string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
            file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx.pch.sum CONTENT
                 "${headers}\n${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}\n$<TARGET_PROPERTY:${name},COMPILE_OPTIONS>\n$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>\n$<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>\n")
        endif()
    endforeach()
endfunction()

# Gives `target` the shared precompiled header of `kind` (core, widgets, test or widgets_test).
function(_dadav_use_pch target kind)
    if(DADAV_USE_PCH)
        target_precompile_headers(${target} REUSE_FROM dadav_pch_${kind})
    endif()
endfunction()

# The Qt levels of the libraries (app/features/README.md, "Qt modules"). A library under one of the
# core folders (outside ui/) is a core library: its code builds on QtCore alone, or on QtGui where it
# says `QT GUI` (decoding and drawing images, colours); it never includes a QtWidgets header nor links
# QtWidgets. Widgets live in ui/ folders, app/shared, app/shell and app/main.
set(DADAV_CORE_FOLDERS app/core app/data app/util app/features app/desktop app/routes app/session)
# The widgets libraries under a core folder: the theme styles the application and its widgets, and
# the route table joins the features' screen factories from their ui libraries.
set(DADAV_WIDGETS_IN_CORE_FOLDERS app/core/theme app/routes)

# A header that ends the compilation where a library of `level` (CORE, GUI, or TEST for the tests
# without widgets) includes a module beyond it. Every
# public QtWidgets header includes qtwidgetsglobal.h and every QtGui header qtguiglobal.h, by a <>
# include that finds these first: -I folders are searched before Qt's -isystem ones.
function(_dadav_qt_level_folder level out)
    set(dir ${CMAKE_BINARY_DIR}/qt_levels/${level})
    set(why "see the Qt levels in app/features/README.md")
    if(level STREQUAL "TEST")
        set(where "a test without WIDGETS (it runs under a QCoreApplication): give its dadav_test WIDGETS")
    else()
        set(where "a library of QT ${level}: widgets belong in ui/, app/shared, app/shell or app/main")
    endif()
    file(CONFIGURE OUTPUT ${dir}/QtWidgets/qtwidgetsglobal.h CONTENT
        "#error \"A QtWidgets header in ${where}; ${why}\"\n")
    if(level STREQUAL "CORE")
        file(CONFIGURE OUTPUT ${dir}/QtGui/qtguiglobal.h CONTENT
            "#error \"A QtGui header in a core library: declare it QT GUI in dadav_library if it works on images, or move the code to ui/; ${why}\"\n")
    endif()
    set(${out} ${dir} PARENT_SCOPE)
endfunction()

# Applies the Qt level of a library made in the current folder: `level` is what it declared (QT
# CORE, GUI or WIDGETS), empty for the folder's default (CORE in a core folder, unchecked elsewhere).
# The compilation fails on an include beyond the level, and the configure on a link to QtWidgets
# (dadav_check_forbidden_links).
# Whether the current folder holds core libraries (DADAV_CORE_FOLDERS, outside ui/); `folder_out` is
# the folder relative to the top.
function(_dadav_core_folder folder_out out)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(core_folder OFF)
    foreach(top IN LISTS DADAV_CORE_FOLDERS)
        if(folder STREQUAL top OR folder MATCHES "^${top}/")
            set(core_folder ON)
        endif()
    endforeach()
    if(folder MATCHES "(^|/)ui(/|$)")
        set(core_folder OFF)
    endif()
    set(${folder_out} ${folder} PARENT_SCOPE)
    set(${out} ${core_folder} PARENT_SCOPE)
endfunction()

function(_dadav_apply_qt_level target level)
    _dadav_core_folder(folder core_folder)
    if(NOT level)
        if(NOT core_folder)
            return()
        endif()
        set(level CORE)
    endif()
    if(level STREQUAL "WIDGETS")
        if(core_folder AND NOT folder IN_LIST DADAV_WIDGETS_IN_CORE_FOLDERS)
            message(FATAL_ERROR "${target} (${folder}) is a core library and cannot be QT WIDGETS: put "
                                "its widgets in the folder's ui/ library (app/features/README.md)")
        endif()
        return()
    endif()
    if(NOT level MATCHES "^(CORE|GUI)$")
        message(FATAL_ERROR "${target}: QT is CORE, GUI or WIDGETS, not ${level}")
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        _dadav_qt_level_folder(${level} dir)
        target_include_directories(${target} BEFORE PRIVATE ${dir})
    endif()
    dadav_forbid_links(${target} Qt6::Widgets)
endfunction()

# dadav_forbid_links(TARGET MODULE...): the configure fails when TARGET links one of the modules,
# directly or through any of its dependencies (checked by dadav_check_forbidden_links once every
# target exists).
function(dadav_forbid_links target)
    foreach(module IN LISTS ARGN)
        set_property(GLOBAL APPEND PROPERTY DADAV_FORBIDDEN_LINKS "${target}>${module}")
    endforeach()
endfunction()

# The chain of targets by which `target` links `module` ("a -> b -> Qt6::Widgets"), or "" when it
# does not. Memoised per target and module, so the whole tree is walked once per module.
function(_dadav_link_chain target module out)
    string(MAKE_C_IDENTIFIER "DADAV_CHAIN_${module}_${target}" key)
    get_property(known GLOBAL PROPERTY ${key} SET)
    if(known)
        get_property(chain GLOBAL PROPERTY ${key})
        set(${out} "${chain}" PARENT_SCOPE)
        return()
    endif()
    # Marked first, so that a cycle ends here.
    set_property(GLOBAL PROPERTY ${key} "")
    set(chain "")
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
        set(target ${aliased})
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND deps ${direct})
        endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
        list(APPEND deps ${interface})
    endif()
    foreach(dep IN LISTS deps)
        if(dep MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
            set(dep ${CMAKE_MATCH_1})
        endif()
        if(dep STREQUAL module)
            set(chain "${target} -> ${module}")
            break()
        endif()
        if(dep MATCHES "[$<>]" OR NOT TARGET ${dep})
            continue()
        endif()
        _dadav_link_chain(${dep} ${module} below)
        if(below)
            set(chain "${target} -> ${below}")
            break()
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY ${key} "${chain}")
    set(${out} "${chain}" PARENT_SCOPE)
endfunction()

# Fails the configure on every link that dadav_forbid_links (and the Qt levels) forbid, naming the
# chain of targets that brings it in. A chain through another library that breaks the same rule is
# left out: that library's own line names the cause.
function(dadav_check_forbidden_links)
    get_property(pairs GLOBAL PROPERTY DADAV_FORBIDDEN_LINKS)
    list(REMOVE_DUPLICATES pairs)
    set(broken "")
    set(chains "")
    foreach(pair IN LISTS pairs)
        string(REPLACE ">" ";" parts "${pair}")
        list(GET parts 0 target)
        list(GET parts 1 module)
        _dadav_link_chain(${target} ${module} chain)
        if(chain)
            list(APPEND broken "${pair}")
            list(APPEND chains "${chain}")
        endif()
    endforeach()
    set(text "")
    foreach(chain IN LISTS chains)
        string(REPLACE " -> " ";" steps "${chain}")
        list(POP_BACK steps module)
        list(POP_FRONT steps)
        set(through_other OFF)
        foreach(step IN LISTS steps)
            if("${step}>${module}" IN_LIST broken)
                set(through_other ON)
            endif()
        endforeach()
        if(NOT through_other)
            string(APPEND text "\n  ${chain}")
        endif()
    endforeach()
    if(text)
        message(FATAL_ERROR "These libraries link a Qt module beyond their level (the Qt levels in "
                            "app/features/README.md):${text}")
    endif()
endfunction()

# Every source file that some target lists; the configure fails on a file of the tree that no target
# lists (see dadav_check_every_source_listed).
set_property(GLOBAL PROPERTY DADAV_LISTED_SOURCES "")

function(_dadav_apply_flags target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC collects its garbage from a heap of about 100 MB on, again and again as a batch of
        # Qt, QCoro and GoogleTest code grows to 1 GB; collecting from 1 GB on saves about 7 % of a
        # batch's time for about 20 % more memory.
        target_compile_options(${target} PRIVATE --param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
    endif()
    if(DADAV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(DADAV_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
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
    # The moc output of the target's headers joins the last batch instead of compiling on its own
    # (a compilation of the Qt headers and the target's headers again, per target).
    get_target_property(automoc ${target} AUTOMOC)
    set(mocs "")
    if(automoc)
        set(mocs ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp)
        set_source_files_properties(${mocs} PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
    endif()
    set(batch 0)
    set(index 0)
    set(content "")
    set(batches "")
    foreach(abs IN LISTS batchable)
        file(RELATIVE_PATH rel ${dir} ${abs})
        string(APPEND content "#include \"${rel}\"\n")
        set_source_files_properties(${abs} PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR index "${index} + 1")
        math(EXPR left "${index} % ${DADAV_UNITY_BATCH_SIZE}")
        if(index EQUAL count AND mocs)
            file(RELATIVE_PATH rel ${dir} ${mocs})
            string(APPEND content "#include \"${rel}\"\n")
        endif()
        if(left EQUAL 0 OR index EQUAL count)
            set(file ${dir}/unity_${batch}.cpp)
            # Written only when it changes, so that a new configure rebuilds nothing.
            file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: one unity batch of ${target}.\n${content}")
            target_sources(${target} PRIVATE ${file})
            list(APPEND batches ${file})
            set(content "")
            math(EXPR batch "${batch} + 1")
        endif()
    endforeach()
    _dadav_unity_clash_check(${target} ${dir} "${batches}" ${batchable})
endfunction()

# Inside a batch, a name that two of its sources keep file-local (anonymous namespace, `static`)
# is a redefinition, or an overload that quietly changes which function a call reaches. The
# compiler reports it inside the generated batch; this check, run before the batch compiles and
# again whenever one of its sources changes, names both files (cmake/unity_clashes.py).
find_program(DADAV_PYTHON3 python3 HINTS /usr/bin)
function(_dadav_unity_clash_check target dir batches)
    if(NOT DADAV_PYTHON3)
        return()
    endif()
    set(stamp ${dir}/clashes.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${DADAV_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/unity_clashes.py ${target} ${stamp} ${batches}
        DEPENDS ${PROJECT_SOURCE_DIR}/cmake/unity_clashes.py ${batches} ${ARGN}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "Checking the unity batches of ${target} for a file-local name defined twice"
        VERBATIM)
    # A target of its own: a command inside ${target} would wait for every library it links, and
    # ${target}'s objects would wait for it, so nothing could compile beside its dependencies.
    add_custom_target(${target}_unity_check DEPENDS ${stamp})
    add_dependencies(${target} ${target}_unity_check)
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
#               [TESTING] [QT CORE|GUI|WIDGETS])
# A static, position-independent module library unless SHARED is given. APP_MODULE links it into the
# deliverable data/app.so (app/main collects them), so no module needs to edit app/main. Its headers
# are visible to the targets that link it, and to no other. TESTING marks test equipment: made only
# when tests or benchmarks are built, and built without tests only for a benchmark that links it.
# QT is the highest Qt module its code may use (see DADAV_CORE_FOLDERS): CORE by default in a core
# folder, GUI for the core libraries that work on images; elsewhere unchecked unless given.
function(dadav_library name)
    cmake_parse_arguments(ARG "NO_PCH;SHARED;APP_MODULE;TESTING" "QT" "SOURCES;DEPS;PRIVATE_DEPS;NO_UNITY" ${ARGN})
    if(ARG_TESTING AND NOT DADAV_TEST_EQUIPMENT)
        return()
    endif()
    if(ARG_APP_MODULE)
        set_property(GLOBAL APPEND PROPERTY DADAV_APP_MODULES ${name})
    endif()
    if(ARG_SHARED)
        add_library(${name} SHARED ${ARG_SOURCES})
        # Every symbol is resolved when the library links, as for a program: a widget used by a
        # library that does not link QtWidgets fails here, not when a program loads it. The
        # sanitizers' runtimes are bound by the program, so those builds leave it out.
        if(NOT DADAV_SANITIZE AND NOT DADAV_FUZZ)
            target_link_options(${name} PRIVATE LINKER:-z,defs)
        endif()
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    _dadav_apply_flags(${name})
    _dadav_stage_headers(${name} PUBLIC ${ARG_SOURCES})
    _dadav_automoc(${name} ${ARG_SOURCES})
    _dadav_unity(${name} "${ARG_NO_UNITY}" ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    _dadav_apply_qt_level(${name} "${ARG_QT}")
    if(NOT ARG_NO_PCH)
        # Widgets only for the libraries that may use them: the app's libraries outside the core
        # folders, and those that declare QT WIDGETS.
        _dadav_core_folder(folder core_folder)
        if(ARG_QT STREQUAL "WIDGETS" OR (NOT ARG_QT AND NOT core_folder AND folder MATCHES "^app/"))
            _dadav_use_pch(${name} widgets)
        else()
            _dadav_use_pch(${name} core)
        endif()
    endif()
    if(ARG_TESTING)
        _dadav_test_equipment(${name})
    endif()
endfunction()

# dadav_deferred_module(NAME SOURCES ... [DEPS ...] [QT CORE|GUI|WIDGETS]): a module of the app loaded on first use
# (core/platform/deferred_module.h): data/NAME.so beside the app library, built with it and
# installed with it. It exports only its entry points (DADAV_MODULE_ENTRY, in SOURCES); the code of
# the libraries it links stays inside it. QT as for dadav_library. It takes no shared precompiled
# header: clang refuses one made with another default visibility.
function(dadav_deferred_module name)
    cmake_parse_arguments(ARG "" "QT" "SOURCES;DEPS" ${ARGN})
    set(level "")
    if(ARG_QT)
        set(level QT ${ARG_QT})
    endif()
    dadav_library(${name} SHARED NO_PCH SOURCES ${ARG_SOURCES} PRIVATE_DEPS ${ARG_DEPS} ${level})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${DADAV_DATA_DIR}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE LINKER:--exclude-libs,ALL LINKER:--as-needed)
    set_property(GLOBAL APPEND PROPERTY DADAV_DEFERRED_MODULES ${name})
endfunction()

# dadav_header_library(NAME SOURCES ... [DEPS ...] [TESTING] [QT CORE|GUI|WIDGETS]): headers only;
# QT as for dadav_library (checked on its links: it has nothing to compile).
function(dadav_header_library name)
    cmake_parse_arguments(ARG "TESTING" "QT" "SOURCES;DEPS" ${ARGN})
    if(ARG_TESTING AND NOT DADAV_TEST_EQUIPMENT)
        return()
    endif()
    add_library(${name} INTERFACE)
    _dadav_stage_headers(${name} INTERFACE ${ARG_SOURCES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    _dadav_apply_qt_level(${name} "${ARG_QT}")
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
#                [RESOURCE_LOCK names...] [RUN_SERIAL]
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
# name never run at the same time (the demo members' sign-ins); a RUN_SERIAL test runs alone (one
# that changes what every member of the local backend holds).
function(dadav_test name)
    cmake_parse_arguments(ARG "WIDGETS;RUN_SERIAL" "RUNS;TIMEOUT;SKIP_RETURN_CODE"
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
            # Runs under a QCoreApplication: a widget would only fail at run time.
            _dadav_qt_level_folder(TEST no_widgets)
            target_include_directories(${name} BEFORE PRIVATE ${no_widgets})
        endif()
        if(ARG_DEFINITIONS)
            target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
        endif()
        if(ARG_WIDGETS)
            _dadav_use_pch(${name} widgets_test)
        else()
            _dadav_use_pch(${name} test)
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
    if(ARG_RUN_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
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
