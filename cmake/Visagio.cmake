# visagio_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS label] [TIMEOUT s]
#                   [PROCESSORS n])
# Builds a GoogleTest executable with the common Qt-offscreen main (a fresh data folder per test,
# long bounds for the device library and the emulator) and registers each of its tests with CTest,
# plus the whole executable run shuffled in one process (NAME.whole_shuffled, label "whole").
#
# Each test takes PROCESSORS of ctest's parallel slots: ctest -jN starts tests only while the
# slots of those running add up to N at most (one that asks for more than N runs alone), so that
# -j$(nproc) runs no more at once than the processors carry. A test process keeps at most about one
# processor busy (its threads mostly wait for each other and for the emulator), and takes 1. A
# ThreadSanitizer test (label "tsan") takes VISAGIO_TSAN_TEST_PROCESSORS: its threads need several
# times the processor time for the same work, and one squeezed between others is slow enough to
# miss what it waits for. A whole shuffled run is one such process for longer, and takes as many as
# each test of its executable. n sets the slots of an executable whose tests keep more processors
# busy (a program and its emulated cameras).
include(GoogleTest)
set(VISAGIO_TEST_SHUFFLE_SEED 1 CACHE STRING "Seed of the shuffled whole-executable test runs (0: random)")
set(VISAGIO_TSAN_TEST_PROCESSORS 2 CACHE STRING "Parallel slots of ctest each ThreadSanitizer test takes")
option(VISAGIO_TEST_PCH "Compile the tests with a shared precompiled header" ON)
find_package(GTest REQUIRED)

# Qt's test library without the folders it defines in each test's compilation
# (QT_TESTCASE_BUILDDIR and QT_TESTCASE_SOURCEDIR, for QFINDTESTDATA, which the tests do not use):
# absolute paths there would make every test compilation of a clone in another folder miss the
# compiler cache, and each test folder need a precompiled header of its own.
add_library(visagio_qttest INTERFACE)
get_target_property(_visagio_qttest_incs Qt6::Test INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(visagio_qttest SYSTEM INTERFACE ${_visagio_qttest_incs})
target_compile_definitions(visagio_qttest INTERFACE QT_TESTLIB_LIB)
target_link_libraries(visagio_qttest INTERFACE $<LINK_ONLY:Qt6::Test> Qt6::Core)

# The tests' precompiled header: GoogleTest, GoogleMock, the Qt modules every test links and the
# standard library, compiled once for all plain tests (visagio_test_pch) and once for the
# ThreadSanitizer tests (visagio_test_pch_tsan), not once per test source. QtTest stays out: its
# header reads which other Qt modules a test links (QT_NETWORK_LIB, ...), which differ between
# tests, and a header built with other such macros would not be used.
function(_visagio_test_pch name)
  if(TARGET ${name})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "int main() { return 0; }\n")
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${src})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock Qt6::Widgets visagio_qttest Threads::Threads)
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <QtCore> <QtGui> <QtWidgets>
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <functional> <map>
    <memory> <mutex> <set> <string> <thread> <vector>)
  if(name MATCHES "_tsan$")
    target_compile_options(${name} PRIVATE -fsanitize=thread -g)
    target_link_options(${name} PRIVATE -fsanitize=thread)
  endif()
endfunction()

function(visagio_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/test_main.cpp)
  # A test's sources are compiled one by one: their file-local fixtures and helpers often share
  # names, and the shared precompiled header already saves most of what a unity batch would.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD OFF)
  if(VISAGIO_TEST_PCH)
    if("tsan" IN_LIST T_LABELS)
      set(pch visagio_test_pch_tsan)
    else()
      set(pch visagio_test_pch)
    endif()
    _visagio_test_pch(${pch})
    target_precompile_headers(${T_NAME} REUSE_FROM ${pch})
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  # Tests of the program's layers reset the logger and the settings after each test.
  foreach(lib ${T_LIBS})
    if(lib MATCHES "^(v(base|database|region|alarm|corva|ctrls|ui)(_tsan)?|demo_setup_core)$")
      target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common/test_env_core.cpp)
      break()
    endif()
  endforeach()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Qt6::Widgets visagio_qttest Threads::Threads)
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  # A test's bound is a hang guard. A ThreadSanitizer test that starts the emulator builds its
  # pictures in instrumented code first: one such test took five and a half minutes alone at a load
  # of 90 on eight cores, and over ten beside the other ThreadSanitizer tests.
  if(NOT T_TIMEOUT)
    if("tsan" IN_LIST labels)
      set(T_TIMEOUT 1800)
    else()
      set(T_TIMEOUT 300)
    endif()
  endif()
  # Label "tsan": the first ThreadSanitizer report ends the process with a failure; the only
  # reports let through are those of tests/tsan.supp (frames outside our code). The discovered
  # tests take a single variable (gtest_discover_tests cannot pass a list), which is enough: the
  # test main sets QT_QPA_PLATFORM itself. The tests are named "tsan.<suite>.<test>", apart from
  # the same tests of the plain build.
  set(env "QT_QPA_PLATFORM=offscreen")
  set(whole_env "QT_QPA_PLATFORM=offscreen")
  set(prefix "")
  set(processors 1)
  # The whole run's bound is a hang guard: a ThreadSanitizer executable's whole run that takes a
  # minute on a quiet machine takes over fifteen at a load of 95 on eight cores.
  set(whole_timeout 1200)
  set(whole_cost 100)
  if("tsan" IN_LIST labels)
    set(env "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    list(APPEND whole_env "${env}")
    set(prefix "tsan.")
    set(processors ${VISAGIO_TSAN_TEST_PROCESSORS})
    set(whole_timeout 2400)
    set(whole_cost 200)
  endif()
  if(T_PROCESSORS)
    set(processors ${T_PROCESSORS})
  endif()
  # The listing of an executable's tests runs when ctest starts; on a busy machine a
  # ThreadSanitizer executable can take far longer than CMake's default of 5 s just to start, so
  # its bound is only a hang guard.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    TEST_PREFIX "${prefix}"
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}" PROCESSORS ${processors}
               ENVIRONMENT "${env}")
  # The whole executable once more as one process in a shuffled order: tests must not depend on
  # each other or on running alone. The order is fixed by VISAGIO_TEST_SHUFFLE_SEED (0: a new
  # random order each run, its seed in the output).
  add_test(NAME ${T_NAME}.whole_shuffled
           COMMAND ${T_NAME} --gtest_shuffle --gtest_random_seed=${VISAGIO_TEST_SHUFFLE_SEED})
  # A whole run is the longest test of its executable: ctest starts the most costly first, so on
  # a build without timings of its own yet (a fresh clone) the whole runs do not end up last,
  # alone on an otherwise idle machine. Later runs order by the times ctest keeps.
  set_tests_properties(${T_NAME}.whole_shuffled PROPERTIES
    TIMEOUT ${whole_timeout} LABELS "${labels};whole" PROCESSORS ${processors} ENVIRONMENT "${whole_env}"
    COST ${whole_cost})
endfunction()

# visagio_add_bench(NAME name SOURCES ... LIBS ...)
# visagio_target_paths(TARGET NAME VALUE [NAME VALUE ...]): paths a test or bench finds its files
# by (sources, the build's outputs), as string macros in a header of the target's own,
# "target_paths.h", which only the files that use them include. Given on the command line instead,
# an absolute path differs in every clone and keeps the compiler cache from reusing any of the
# target's results in another folder. VALUE may hold generator expressions ($<TARGET_FILE:...>).
function(visagio_target_paths target)
  set(content "// Written by the build: where ${target} finds its files in this build.\n#pragma once\n")
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "visagio_target_paths(${target}): NAME VALUE pairs expected")
  endif()
  while(args)
    list(POP_FRONT args name value)
    string(APPEND content "#define ${name} \"${value}\"\n")
  endwhile()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_paths")
  file(GENERATE OUTPUT "${dir}/target_paths.h" CONTENT "${content}")
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()

function(visagio_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  set_target_properties(${B_NAME} PROPERTIES UNITY_BUILD OFF)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# visagio_check_sources(target...)
# Every .cpp and .h file in the folder of the first target must be a source of one of the targets:
# a file added to the folder but not to its CMakeLists.txt stops the configuration.
function(visagio_check_sources first)
  get_target_property(dir ${first} SOURCE_DIR)
  set(listed)
  foreach(t ${first} ${ARGN})
    get_target_property(srcs ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    foreach(s ${srcs})
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${tdir} NORMALIZE OUTPUT_VARIABLE abs)
      list(APPEND listed ${abs})
    endforeach()
  endforeach()
  file(GLOB present ${dir}/*.cpp ${dir}/*.h)
  foreach(f ${present})
    if(NOT f IN_LIST listed)
      message(FATAL_ERROR "${f} is not a source of ${first} ${ARGN}: list it in ${dir}/CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# visagio_tsan_twin(target...)
# Defines ${target}_tsan for each target: the same library (static or shared, same sources,
# definitions, include folders and visibility) built with ThreadSanitizer, linked to the twins of
# its dependencies where they exist (name the targets from the lowest layer up). A shared twin is
# its own file (lib${target}_tsan.so), so a process holds either the plain or the instrumented
# copy, never both. Tests labelled "tsan" link the twins; nothing else builds them.
function(visagio_tsan_twin)
  foreach(target ${ARGN})
    _visagio_tsan_twin_one(${target})
  endforeach()
endfunction()

function(_visagio_tsan_twin_map out)
  set(mapped)
  foreach(l ${ARGN})
    if(TARGET ${l}_tsan)
      list(APPEND mapped ${l}_tsan)
    else()
      list(APPEND mapped ${l})
    endif()
  endforeach()
  set(${out} ${mapped} PARENT_SCOPE)
endfunction()

function(_visagio_tsan_twin_one target)
  get_target_property(type ${target} TYPE)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(incs ${target} INCLUDE_DIRECTORIES)
  get_target_property(pub_incs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(defs ${target} COMPILE_DEFINITIONS)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(pub_libs ${target} INTERFACE_LINK_LIBRARIES)
  # A library that links nothing (or has no folders of its own) has these unset.
  foreach(var incs pub_incs defs libs pub_libs)
    if(NOT ${var})
      set(${var})
    endif()
  endforeach()
  set(abs_srcs)
  foreach(s ${srcs})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    list(APPEND abs_srcs ${abs})
  endforeach()
  if(type STREQUAL "STATIC_LIBRARY")
    # As before: everything the library needs is passed on to whoever links it.
    _visagio_tsan_twin_map(twin_libs ${libs})
    add_library(${target}_tsan STATIC EXCLUDE_FROM_ALL ${abs_srcs})
    target_include_directories(${target}_tsan PUBLIC ${incs})
    target_link_libraries(${target}_tsan PUBLIC ${twin_libs})
  elseif(type STREQUAL "SHARED_LIBRARY")
    # Keep the split: what the library exports (public) and what it only uses (private).
    set(priv_libs ${libs})
    set(priv_incs ${incs})
    if(pub_libs)
      list(REMOVE_ITEM priv_libs ${pub_libs})
    endif()
    if(pub_incs)
      list(REMOVE_ITEM priv_incs ${pub_incs})
    endif()
    _visagio_tsan_twin_map(twin_priv ${priv_libs})
    add_library(${target}_tsan SHARED EXCLUDE_FROM_ALL ${abs_srcs})
    if(pub_incs)
      target_include_directories(${target}_tsan PUBLIC ${pub_incs})
    endif()
    if(priv_incs)
      target_include_directories(${target}_tsan PRIVATE ${priv_incs})
    endif()
    if(pub_libs)
      _visagio_tsan_twin_map(twin_pub ${pub_libs})
      target_link_libraries(${target}_tsan PUBLIC ${twin_pub})
    endif()
    target_link_libraries(${target}_tsan PRIVATE ${twin_priv})
    foreach(prop CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN VERSION SOVERSION LINK_OPTIONS)
      get_target_property(v ${target} ${prop})
      if(NOT v STREQUAL "v-NOTFOUND")
        set_target_properties(${target}_tsan PROPERTIES ${prop} ${v})
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "visagio_tsan_twin: ${target} is a ${type}, not a library")
  endif()
  if(defs)
    target_compile_definitions(${target}_tsan PRIVATE ${defs})
  endif()
  # The same unity batches and precompiled headers. A source's properties belong to the folder
  # that defines the library; the twin is defined in another.
  foreach(prop UNITY_BUILD UNITY_BUILD_BATCH_SIZE PRECOMPILE_HEADERS)
    get_target_property(v ${target} ${prop})
    if(NOT v STREQUAL "v-NOTFOUND")
      set_target_properties(${target}_tsan PROPERTIES ${prop} "${v}")
    endif()
  endforeach()
  foreach(s ${abs_srcs})
    get_source_file_property(skip ${s} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      set_source_files_properties(${s} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_compile_options(${target}_tsan PUBLIC -fsanitize=thread -g)
  target_link_options(${target}_tsan PUBLIC -fsanitize=thread)
endfunction()

# visagio_add_fuzz(NAME name SOURCES a.cpp LIBS lib1 [SEEDS folder] [SECONDS n] [MAX_LEN bytes])
# A libFuzzer target over one parser of outside input: the sources define LLVMFuzzerTestOneInput
# (and may define LLVMFuzzerInitialize). SEEDS is a folder of example inputs (default
# tests/fuzz/seeds/<name without "fuzz_">).
#  - With VISAGIO_FUZZ (clang): built with -fsanitize=fuzzer and registered as the test
#    "fuzz.<name>" (label "fuzz") that fuzzes for SECONDS (default 20) from the seeds, with inputs
#    up to MAX_LEN bytes (default: libFuzzer's own, the largest seed but at least 4 KB; a parser
#    whose cost grows with nesting needs room for a deep input).
#  - Otherwise: built with a main that runs every seed once, registered as "<name>.seeds" (label
#    "unit"), so the target keeps compiling and the seeds stay a regression test.
function(visagio_add_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS;SECONDS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SEEDS)
    string(REGEX REPLACE "^fuzz_" "" short ${F_NAME})
    set(F_SEEDS ${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${short})
  endif()
  if(NOT IS_DIRECTORY ${F_SEEDS})
    message(FATAL_ERROR "${F_NAME}: seed folder ${F_SEEDS} does not exist")
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(VISAGIO_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    set_target_properties(${F_NAME} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${F_NAME})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(max_len)
    if(F_MAX_LEN)
      set(max_len -max_len=${F_MAX_LEN})
    endif()
    add_test(NAME fuzz.${F_NAME}
      COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 ${max_len}
              -print_final_stats=1 ${corpus} ${F_SEEDS})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    add_executable(${F_NAME} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    set_target_properties(${F_NAME} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Qt6::Core)
    add_test(NAME ${F_NAME}.seeds COMMAND ${F_NAME} ${F_SEEDS})
    set_tests_properties(${F_NAME}.seeds PROPERTIES LABELS unit TIMEOUT 120
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
