# changelog_version_test.cmake -- the newest entry of debian/changelog carries
# the project version (CMake's project(... VERSION), the one source of it).
#   cmake -DCHANGELOG=FILE -DVERSION=X.Y.Z -P changelog_version_test.cmake
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^keycmd \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line is no changelog entry: ${first}")
endif()
# A native package: the Debian version is the project version itself.
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog has version ${CMAKE_MATCH_1}, "
    "CMakeLists.txt has ${VERSION}: add a changelog entry (dch -v ${VERSION})")
endif()
