# kmsgtool_test.cmake -- command-line checks of kmsgtool.
#
#   cmake -DKMSGTOOL=<tool> -DEMULATOR=<runner;args or empty> -DWORK_DIR=<dir>
#         -P kmsgtool_test.cmake
#
# EMULATOR prefixes every run of the tool (cross builds); it may be empty.
cmake_minimum_required(VERSION 3.25)

foreach(var KMSGTOOL WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
set(tool ${EMULATOR} "${KMSGTOOL}")

function(expect_equal actual expected what)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "FAILED: ${what}: got '${actual}'")
  endif()
endfunction()

function(expect_match actual regex what)
  if(NOT "${actual}" MATCHES "${regex}")
    message(SEND_ERROR "FAILED: ${what}: got '${actual}'")
  endif()
endfunction()

# run(<prefix> args...): sets <prefix>_rc, <prefix>_out and <prefix>_err.
function(run prefix)
  execute_process(COMMAND ${tool} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${prefix}_rc "${rc}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

# --- the example, byte for byte, from a file and through a pipe -------------
set(example 1 21:u8=0 19:bytes=102DF22A22)
set(example_text "type 1\n21:u8=0\n19:bytes=102DF22A22\n")
set(example_bin "${WORK_DIR}/example.bin")
execute_process(COMMAND ${tool} encode ${example}
  OUTPUT_FILE "${example_bin}" RESULT_VARIABLE rc)
expect_equal("${rc}" 0 "encode example: exit status")
file(READ "${example_bin}" hex HEX)
expect_equal("${hex}" 010002150400010013050005102df22a22 "encode example: bytes")

run(r decode "${example_bin}")
expect_equal("${r_rc}" 0 "decode FILE: exit status")
expect_equal("${r_out}" "${example_text}" "decode FILE: output")

execute_process(COMMAND ${tool} encode ${example} COMMAND ${tool} decode
  RESULTS_VARIABLE rcs OUTPUT_VARIABLE out)
expect_equal("${rcs}" "0;0" "encode | decode: exit statuses")
expect_equal("${out}" "${example_text}" "encode | decode: output")

run(r encode 0x07)
expect_equal("${r_rc}" 0 "encode without tags: exit status")

# --- identifiers without a dictionary kind, texts with = and :, hex numbers --
execute_process(
  COMMAND ${tool} encode 0x04 46:text=a=b:c 60:u32=0xFFFFFFFF 255:bytes= 36:u16=0x00ff 1:text=
  COMMAND ${tool} decode
  RESULTS_VARIABLE rcs OUTPUT_VARIABLE out)
expect_equal("${rcs}" "0;0" "mixed tags: exit statuses")
expect_equal("${out}" "type 4\n46:text=a=b:c\n60:u32=4294967295\n255:bytes=\n36:u16=255\n1:text=\n"
  "mixed tags: output")

# --- encode errors: exit 2, one line on stderr, nothing on stdout -----------
string(REPEAT "x" 1100 long_text)
set(bad_encodes
  "1 19:text=x" "1 1:bytes=AB" "1 0:u8=0" "1 21:u8=256" "1 36:u16=65536"
  "1 0:u32=4294967296" "1 0:u32=0x100000000" "1 21:u8=-1" "1 21:u8=+1" "1 21:u8="
  "1 21:u8=0x" "1 21:u8=12a" "1 21:u8=0x1g" "1 19:bytes=ABC" "1 19:bytes=GG"
  "1 60:float=1" "1 60:=1" "1 21u8=0" "1 21:u8" "1 256:u8=0" "1 :u8=0" "256" "x" "-1"
  "1 1:text=${long_text}")
foreach(case IN LISTS bad_encodes)
  separate_arguments(args UNIX_COMMAND "${case}")
  string(SUBSTRING "${case}" 0 30 shown)
  run(r encode ${args})
  expect_equal("${r_rc}" 2 "encode ${shown}: exit status")
  expect_equal("${r_out}" "" "encode ${shown}: stdout")
  expect_match("${r_err}" "^kmsgtool: [^\n]+\n$" "encode ${shown}: one-line error")
endforeach()

# --- usage errors ------------------------------------------------------------
foreach(case "" "frob" "encode" "decode a b")
  separate_arguments(args UNIX_COMMAND "${case}")
  run(r ${args})
  expect_equal("${r_rc}" 2 "'${case}': exit status")
  expect_equal("${r_out}" "" "'${case}': stdout")
  expect_match("${r_err}" "usage:" "'${case}': stderr")
endforeach()

# --- decode of bytes that are no message, and of a missing file --------------
file(WRITE "${WORK_DIR}/garbage.bin" "garbage")
file(WRITE "${WORK_DIR}/empty.bin" "")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${example_bin}" "${WORK_DIR}/garbage.bin"
  OUTPUT_FILE "${WORK_DIR}/trailing.bin")
foreach(name garbage empty trailing)
  run(r decode "${WORK_DIR}/${name}.bin")
  expect_equal("${r_rc}" 1 "decode ${name}: exit status")
  expect_equal("${r_out}" "" "decode ${name}: stdout")
  expect_equal("${r_err}" "kmsgtool: not a message\n" "decode ${name}: stderr")
endforeach()

execute_process(COMMAND ${tool} decode INPUT_FILE "${WORK_DIR}/garbage.bin"
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
expect_equal("${rc}" 1 "decode garbage from stdin: exit status")
expect_equal("${out}" "" "decode garbage from stdin: stdout")
expect_match("${err}" "not a message" "decode garbage from stdin: stderr")

run(r decode "${WORK_DIR}/no-such-file.bin")
expect_equal("${r_rc}" 1 "decode missing file: exit status")
expect_match("${r_err}" "^kmsgtool: cannot open [^\n]+\n$" "decode missing file: stderr")
