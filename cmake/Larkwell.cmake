# Targets are built from the files beside their CMakeLists: every *.cpp under src/ is a source,
# except *_test.cpp (the library's test program), *_bench.cpp (benchmarks) and *_fuzz.cpp (fuzz
# targets). Adding a file needs no edit here.

# The project's own C++ only: third-party headers come in as system includes and stay quiet.
set(LARKWELL_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wsuggest-override -Wnull-dereference
  -Wimplicit-fallthrough)
# The project's own builds fail on a warning, so that none creeps in (LARKWELL_WERROR).
if(LARKWELL_WERROR)
  list(APPEND LARKWELL_WARNINGS -Werror)
endif()

# Options of the test and benchmark programs alone. scripts/test.sh's optimised check compiles them
# in bigger batches and without debug information, which changes no warning, while the program's
# own objects keep the shipped build's flags and come from its compiler cache.
set(LARKWELL_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of the tests and benchmarks")
set(LARKWELL_TEST_BATCH_SIZE 0 CACHE STRING "Unity batch size of the tests and benchmarks (0: the build's)")
function(larkwell_test_options name)
  target_compile_options(${name} PRIVATE ${LARKWELL_TEST_COMPILE_OPTIONS})
  if(LARKWELL_TEST_BATCH_SIZE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${LARKWELL_TEST_BATCH_SIZE})
  endif()
endfunction()

function(larkwell_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER all EXCLUDE REGEX "(_test|_bench|_fuzz)\\.(cpp|c)$")
  list(FILTER all EXCLUDE REGEX "/(test_support|testing)/")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(larkwell_test_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all INCLUDE REGEX "(_test\\.cpp|/test_support/.*\\.cpp)$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# larkwell_library(NAME DIR [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(larkwell_library name dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  larkwell_sources(srcs ${dir})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${dir})
  target_compile_options(${name} PRIVATE ${LARKWELL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# larkwell_add_gtests(TARGET [SHARDS N]): the GoogleTest program's tests as CTest tests. Each test
# in a process of its own, or, with SHARDS, the program's tests dealt out to N processes (CTest
# tests TARGET/1 ... TARGET/N, each printing the names of its tests): a sanitizer program takes
# about a second to start and end, much longer than most of the data core's tests run.
function(larkwell_add_gtests name)
  cmake_parse_arguments(ARG "" "SHARDS" "" ${ARGN})
  set(env "LARKWELL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR shown "${index} + 1")
      add_test(NAME ${name}/${shown} COMMAND ${name})
      set_tests_properties(${name}/${shown} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    # Listing the tests of a sanitizer build took longer than CMake's default 5 s on a machine
    # loaded with other builds, and CTest then ran none of that program's tests.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# larkwell_test(NAME DIR [DEPS ...] [FILTER INCLUDE|EXCLUDE REGEX regex] [SHARDS N]): one test
# program of every *_test.cpp under DIR (those that FILTER keeps).
function(larkwell_test name dir)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS;FILTER" ${ARGN})
  if(NOT LARKWELL_TESTS)
    return()
  endif()
  larkwell_test_sources(srcs ${dir})
  if(ARG_FILTER)
    list(FILTER srcs ${ARG_FILTER})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${LARKWELL_WARNINGS})
  larkwell_test_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_SHARDS)
    larkwell_add_gtests(${name} SHARDS ${ARG_SHARDS})
  else()
    larkwell_add_gtests(${name})
  endif()
endfunction()

# larkwell_benchmarks(DIR DEPS ...): one program per *_bench.cpp under DIR, when
# LARKWELL_BENCHMARKS is on; built with the project, never run as tests.
function(larkwell_benchmarks dir)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  if(NOT LARKWELL_BENCHMARKS)
    return()
  endif()
  file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
  foreach(bench ${benches})
    get_filename_component(name ${bench} NAME_WE)
    add_executable(${name} ${bench})
    target_compile_options(${name} PRIVATE ${LARKWELL_WARNINGS})
    larkwell_test_options(${name})
    target_link_libraries(${name} PRIVATE ${B_DEPS})
  endforeach()
endfunction()
