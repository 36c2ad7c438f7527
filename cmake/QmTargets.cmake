# qm_add_test(NAME name SOURCES ... [LIBS ...] [TIMEOUT s] [PARTS part=Suite,Suite ...])
# One GoogleTest program per library, run by ctest through
# tests/harness/test-program.sh (QM_TEST_SESSION): each program runs under
# Wine in a session of its own (prefix, wineserver, display, home), so test
# programs need no locks to run side by side. Test scripts that run our
# programs put QM_TEST_SESSION before their command too. The fixture folder
# comes from the environment (./test.sh).
#
# PARTS splits a long program into ctest entries that run side by side:
# "mail=EmailTest,CloseTest" runs those test suites as name_mail (a
# Suite.Test item names one test), and the
# entry `name` runs every suite no part names. qm_set_test_properties sets
# properties on a program's every entry.
#
# A test program compiles its files in batches of eight, one translation unit
# each: the test framework's and Windows' headers are most of a test file's
# compile time. Files listed in QmUnitySkips.cmake define a file-local name
# another file of their program uses, and compile on their own.
# -DQM_TEST_BATCHES=OFF compiles every test file on its own.
#
# Libraries compile their C++ files in batches of eight too: a library file
# alone spends most of its compile time loading the precompiled header.
# -DQM_LIBRARY_BATCHES=OFF compiles every library file on its own.
# Test programs compile at -O1 (QM_TEST_OPTIMIZE): they only drive the
# libraries, which keep -O2, and -O2 made their batches a third slower to
# compile for no gain in what the tests check.
option(QM_TEST_BATCHES "Compile test programs in batches" ON)
set(QM_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test programs' own files in Release builds")
set(QM_TEST_SESSION ${CMAKE_SOURCE_DIR}/tests/harness/test-program.sh ${CMAKE_BINARY_DIR}/wine-test)
option(QM_LIBRARY_BATCHES "Compile libraries in batches" ON)
include(${CMAKE_CURRENT_LIST_DIR}/QmUnitySkips.cmake)
function(qm_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;PARTS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ${QM_TEST_BATCHES} UNITY_BUILD_BATCH_SIZE 8)
  set_property(GLOBAL APPEND PROPERTY QM_TEST_PROGRAMS ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qm_test_support GTest::gtest GTest::gmock)
  target_precompile_headers(${T_NAME} REUSE_FROM qm_test_support)
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Release>:${QM_TEST_OPTIMIZE}>)
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${QM_TEST_SESSION}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(rest "")
  foreach(part IN LISTS T_PARTS)
    string(REGEX MATCH "^([a-z0-9_]+)=(.+)$" matched "${part}")
    if(NOT matched)
      message(FATAL_ERROR "qm_add_test(${T_NAME}): a part is name=Suite,Suite, not \"${part}\"")
    endif()
    set(entry ${T_NAME}_${CMAKE_MATCH_1})
    # A suite takes its every test; Suite.Test names one.
    set(filter "")
    string(REPLACE "," ";" names "${CMAKE_MATCH_2}")
    foreach(name IN LISTS names)
      if(NOT name MATCHES "\\.")
        string(APPEND name ".*")
      endif()
      string(APPEND filter ":${name}")
    endforeach()
    string(SUBSTRING "${filter}" 1 -1 filter)
    string(APPEND rest ":${filter}")
    add_test(NAME ${entry} COMMAND ${T_NAME} --gtest_brief=1 --gtest_filter=${filter})
    set_property(TARGET ${T_NAME} APPEND PROPERTY QM_TEST_ENTRIES ${entry})
  endforeach()
  if(rest)
    string(SUBSTRING "${rest}" 1 -1 rest)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1 --gtest_filter=-${rest})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  endif()
  set_property(TARGET ${T_NAME} APPEND PROPERTY QM_TEST_ENTRIES ${T_NAME})
  qm_set_test_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The test main's bound for one test (tests/support/test_guard.h): the
  # program's own time less a minute, so that a test that hangs is named,
  # with the program's threads, before ctest ends the program without a
  # word; a slow test on a slow machine may take what its program may.
  math(EXPR bound "${T_TIMEOUT} - 60")
  qm_set_test_properties(${T_NAME} PROPERTIES ENVIRONMENT_MODIFICATION "QM_TEST_TIMEOUT=set:${bound}")
endfunction()

# qm_set_test_properties(program PROPERTIES ...): set_tests_properties on
# every ctest entry of a test program (its parts too).
function(qm_set_test_properties program)
  get_target_property(entries ${program} QM_TEST_ENTRIES)
  set_tests_properties(${entries} ${ARGN})
endfunction()

# Called once every folder is added: libraries (static, shared, module and
# object) with C++ files compile them in batches; C files and generated files
# stay on their own.
function(qm_batch_libraries)
  if(NOT QM_LIBRARY_BATCHES)
    return()
  endif()
  qm_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR t STREQUAL qm_lib_pch)
      continue()
    endif()
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    set_property(GLOBAL APPEND PROPERTY QM_BATCHED_LIBRARIES ${t})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      get_source_file_property(generated ${abs} TARGET_DIRECTORY ${t} GENERATED)
      if(NOT abs MATCHES "\\.cpp$" OR generated)
        set_source_files_properties(${abs} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# Called once every folder is added (files may join a program after
# qm_add_test): takes the listed files out of their programs' batches.
function(qm_apply_unity_skips)
  get_property(programs GLOBAL PROPERTY QM_TEST_PROGRAMS)
  get_property(libraries GLOBAL PROPERTY QM_BATCHED_LIBRARIES)
  foreach(t IN LISTS programs libraries)
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
      if(rel IN_LIST QM_UNITY_SKIPS)
        set_source_files_properties(${abs} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
