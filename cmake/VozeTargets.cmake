# Every .cpp below a library's folder belongs to it; a new file needs no CMake edit.
function(voze_glob_sources out dir)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
        "${dir}/*.cpp" "${dir}/*.h")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Tests and benchmarks are linked without debug information: the desk library's is about 300 MB
# and every one of a hundred executables carried a copy, which filled the build machine's disk.
# Their symbol tables stay, so backtraces still name functions; turn the option on to debug one.
option(VOZE_TEST_DEBUG_INFO "keep debug information in test and benchmark executables" OFF)
function(voze_lean_executable target)
    if(NOT VOZE_TEST_DEBUG_INFO)
        target_link_options(${target} PRIVATE LINKER:--strip-debug)
    endif()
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
        target_compile_definitions(${name} PRIVATE VOZE_TEST_DATA_DIR="${theme_dir}")
        set(labels unit)
        if(EXISTS "${theme_dir}/LABELS")
            file(STRINGS "${theme_dir}/LABELS" labels)
        endif()
        # An optional WRAPPER file names a script below Tests/ that runs the executable
        # (for instance inside a private D-Bus session).
        if(EXISTS "${theme_dir}/WRAPPER")
            file(STRINGS "${theme_dir}/WRAPPER" wrapper LIMIT_COUNT 1)
            add_test(NAME ${name} COMMAND "${CMAKE_SOURCE_DIR}/Tests/${wrapper}" $<TARGET_FILE:${name}>)
        else()
            add_test(NAME ${name} COMMAND ${name})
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
