# changelog_version_test.cmake -- the newest entry of debian/changelog carries
# the project version (CMake's project(... VERSION), the one source of it) as
# its upstream part: 1.0.0, or 1.0.0+deb13u1 for the build of one release.
#   cmake -DCHANGELOG=FILE -DVERSION=X.Y.Z -P changelog_version_test.cmake
file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^keycmd \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line is no changelog entry: ${first}")
endif()
set(debian_version "${CMAKE_MATCH_1}")
# A native package: the upstream part is the version up to a "+debNNuM"
# release suffix.
string(REGEX REPLACE "\\+deb[0-9]+u[0-9]+$" "" upstream "${debian_version}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog has version ${debian_version}, "
    "CMakeLists.txt has ${VERSION}: add a changelog entry (dch -v ${VERSION}+deb13u1)")
endif()
