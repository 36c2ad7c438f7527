# qm_add_test(NAME name SOURCES ... [LIBS ...] [WIN32])
# One GoogleTest program per library, run by ctest through Wine (the
# cross-compiling emulator). The test harness provides the Wine prefix, the
# display and the fixture folder in the environment.
function(qm_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qm_test_support GTest::gtest GTest::gmock)
  target_precompile_headers(${T_NAME} REUSE_FROM qm_test_support)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
