# Fails when a test of a build tree has a name longer than LIMIT characters: a name says what a
# test checks, and a parameterised test's rows are named, not printed byte by byte.
#
#   cmake -DCTEST=<ctest> -DDIR=<folder whose CTestTestfile.cmake includes the tree> -DLIMIT=100
#     -P test_names.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CTEST} -N --test-dir ${DIR}
  OUTPUT_VARIABLE _listing RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${DIR}")
endif()
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")

set(_count 0)
set(_long "")
foreach(_line ${_lines})
  if(_line MATCHES "^ *Test +#[0-9]+: (.*)$")
    set(_name "${CMAKE_MATCH_1}")
    math(EXPR _count "${_count} + 1")
    string(LENGTH "${_name}" _length)
    if(_length GREATER LIMIT)
      list(APPEND _long "${_name} (${_length})")
    endif()
  endif()
endforeach()

if(_count EQUAL 0)
  message(FATAL_ERROR "ctest -N in ${DIR} lists no tests")
endif()
if(_long)
  list(LENGTH _long _n)
  list(JOIN _long "\n  " _text)
  message(FATAL_ERROR "${_n} of ${_count} test names longer than ${LIMIT} characters:\n  ${_text}")
endif()
message(STATUS "${_count} test names, none longer than ${LIMIT} characters")
