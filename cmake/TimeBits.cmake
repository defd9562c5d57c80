# TimeBits.cmake -- the width of time_t that the build must have. A 32-bit
# device has the time_t of its Debian release: 32 bits on bookworm armhf,
# 64 bits on trixie armhf (the release's compiler flags, -D_TIME_BITS=64,
# give it). A package build names the width it expects in KEYCMD_TIME_BITS,
# and a build whose flags do not give it stops here instead of producing
# programs for the wrong ABI.
set(KEYCMD_TIME_BITS "" CACHE STRING "Bits of time_t the build must have (32, 64; empty: any)")
if(KEYCMD_TIME_BITS)
  include(CheckTypeSize)
  set(CMAKE_EXTRA_INCLUDE_FILES time.h)
  check_type_size(time_t KEYCMD_SIZEOF_TIME_T LANGUAGE CXX)
  unset(CMAKE_EXTRA_INCLUDE_FILES)
  math(EXPR bits "${KEYCMD_SIZEOF_TIME_T} * 8")
  if(NOT bits EQUAL KEYCMD_TIME_BITS)
    message(FATAL_ERROR "time_t has ${bits} bits with these compiler flags, "
      "the build needs ${KEYCMD_TIME_BITS}")
  endif()
  message(STATUS "time_t: ${bits} bits, as required")
endif()
