# Every .cpp below a library's folder belongs to it; a new file needs no CMake edit.
function(voze_glob_sources out dir)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${dir}/*.cpp" "${dir}/*.h")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Tests and benchmarks are linked without debug information: the desk library's is about 300 MB
# and every one of a hundred executables carried a copy, which filled the build machine's disk.
# mold's --strip-debug drops their symbol tables too, so a backtrace of one names no function;
# turn the option on to debug one.
# Their objects are compiled without it too: it was a quarter of their compile time, thrown away
# at the link.
option(VOZE_TEST_DEBUG_INFO "keep debug information in test and benchmark executables" OFF)
function(voze_lean_executable target)
    if(NOT VOZE_TEST_DEBUG_INFO)
        target_compile_options(${target} PRIVATE -g0)
        target_link_options(${target} PRIVATE LINKER:--strip-debug)
    endif()
endfunction()

# A test folder's sources compile a few at a time as one unit: they share the heavy headers
# (the desk's session, Qt Quick, GoogleTest), which then are parsed and instantiated once per
# batch instead of once per file. Files of a folder therefore keep their file-local names apart.
option(VOZE_UNITY_TESTS "compile each test folder's sources in batches" ON)
set(VOZE_UNITY_BATCH 8 CACHE STRING "test sources per unity batch")
function(voze_unity_tests target)
    if(VOZE_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VOZE_UNITY_BATCH})
    endif()
endfunction()

# The sources of a test folder that read its data folder, directly or through a header of the
# folder. Only they get its absolute path on their command line, so every other test object is
# the same in any checkout and the shared compiler cache serves it.
function(voze_test_data_users out srcs)
    set(headers "")
    foreach(src ${srcs})
        if(src MATCHES "\\.h$")
            file(STRINGS "${src}" hit REGEX "VOZE_TEST_DATA_DIR" LIMIT_COUNT 1)
            if(hit)
                get_filename_component(header "${src}" NAME)
                string(REPLACE "." "\\." header "${header}")
                list(APPEND headers "${header}")
            endif()
        endif()
    endforeach()
    set(pattern "VOZE_TEST_DATA_DIR")
    foreach(header ${headers})
        string(APPEND pattern "|#include \"${header}\"")
    endforeach()
    set(users "")
    foreach(src ${srcs})
        if(src MATCHES "\\.cpp$")
            file(STRINGS "${src}" hit REGEX "${pattern}" LIMIT_COUNT 1)
            if(hit)
                list(APPEND users "${src}")
            endif()
        endif()
    endforeach()
    set(${out} "${users}" PARENT_SCOPE)
endfunction()

# One test executable per theme folder (Tests/<Target>Tests/<Theme>/), linked to the
# libraries given. An optional LABELS file in the folder names the CTest labels
# (unit, integration, ui); without it the label is unit.
function(voze_add_test_dirs group)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB themes LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${group}/*")
    foreach(theme_dir ${themes})
        if(NOT IS_DIRECTORY "${theme_dir}")
            continue()
        endif()
        get_filename_component(theme "${theme_dir}" NAME)
        file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${theme_dir}/*.cpp" "${theme_dir}/*.h" "${theme_dir}/*.qrc")
        if(NOT srcs)
            continue()
        endif()
        set(name "${group}_${theme}")
        add_executable(${name} ${srcs})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} VozeTestSupport)
        voze_lean_executable(${name})
        voze_unity_tests(${name})
        voze_test_data_users(users "${srcs}")
        if(users)
            set_source_files_properties(${users} PROPERTIES
                COMPILE_DEFINITIONS "VOZE_TEST_DATA_DIR=\"${theme_dir}\"")
        endif()
        set(labels unit)
        if(EXISTS "${theme_dir}/LABELS")
            file(STRINGS "${theme_dir}/LABELS" labels)
        endif()
        # Every test runs in a process space of its own, so that nothing it starts and lets go
        # (an adb server, a keyring or speech daemon) outlives it. An optional WRAPPER file names
        # a script below Tests/ that runs the executable in there (for instance inside a private
        # D-Bus session).
        set(own_space "${CMAKE_SOURCE_DIR}/Tests/Support/in-own-space.sh")
        if(EXISTS "${theme_dir}/WRAPPER")
            file(STRINGS "${theme_dir}/WRAPPER" wrapper LIMIT_COUNT 1)
            add_test(NAME ${name} COMMAND "${own_space}" "${CMAKE_SOURCE_DIR}/Tests/${wrapper}" $<TARGET_FILE:${name}>)
        else()
            add_test(NAME ${name} COMMAND "${own_space}" $<TARGET_FILE:${name}>)
        endif()
        set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
    endforeach()
endfunction()

# A static library of every source below dir; until it holds code it is an interface
# library, so that dependants link it the same way before and after.
function(voze_add_library name dir)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    voze_glob_sources(srcs "${dir}")
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    if(srcs)
        voze_glob_sources(all "${dir}")
        add_library(${name} STATIC ${all})
        target_include_directories(${name} PUBLIC "${dir}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${dir}")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()
