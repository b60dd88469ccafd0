# vadiv_add_suite_tests(TARGET [EACH] [TIMEOUT seconds])
# Registers a GoogleTest program with CTest, one CTest test per test suite
# ("test_engine_core:HeapTest" runs --gtest_filter=HeapTest.*), so that each
# suite pays the program's start-up once rather than each of its tests; in
# sanitizer builds that start-up is most of the time a test takes. A failing
# suite's output names its failing tests. With VADIV_CTEST_EACH=1 in the
# environment, ctest registers every test on its own instead
# ("HeapTest.FreeIsConstant"), for `ctest -R` on one test. EACH registers
# the program's tests one by one always: for programs of long tests, which
# then run side by side.
#
# The programs are listed when ctest runs (like gtest_discover_tests'
# PRE_TEST mode), again only after a program or this file changes.
set(VADIV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(vadiv_add_suite_tests target)
  cmake_parse_arguments(ARG "EACH" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_ctest)
  string(CONCAT content
    "set(program [==[$<TARGET_FILE:${target}>]==])\n"
    "if(NOT EXISTS \"\${program}\")\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "else()\n"
    "  set(mode suites)\n"
    "  if(\"${ARG_EACH}\" STREQUAL \"TRUE\" OR \"\$ENV{VADIV_CTEST_EACH}\" STREQUAL \"1\")\n"
    "    set(mode each)\n"
    "  endif()\n"
    "  set(list_file \"${base}_\${mode}.cmake\")\n"
    "  if(NOT EXISTS \"\${list_file}\" OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${program}\" OR\n"
    "     NOT \"\${list_file}\" IS_NEWER_THAN [==[${VADIV_SUITE_TESTS_SCRIPT}]==] OR\n"
    "     NOT \"\${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(VADIV_PROGRAM \"\${program}\")\n"
    "    set(VADIV_PROGRAM_NAME ${target})\n"
    "    set(VADIV_MODE \${mode})\n"
    "    set(VADIV_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(VADIV_TIMEOUT ${ARG_TIMEOUT})\n"
    "    set(VADIV_OUTPUT \"\${list_file}\")\n"
    "    include([==[${VADIV_SUITE_TESTS_SCRIPT}]==])\n"
    "  endif()\n"
    "  include(\"\${list_file}\")\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
