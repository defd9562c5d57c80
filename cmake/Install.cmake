# Install.cmake -- install rules. debian/ splits the installed tree into the
# Debian packages (scripts/package).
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
