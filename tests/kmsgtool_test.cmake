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

# Standard input without a file, and as "-"; "--" before the operands, at
# both places, and a first operand that only looks like an option.
foreach(form "encode;decode" "encode;decode;-" "--;encode;--;decode;--;-")
  set(encoder ${form})
  list(FIND encoder decode at)
  list(SUBLIST form 0 ${at} encoder)
  list(SUBLIST form ${at} -1 decoder)
  execute_process(COMMAND ${tool} ${encoder} ${example} COMMAND ${tool} ${decoder}
    RESULTS_VARIABLE rcs OUTPUT_VARIABLE out)
  expect_equal("${rcs}" "0;0" "${encoder} | ${decoder}: exit statuses")
  expect_equal("${out}" "${example_text}" "${encoder} | ${decoder}: output")
endforeach()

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
  expect_match("${r_err}" "^kmsgtool: [^\n]+\nTry 'kmsgtool --help'.\n$" "encode ${shown}: one-line error")
endforeach()

# --- decode of bytes that are no message: the first fault and its offset -----
# name | printf format of the bytes | the reason on stderr
find_program(PRINTF printf REQUIRED)
set(not_messages
  "empty||at offset 0: the input ends inside the message head (3 bytes)"
  "short head|\\x01\\x00|at offset 0: the input ends inside the message head (3 bytes)"
  "garbage|garbage|at offset 4: tag 1 of 24946 (id 98): kind 97 is not 1 to 5"
  "kind 0|\\x01\\x00\\x01\\x15\\x00\\x00\\x00|at offset 4: tag 1 of 1 (id 21): kind 0 is not 1 to 5"
  "tag head cut|\\x01\\x00\\x01\\x15\\x04|at offset 3: tag 1 of 1: the input ends inside its head"
  "second tag missing|\\x01\\x00\\x02\\x15\\x04\\x00\\x01\\x00|at offset 8: tag 2 of 2: the input ends inside its head"
  "dictionary kind|\\x01\\x00\\x01\\x15\\x01\\x00\\x01A|at offset 4: tag 1 of 1 (id 21): kind text, but this identifier is u8"
  "number length|\\x01\\x00\\x01\\x3c\\x03\\x00\\x03abc|at offset 5: tag 1 of 1 (id 60): a u16 value of 3 bytes"
  "value cut|\\x01\\x00\\x01\\x2e\\x01\\x00\\x05ab|at offset 7: tag 1 of 1 (id 46): its 5 value bytes run past the end of the input"
  "NUL in a text|\\x01\\x00\\x01\\x2e\\x01\\x00\\x03a\\x00b|at offset 8: tag 1 of 1 (id 46): a NUL byte in the text"
  "one byte after|\\x01\\x00\\x01\\x15\\x04\\x00\\x01\\x00\\xff|at offset 8: 1 byte follows the last tag")
foreach(row IN LISTS not_messages)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 bytes)
  list(GET fields 2 why)
  execute_process(COMMAND "${PRINTF}" "${bytes}" OUTPUT_FILE "${WORK_DIR}/bad.bin")
  run(r decode "${WORK_DIR}/bad.bin")
  expect_equal("${r_rc}" 1 "decode ${name}: exit status")
  expect_equal("${r_out}" "" "decode ${name}: stdout")
  expect_equal("${r_err}" "kmsgtool: not a message: ${why}\n" "decode ${name}: stderr")
endforeach()

# The example followed by more bytes, from a file and from standard input.
file(WRITE "${WORK_DIR}/garbage.bin" "garbage")
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${example_bin}" "${WORK_DIR}/garbage.bin"
  OUTPUT_FILE "${WORK_DIR}/trailing.bin")
execute_process(COMMAND ${tool} decode INPUT_FILE "${WORK_DIR}/trailing.bin"
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
expect_equal("${rc}" 1 "decode trailing bytes from stdin: exit status")
expect_equal("${out}" "" "decode trailing bytes from stdin: stdout")
expect_equal("${err}" "kmsgtool: not a message: at offset 17: 7 bytes follow the last tag\n"
  "decode trailing bytes from stdin: stderr")

# One byte more than a message may have.
execute_process(COMMAND head -c 65536 /dev/zero OUTPUT_FILE "${WORK_DIR}/long.bin")
run(r decode "${WORK_DIR}/long.bin")
expect_equal("${r_err}" "kmsgtool: not a message: at offset 65535: longer than the 65535 bytes of a message\n"
  "decode 65536 bytes: stderr")

run(r decode "${WORK_DIR}/no-such-file.bin")
expect_equal("${r_rc}" 1 "decode missing file: exit status")
expect_equal("${r_err}" "kmsgtool: cannot open ${WORK_DIR}/no-such-file.bin: No such file or directory\n"
  "decode missing file: stderr")
run(r decode "${WORK_DIR}")
expect_equal("${r_rc}" 1 "decode a directory: exit status")
expect_equal("${r_err}" "kmsgtool: cannot read ${WORK_DIR}: Is a directory\n" "decode a directory: stderr")

# --- escapes in text values ----------------------------------------------------
# decode escapes backslashes, control characters, C1 controls and bytes that
# are not UTF-8; valid UTF-8 stays. Its tag line encodes back to the same bytes.
# encode_decode(<out> value): decode's tag line for a text tag 46 of value.
function(encode_decode out value)
  execute_process(COMMAND ${tool} encode 4 "46:text=${value}" OUTPUT_FILE "${WORK_DIR}/esc.bin"
    RESULT_VARIABLE rc)
  expect_equal("${rc}" 0 "encode of an escaped text: exit status")
  execute_process(COMMAND ${tool} decode "${WORK_DIR}/esc.bin" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  expect_equal("${rc}" 0 "decode of an escaped text: exit status")
  string(REGEX REPLACE "^type 4\n46:text=(.*)\n$" "\\1" line "${text}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# input escapes | decode's text (no "[" here: it would hold the list together)
set(escapes
  [[a\nb\tc\\d\x1bM\x7f\x01|a\nb\tc\\d\x1bM\x7f\x01]]
  [[\x41\x5C\x5c\x0A|A\\\\\n]]
  [[\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80|é€😀]]
  [[\xc2\x9f\xc2\xa1|\xc2\x9f¡]]
  [[\xff\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82|\xff\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82]])
foreach(row IN LISTS escapes)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} input)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 expected)
  encode_decode(line "${input}")
  expect_equal("${line}" "${expected}" "decode of the text ${input}")
endforeach()

# Every byte but NUL: the tag line holds no control character, and encodes
# back to the same message.
set(all "")
foreach(i RANGE 1 255)
  math(EXPR hex "${i}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x(.)$" "0x0\\1" hex "${hex}")
  string(REPLACE "0x" "\\x" escape "${hex}")
  string(APPEND all "${escape}")
endforeach()
encode_decode(line "${all}")
file(READ "${WORK_DIR}/esc.bin" first HEX)
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
  controls)
if("${line}" MATCHES "[${controls}]")
  message(SEND_ERROR "FAILED: decode of every byte: a control character in '${line}'")
endif()
execute_process(COMMAND ${tool} encode 4 "46:text=${line}" OUTPUT_FILE "${WORK_DIR}/again.bin"
  RESULT_VARIABLE rc)
expect_equal("${rc}" 0 "encode of decode's line: exit status")
file(READ "${WORK_DIR}/again.bin" again HEX)
expect_equal("${again}" "${first}" "every byte: decode's line encodes back to the same bytes")

# Escapes that stand for nothing, or for a NUL byte: exit 2, one line.
foreach(value [[\q]] [[\x0]] [[\x00]] [[\xg1]] [[a\]])
  execute_process(COMMAND ${tool} encode 4 "46:text=${value}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect_equal("${rc}" 2 "encode ${value}: exit status")
  expect_equal("${out}" "" "encode ${value}: stdout")
  expect_match("${err}" "^kmsgtool: bad text: [^\n]+\nTry 'kmsgtool --help'.\n$" "encode ${value}: one-line error")
endforeach()
