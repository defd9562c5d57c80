# toolchain-armhf.cmake -- cross build for Debian armhf (32-bit ARM, hard
# float) with Debian's arm-linux-gnueabihf cross compiler; binaries run
# through qemu-arm (no binfmt needed).  scripts/cross-setup installs all of it.
#
#   cmake --preset armhf
#   cmake -S . -B DIR -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake \
#         -DLOG4CPP_ROOT=<dir filled by scripts/cross-setup>
#
# Where things come from:
#   libc, libstdc++      the cross toolchain (/usr/arm-linux-gnueabihf)
#   GoogleTest           libgtest-dev:armhf (/usr/lib/arm-linux-gnueabihf,
#                        headers in /usr/include)
#   log4cpp              LOG4CPP_ROOT, the unpacked liblog4cpp5-dev:armhf
# CMAKE_SYSROOT is deliberately left unset: LOG4CPP_ROOT is only a partial
# sysroot and would hide the cross libc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(KEYCMD_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${KEYCMD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KEYCMD_CROSS_TRIPLE}-g++)

# LOG4CPP_ROOT: from the cache (-D or preset), else the environment, else the
# default directory scripts/cross-setup fills.  The toolchain file is read
# again for every try_compile project, so pass it on to those too.
if(NOT LOG4CPP_ROOT)
  if(DEFINED ENV{LOG4CPP_ROOT})
    set(LOG4CPP_ROOT "$ENV{LOG4CPP_ROOT}")
  else()
    get_filename_component(LOG4CPP_ROOT
      "${CMAKE_CURRENT_LIST_DIR}/../build-armhf/sysroot-log4cpp" ABSOLUTE)
  endif()
  set(LOG4CPP_ROOT "${LOG4CPP_ROOT}" CACHE PATH
    "Unpacked armhf log4cpp (scripts/cross-setup)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LOG4CPP_ROOT)
if(NOT EXISTS "${LOG4CPP_ROOT}/usr/include/log4cpp/Category.hh")
  message(FATAL_ERROR "No armhf log4cpp in LOG4CPP_ROOT='${LOG4CPP_ROOT}': "
    "run scripts/cross-setup [DIR] and pass -DLOG4CPP_ROOT=DIR")
endif()

# Searches: programs on the host; libraries, headers and packages only for
# the target.  With no CMAKE_FIND_ROOT_PATH nothing is re-rooted, and
# CMAKE_LIBRARY_ARCHITECTURE makes find_library/find_package look in
# /usr/lib/arm-linux-gnueabihf (never /usr/lib/x86_64-linux-gnu).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the armhf log4cpp.pc and prefixes its paths with
# LOG4CPP_ROOT, so that -I and -L name the armhf copy.
set(ENV{PKG_CONFIG_LIBDIR} "${LOG4CPP_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${LOG4CPP_ROOT}")

# Running target binaries: tests, gtest discovery, add_custom_command with a
# target name as COMMAND.  -L makes qemu load the cross toolchain's dynamic
# loader; LD_LIBRARY_PATH keeps libc/libstdc++ from that same toolchain (its
# libc must match its loader), log4cpp from LOG4CPP_ROOT, then the rest of
# armhf multiarch.  Our own shared libraries are found through the build
# tree's RPATH.
find_program(KEYCMD_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(KEYCMD_CROSS_LIBRARY_PATH
  "/usr/${KEYCMD_CROSS_TRIPLE}/lib:${LOG4CPP_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}:/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${KEYCMD_QEMU_ARM};-L;/usr/${KEYCMD_CROSS_TRIPLE};-E;LD_LIBRARY_PATH=${KEYCMD_CROSS_LIBRARY_PATH}")
