# An install works wherever its prefix ends up: installed into a fresh prefix, then moved, the
# program finds its drawing module and the example device through its own folder, run from an
# unrelated working directory.
#
#   cmake -DBUILD=<build dir> -DWORK=<scratch folder> -DBINDIR=<CMAKE_INSTALL_BINDIR>
#         -DDATADIR=<CMAKE_INSTALL_DATADIR> -P installed_program.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/installed
  RESULT_VARIABLE _status OUTPUT_QUIET ERROR_VARIABLE _error)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${_error}")
endif()
file(RENAME ${WORK}/installed ${WORK}/moved)
set(_prefix ${WORK}/moved)

# run(OUT ARGS…): the program's output; fails unless it exits 0.
function(run out)
  execute_process(COMMAND ${_prefix}/${BINDIR}/tazu-widgets
      --now 2025-03-05T09:41 --time-zone Asia/Ho_Chi_Minh ${ARGN}
    WORKING_DIRECTORY ${WORK}/elsewhere
    RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "tazu-widgets ${ARGN}: exit ${_status}: ${_err}")
  endif()
  set(${out} "${_out}" PARENT_SCOPE)
endfunction()

run(_timeline timeline)
if(NOT _timeline MATCHES "^{\"request\":\"timeline\",.*\"snapshot\":{")
  message(FATAL_ERROR "timeline printed no snapshot: ${_timeline}")
endif()
run(_check check --json)
string(FIND "${_check}" "{\"source\":\"${_prefix}/${DATADIR}/tazu-widgets/device/" _at)
if(NOT _at EQUAL 0)
  message(FATAL_ERROR "check did not read the installed example device: ${_check}")
endif()
run(_render render --out ${WORK}/images)  # opens the drawing module
string(FIND "${_render}" "${WORK}/images/TazuCalendarWidget-systemSmall-light.png\n" _at)
if(NOT _at EQUAL 0 OR NOT EXISTS ${WORK}/images/TazuCalendarWidget-systemSmall-light.png)
  message(FATAL_ERROR "render wrote no images: ${_render}")
endif()
file(REMOVE_RECURSE ${WORK})
