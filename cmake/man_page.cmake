# The man page of tazu-widgets, made at build time from its --help by help2man: the program's own
# --help gives the synopsis, the global options, the list of commands and the exit codes; every
# command's --help, less the global options it repeats, goes under COMMANDS.
#
#   cmake -DPROGRAM=<tazu-widgets> -DHELP2MAN=<help2man> -DOUTPUT=<tazu-widgets.1> -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help
    RESULT_VARIABLE _status OUTPUT_VARIABLE _text ERROR_VARIABLE _error)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help: exit ${_status}: ${_error}")
  endif()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# The command names listed under "Subcommands:" in the program's --help.
help_of(_root)
string(FIND "${_root}" "\nSubcommands:\n" _at)
if(_at LESS 0)
  message(FATAL_ERROR "no list of commands in ${PROGRAM} --help")
endif()
string(SUBSTRING "${_root}" ${_at} -1 _list)
string(REGEX MATCHALL "\n  [a-z]+ " _names "${_list}")

set(_include "[COMMANDS]\n")
foreach(_name ${_names})
  string(STRIP "${_name}" _command)
  help_of(_help ${_command})
  string(FIND "${_help}" "\nGlobal options (" _globals)
  if(_globals GREATER 0)
    string(SUBSTRING "${_help}" 0 ${_globals} _help)
  endif()
  # As roff text: a backslash written \e, a line that starts with "." or "'" kept as text.
  string(REPLACE "\\" "\\e" _help "\n${_help}")
  string(REPLACE "\n." "\n\\&." _help "${_help}")
  string(REPLACE "\n'" "\n\\&'" _help "${_help}")
  string(SUBSTRING "${_help}" 1 -1 _help)
  string(APPEND _include ".SS \"tazu-widgets ${_command}\"\n.nf\n${_help}\n.fi\n")
endforeach()
string(APPEND _include "[ENVIRONMENT]\n.TP\n.B TZ\n"
  "The device time zone when --time-zone is not given: an IANA name, \":name\" or\n"
  "\":/usr/share/zoneinfo/name\"; a name that is no zone is refused as a bad --time-zone is.\n"
  "[FILES]\n.TP\n.I <prefix>/share/tazu-widgets/device/\n"
  "The bundled example device, used when --device is not given.\n"
  ".TP\n.I <prefix>/lib/tazu-widgets/\n"
  "The drawing and preview modules, opened by the commands that draw.\n")
file(WRITE ${OUTPUT}.h2m "${_include}")

execute_process(COMMAND ${HELP2MAN} --no-info --locale=C.UTF-8 --section=1
    "--name=the Tazu home-screen widgets, hosted on the command line"
    --include=${OUTPUT}.h2m --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE _status ERROR_VARIABLE _error)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${_error}")
endif()
