# tools_cli_test.cmake -- the command lines of keyd-sim and kmsgtool: --help,
# --version, unknown options and the simulator's required data directory;
# and their man pages.
#
#   cmake -DKEYD_SIM=<tool> -DKMSGTOOL=<tool> -DVERSION=<project version>
#         -DMAN_DIR=<configured man pages> -DEMULATOR=<runner;args or empty>
#         -DWORK_DIR=<dir> -P tools_cli_test.cmake
#
# EMULATOR prefixes every run of a tool (cross builds); it may be empty.
cmake_minimum_required(VERSION 3.25)

foreach(var KEYD_SIM KMSGTOOL VERSION MAN_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/file" "")
set(keyd-sim ${EMULATOR} "${KEYD_SIM}")
set(kmsgtool ${EMULATOR} "${KMSGTOOL}")

# run(<prefix> tool args...): sets <prefix>_rc, <prefix>_out and <prefix>_err.
function(run prefix tool)
  execute_process(COMMAND ${${tool}} ${ARGN} TIMEOUT 20
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${prefix}_rc "${rc}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

foreach(tool keyd-sim kmsgtool)
  run(help ${tool} --help)
  set(${tool}_help "${help_out}")
  if(NOT help_out MATCHES "^usage: ${tool} ")
    message(SEND_ERROR "FAILED: ${tool} --help: no usage line on stdout: '${help_out}'")
  endif()
  set(${tool}_try "Try '${tool} --help'.\n")
endforeach()

set(sim_missing "keyd-sim: --data-dir DIR is required (the simulator never uses /etc/ram/)\n${keyd-sim_try}")
# tool | arguments | exit status | stdout | stderr; HELP stands for the tool's
# --help text (which cannot be a field: its ";" and "[" would split the row).
set(cases
  "keyd-sim|--help|0|HELP|"
  "keyd-sim|-h|0|HELP|"
  "keyd-sim|--he|0|HELP|"
  "keyd-sim|--version|0|keyd-sim ${VERSION}\n|"
  "keyd-sim|-V|0|keyd-sim ${VERSION}\n|"
  "keyd-sim|--frob|2||keyd-sim: unrecognized option '--frob'\n${keyd-sim_try}"
  "keyd-sim|-x|2||keyd-sim: invalid option -- 'x'\n${keyd-sim_try}"
  "keyd-sim|--once=1 --data-dir ${WORK_DIR}|2||keyd-sim: option '--once' doesn't allow an argument\n${keyd-sim_try}"
  "keyd-sim|--version=1|2||keyd-sim: option '--version' doesn't allow an argument\n${keyd-sim_try}"
  "keyd-sim|--data-dir ${WORK_DIR} stray|2||keyd-sim: extra operand 'stray'\n${keyd-sim_try}"
  "keyd-sim|--data-dir ${WORK_DIR} -- --once|2||keyd-sim: extra operand '--once'\n${keyd-sim_try}"
  "keyd-sim|--port -1 --data-dir ${WORK_DIR}|2||keyd-sim: --port needs a number from 0 to 65535: -1\n${keyd-sim_try}"
  "keyd-sim|--port=+1 --data-dir ${WORK_DIR}|2||keyd-sim: --port needs a number from 0 to 65535: +1\n${keyd-sim_try}"
  "keyd-sim||2||${sim_missing}"
  "keyd-sim|--port=0 --preload --fault=silent|2||${sim_missing}"
  "keyd-sim|--port=65536 --data-dir=${WORK_DIR}|2||keyd-sim: --port needs a number from 0 to 65535: 65536\n${keyd-sim_try}"
  "keyd-sim|--data-dir|2||keyd-sim: option '--data-dir' requires an argument\n${keyd-sim_try}"
  "keyd-sim|--data-dir=|2||keyd-sim: --data-dir needs a directory\n${keyd-sim_try}"
  "keyd-sim|--data-dir ${WORK_DIR} --port|2||keyd-sim: option '--port' requires an argument\n${keyd-sim_try}"
  "keyd-sim|--data-dir=${WORK_DIR}/none|1||keyd-sim: data directory ${WORK_DIR}/none: No such file or directory\n"
  "keyd-sim|--data-dir=${WORK_DIR}/file|1||keyd-sim: data directory ${WORK_DIR}/file: Not a directory\n"
  "kmsgtool|--help|0|HELP|"
  "kmsgtool|-h|0|HELP|"
  "kmsgtool|--version|0|kmsgtool ${VERSION}\n|"
  "kmsgtool|-V|0|kmsgtool ${VERSION}\n|"
  "kmsgtool|--ver|0|kmsgtool ${VERSION}\n|"
  "kmsgtool|--frob decode|2||kmsgtool: unrecognized option '--frob'\n${kmsgtool_try}"
  "kmsgtool|-x|2||kmsgtool: invalid option -- 'x'\n${kmsgtool_try}"
  "kmsgtool|--version=1|2||kmsgtool: option '--version' doesn't allow an argument\n${kmsgtool_try}"
  "kmsgtool||2||kmsgtool: no command given\n${kmsgtool_try}"
  "kmsgtool|frob|2||kmsgtool: unknown command: frob\n${kmsgtool_try}"
  "kmsgtool|encode|2||kmsgtool: encode needs a message type\n${kmsgtool_try}"
  "kmsgtool|encode -- -1|2||kmsgtool: bad message type (0 to 255): -1\n${kmsgtool_try}"
  "kmsgtool|decode a b|2||kmsgtool: decode takes at most one file\n${kmsgtool_try}")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 tool)
  list(GET fields 1 args)
  list(GET fields 2 status)
  list(GET fields 3 out)
  list(GET fields 4 err)
  if(out STREQUAL "HELP")
    set(out "${${tool}_help}")
  endif()
  separate_arguments(args UNIX_COMMAND "${args}")
  run(r ${tool} ${args})
  if(NOT "${r_rc}" STREQUAL "${status}")
    message(SEND_ERROR "FAILED: ${tool} ${args}: exit status ${r_rc}, expected ${status}")
  endif()
  if(NOT "${r_out}" STREQUAL "${out}")
    message(SEND_ERROR "FAILED: ${tool} ${args}: stdout '${r_out}'")
  endif()
  if(NOT "${r_err}" STREQUAL "${err}")
    message(SEND_ERROR "FAILED: ${tool} ${args}: stderr '${r_err}'")
  endif()
endforeach()

# An ambiguous abbreviation, in getopt's words (their ";" cannot stand in the
# table).
run(r keyd-sim --p 1 --data-dir ${WORK_DIR})
set(want "keyd-sim: option '--p' is ambiguous; possibilities: '--port' '--port-file' '--preload'\n${keyd-sim_try}")
if(NOT r_rc EQUAL 2 OR NOT r_out STREQUAL "" OR NOT r_err STREQUAL want)
  message(SEND_ERROR "FAILED: keyd-sim --p 1: status ${r_rc}, stderr '${r_err}'")
endif()

# Standard output that cannot be written: status 1 and the reason.
foreach(tool keyd-sim kmsgtool)
  foreach(option --help --version)
    execute_process(COMMAND ${${tool}} ${option} OUTPUT_FILE /dev/full TIMEOUT 20
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 1 OR NOT err STREQUAL "${tool}: cannot write: No space left on device\n")
      message(SEND_ERROR "FAILED: ${tool} ${option} > /dev/full: status ${rc}, stderr '${err}'")
    endif()
  endforeach()
endforeach()

# --- the man pages: configured with the version, and groff finds no fault ---
foreach(page keyd-sim kmsgtool)
  file(STRINGS "${MAN_DIR}/${page}.1" th REGEX "^\\.TH ")
  string(TOUPPER "${page}" upper)
  if(NOT th MATCHES "^\\.TH ${upper} 1 \"[A-Z][a-z]+ [0-9]+\" \"keycmd ${VERSION}\" \"User Commands\"$")
    message(SEND_ERROR "FAILED: ${page}.1: title line '${th}'")
  endif()
  find_program(GROFF groff)
  if(GROFF)
    execute_process(COMMAND "${GROFF}" -ww -z -man -Tutf8 "${MAN_DIR}/${page}.1"
      RESULT_VARIABLE rc ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(SEND_ERROR "FAILED: ${page}.1: groff says '${warnings}'")
    endif()
  endif()
endforeach()
