# Read by CTest before it runs the tests: one CTest test for each GoogleTest
# suite of a test executable, run as `exe --gtest_filter=Suite.*`. A suite's
# tests then share one process, which under the sanitizers costs about a
# third of a second of start-up and leak scanning (a window test's nearly a
# second, with Qt's); a test per process spent more on that than on the
# tests themselves.
#
# Set by the including file: exe, label, timeout, workdir, and environments
# ("Suite|NAME=value" items: a variable set for one suite's process).
# A suite name that another executable's suites took already (the files are
# read one after another in one scope) is given its label: "Suite_print".
if(NOT EXISTS "${exe}")
  add_test("${label}_NOT_BUILT" "${exe}")
  return()
endif()
execute_process(COMMAND "${exe}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
                WORKING_DIRECTORY "${workdir}" TIMEOUT 60)
if(NOT status EQUAL 0)
  add_test("${label}_LISTING_FAILED" "${exe}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suites stand at the start of a line ("Suite." or "Family/Suite.  # TypeParam = ..."),
  # their tests indented below them.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${suite}")
    list(FIND corvan_suites_taken "${name}" taken)
    if(NOT taken EQUAL -1)
      set(name "${suite}_${label}")
    endif()
    list(APPEND corvan_suites_taken "${name}")
    add_test("${name}" "${exe}" "--gtest_filter=${suite}.*")
    # No skip pattern: it would mark the whole suite skipped, a failing test
    # of it too. A skipped test shows in the suite's output.
    set_tests_properties("${name}" PROPERTIES LABELS "${label}" TIMEOUT "${timeout}" WORKING_DIRECTORY "${workdir}")
    set(environment "")
    foreach(item IN LISTS environments)
      if(item MATCHES "^([^|]*)\\|(.*)$" AND CMAKE_MATCH_1 STREQUAL suite)
        list(APPEND environment "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    if(environment)
      set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endif()
endforeach()
