# Writes the ctest file of a GoogleTest program (run by the build once the
# program is linked, cmake -P): the suites, in their listed order, gathered
# into ctests of at least GROUP_CASES cases each, whose cases run in one
# process in their declared order, since starting the sanitized program
# costs more than most of its cases; and one ctest, in a process of its
# own, per case that ALONE_REGEX matches ("Suite.Case"): the long ones that
# should run beside the others, and those whose outcome ctest must show
# for the case itself (a skip).  A failing case is named in its ctest's
# output ("[  FAILED  ] Suite.Case").
#
#   TEST_EXECUTABLE  the program
#   CTEST_FILE       the file written
#   ALONE_REGEX      the cases run one to a process (may be empty)
#   FIRST_REGEX      the cases started before everything else (may be empty)
#   GROUP_CASES      the fewest cases of a ctest of whole suites (the last
#                    one may have fewer; 1: a ctest per suite)
#   TEST_TIMEOUT     the limit of one case, in seconds; a ctest's limit
#                    grows with its number of cases
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  TIMEOUT 60 OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${listing}${listing_err}")
endif()

# Only names matter: drop the comments (type and parameter values), and any
# character that a CMake list would read as structure.
string(REGEX REPLACE "[ \t]*#[^\n]*" "" listing "${listing}")
string(REGEX REPLACE "[][;\\\\]" "_" listing "${listing}")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

set(n_suites 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^  +([^ ]+)$")
    if(n_suites EQUAL 0)
      message(FATAL_ERROR "a case before any suite in the listing of ${TEST_EXECUTABLE}")
    endif()
    list(APPEND cases_${n_suites} "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+)\\.$")
    math(EXPR n_suites "${n_suites} + 1")
    set(suite_${n_suites} "${CMAKE_MATCH_1}")
    set(cases_${n_suites} "")
  endif()
endforeach()

if(NOT GROUP_CASES)
  set(GROUP_CASES 1)
endif()
set(first "")
set(rest "")
set(total 0)
# The ctest of the suites gathered so far: its filter's suites, the cases
# of theirs run alone (left out), its number of cases.
set(group_suites "")
set(group_excluded "")
set(group_n 0)
macro(write_group)
  if(group_n GREATER 0)
    list(TRANSFORM group_suites APPEND ".*")
    list(JOIN group_suites ":" group_name)
    set(filter "${group_name}")
    if(group_excluded)
      list(JOIN group_excluded ":" negative)
      string(APPEND filter "-${negative}")
    endif()
    math(EXPR timeout "${TEST_TIMEOUT} + 30 * (${group_n} - 1)")
    string(APPEND rest "add_test([==[${group_name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${group_name}]==] PROPERTIES TIMEOUT ${timeout})\n")
  endif()
  set(group_suites "")
  set(group_excluded "")
  set(group_n 0)
endmacro()
foreach(i RANGE 1 ${n_suites})
  if(n_suites EQUAL 0)
    break()
  endif()
  set(suite "${suite_${i}}")
  set(n 0)
  set(excluded "")
  foreach(case IN LISTS cases_${i})
    set(name "${suite}.${case}")
    math(EXPR total "${total} + 1")
    if(NOT "${ALONE_REGEX}" STREQUAL "" AND name MATCHES "${ALONE_REGEX}")
      set(line "add_test([==[${name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${name}]==])\n")
      string(APPEND line "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT}"
        " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      if(NOT "${FIRST_REGEX}" STREQUAL "" AND name MATCHES "${FIRST_REGEX}")
        string(APPEND first "${line}")
      else()
        string(APPEND rest "${line}")
      endif()
      list(APPEND excluded "${name}")
    else()
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  if(n GREATER 0)
    list(APPEND group_suites "${suite}")
    list(APPEND group_excluded ${excluded})
    math(EXPR group_n "${group_n} + ${n}")
    if(NOT group_n LESS GROUP_CASES)
      write_group()
    endif()
  endif()
endforeach()
write_group()
if(total EQUAL 0)
  message(FATAL_ERROR "no cases in the listing of ${TEST_EXECUTABLE}")
endif()

# ctest starts tests in the order they are added while it has no times
# from an earlier run: the long ones go first, so none is left running
# alone at the end.
file(WRITE "${CTEST_FILE}" "${first}${rest}")
