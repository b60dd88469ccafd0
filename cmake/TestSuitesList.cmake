# Run by ctest through the include file vadiv_add_suite_tests writes (see
# TestSuites.cmake) when a program's tests are registered one by one: lists
# the GoogleTest program VADIV_PROGRAM and writes VADIV_OUTPUT, the add_test
# calls of its tests, run in VADIV_WORKING_DIR with VADIV_TIMEOUT; with
# VADIV_BY_SUITE true, one add_test call per suite instead.
execute_process(COMMAND "${VADIV_PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${VADIV_WORKING_DIR}"
                TIMEOUT 60
                RESULT_VARIABLE result
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE listing_errors)
if(NOT result EQUAL 0)
  # A program that cannot list its tests is one failing test, so the run
  # says which program and why.
  file(WRITE "${VADIV_OUTPUT}"
       "add_test([==[${VADIV_PROGRAM_NAME}_CANNOT_LIST]==] [==[${VADIV_PROGRAM}]==] --gtest_list_tests)\n")
  return()
endif()

# The listing: "Suite." lines, each followed by "  Test" lines; typed and
# parameterised ones carry a "  # ..." comment after the name.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(VADIV_BY_SUITE)
      string(APPEND script
        "add_test([==[${VADIV_PROGRAM_NAME}.${suite}]==] [==[${VADIV_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${VADIV_PROGRAM_NAME}.${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${VADIV_WORKING_DIR}]==] TIMEOUT ${VADIV_TIMEOUT})\n")
    endif()
  elseif(NOT VADIV_BY_SUITE AND line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${suite}.${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${test}]==] [==[${VADIV_PROGRAM}]==] [==[--gtest_filter=${test}]==] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${VADIV_WORKING_DIR}]==] TIMEOUT ${VADIV_TIMEOUT}"
      " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    if(test MATCHES "(^|\\.)DISABLED_")
      string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endif()
endforeach()
file(WRITE "${VADIV_OUTPUT}" "${script}")
