# vadiv_add_suite_tests(TARGET [EACH | SUITES] [TIMEOUT seconds])
# Registers a GoogleTest program with CTest as one CTest test that runs the
# whole program in one process ("test_engine_core"), as a user runs it: the
# program pays its start-up once, and a test that leaves state behind for
# the next one fails here rather than only in someone's terminal. The output
# of a failing program (ctest --output-on-failure) ends with GoogleTest's
# list of the tests that failed; a crash ends with the test that was
# running. With VADIV_CTEST_EACH=1 in the environment, ctest registers every
# test on its own instead ("HeapTest.FreeIsConstant"), for `ctest -R` on one
# test. EACH registers the program's tests one by one always: for programs
# of long tests, which then run side by side. SUITES registers one CTest test
# per GoogleTest suite ("WorkshopRun"): for programs whose suites each share
# one long run set up once for the suite, which then run side by side.
#
# The per-test lists are made when ctest runs (like gtest_discover_tests'
# PRE_TEST mode), again only after a program or this file changes.
set(VADIV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(vadiv_add_suite_tests target)
  cmake_parse_arguments(ARG "EACH;SUITES" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_ctest)
  string(CONCAT content
    "set(program [==[$<TARGET_FILE:${target}>]==])\n"
    "if(NOT EXISTS \"\${program}\")\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "elseif(\"${ARG_EACH}\" STREQUAL \"TRUE\" OR \"${ARG_SUITES}\" STREQUAL \"TRUE\" OR\n"
    "       \"\$ENV{VADIV_CTEST_EACH}\" STREQUAL \"1\")\n"
    "  set(list_file \"${base}_each.cmake\")\n"
    "  set(VADIV_BY_SUITE FALSE)\n"
    "  if(\"${ARG_SUITES}\" STREQUAL \"TRUE\" AND NOT \"\$ENV{VADIV_CTEST_EACH}\" STREQUAL \"1\")\n"
    "    set(list_file \"${base}_suites.cmake\")\n"
    "    set(VADIV_BY_SUITE TRUE)\n"
    "  endif()\n"
    "  if(NOT EXISTS \"\${list_file}\" OR NOT \"\${list_file}\" IS_NEWER_THAN \"\${program}\" OR\n"
    "     NOT \"\${list_file}\" IS_NEWER_THAN [==[${VADIV_SUITE_TESTS_SCRIPT}]==] OR\n"
    "     NOT \"\${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(VADIV_PROGRAM \"\${program}\")\n"
    "    set(VADIV_PROGRAM_NAME ${target})\n"
    "    set(VADIV_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(VADIV_TIMEOUT ${ARG_TIMEOUT})\n"
    "    set(VADIV_OUTPUT \"\${list_file}\")\n"
    "    include([==[${VADIV_SUITE_TESTS_SCRIPT}]==])\n"
    "  endif()\n"
    "  include(\"\${list_file}\")\n"
    "else()\n"
    "  add_test(${target} \"\${program}\")\n"
    "  set_tests_properties(${target} PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]"
    " TIMEOUT ${ARG_TIMEOUT})\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
