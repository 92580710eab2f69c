# An install works wherever its prefix ends up: installed into a fresh prefix, then moved, the
# program finds its modules and the example device through its own folder, run from an
# unrelated working directory, `serve` included; the man page and the bash completion are
# installed where man and bash look for them.
#
#   cmake -DBUILD=<build dir> -DWORK=<scratch folder> -DBINDIR=<CMAKE_INSTALL_BINDIR>
#         -DDATADIR=<CMAKE_INSTALL_DATADIR> -DMANDIR=<CMAKE_INSTALL_MANDIR> -P installed_program.cmake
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

# serve runs until stopped: it has found the device once it prints its address.
execute_process(COMMAND ${_prefix}/${BINDIR}/tazu-widgets serve --port 0
  WORKING_DIRECTORY ${WORK}/elsewhere TIMEOUT 5 OUTPUT_VARIABLE _serve ERROR_VARIABLE _err)
if(NOT _serve MATCHES "^Preview: http://127.0.0.1:[0-9]+/\n")
  message(FATAL_ERROR "installed serve did not start: ${_serve}${_err}")
endif()

file(READ ${_prefix}/${MANDIR}/man1/tazu-widgets.1 _man)
foreach(_expected ".TH TAZU-WIDGETS \"1\"" ".SH COMMANDS" "tazu-widgets render" "Exit codes: 0 success")
  string(FIND "${_man}" "${_expected}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "the installed man page lacks ${_expected}")
  endif()
endforeach()
set(_completion ${_prefix}/${DATADIR}/bash-completion/completions/tazu-widgets)
file(READ ${_completion} _script)
if(NOT _script MATCHES "complete -F _tazu_widgets tazu-widgets")
  message(FATAL_ERROR "no bash completion installed at ${_completion}")
endif()
file(REMOVE_RECURSE ${WORK})

