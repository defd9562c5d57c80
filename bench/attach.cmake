# attach.cmake -- lets scripts/bench build bench/ even while the top-level
# CMakeLists.txt does not include it: passed as CMAKE_PROJECT_keycmd_INCLUDE,
# it runs right after project(keycmd) and defers an include() of
# bench/CMakeLists.txt to the end of the top-level file, where every library target exists. When the
# top level has already added bench/ (KEYCMD_BENCH=ON), it does nothing.
set(KEYCMD_BENCH_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}")
function(keycmd_bench_attach)
  if(NOT TARGET bench-all)
    include("${KEYCMD_BENCH_SOURCE_DIR}/CMakeLists.txt")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL keycmd_bench_attach)
