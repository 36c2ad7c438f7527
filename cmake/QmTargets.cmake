# qm_add_test(NAME name SOURCES ... [LIBS ...] [WIN32])
# One GoogleTest program per library, run by ctest through Wine (the
# cross-compiling emulator). The test harness provides the Wine prefix, the
# display and the fixture folder in the environment.
#
# A test program compiles its files in batches of eight, one translation unit
# each: the test framework's and Windows' headers are most of a test file's
# compile time. Files listed in QmUnitySkips.cmake define a file-local name
# another file of their program uses, and compile on their own.
# -DQM_TEST_BATCHES=OFF compiles every test file on its own.
option(QM_TEST_BATCHES "Compile test programs in batches" ON)
include(${CMAKE_CURRENT_LIST_DIR}/QmUnitySkips.cmake)
function(qm_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ${QM_TEST_BATCHES} UNITY_BUILD_BATCH_SIZE 8)
  set_property(GLOBAL APPEND PROPERTY QM_TEST_PROGRAMS ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qm_test_support GTest::gtest GTest::gmock)
  target_precompile_headers(${T_NAME} REUSE_FROM qm_test_support)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# Called once every folder is added (files may join a program after
# qm_add_test): takes the listed files out of their programs' batches.
function(qm_apply_unity_skips)
  get_property(programs GLOBAL PROPERTY QM_TEST_PROGRAMS)
  foreach(t IN LISTS programs)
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
