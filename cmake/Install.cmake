# Install.cmake -- install rules and the Debian package.
install(TARGETS keycmd keyd-sim kmsgtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kmsg klog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
# The message library's header declares only what libkmsg.so.0 exports; the
# wire format it points to goes with it.
install(FILES platform/kmsg/kmsg.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kmsg)
install(FILES platform/kmsg/WIRE.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libkmsg-dev)
install(TARGETS kmsg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)
# The .pc file finds its prefix from where it lies, so it holds wherever the
# tree is installed or unpacked.
file(RELATIVE_PATH KMSG_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(platform/kmsg/libkmsg.pc.in libkmsg.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/libkmsg.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(Man)
include(Completion)
keycmd_man_page(app/keycmd.1.in)
keycmd_man_page(tools/keyd-sim.1.in)
keycmd_man_page(tools/kmsgtool.1.in)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keycmd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "keycmd developers <dev@keycmd.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator's command-line tool of the electronic key")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries travel in the package: dpkg-shlibdeps must not look for
# another package that provides them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  endif()
endif()
include(CPack)
