# Install.cmake -- install rules. debian/ splits the installed tree into the
# Debian packages (scripts/package) and moves files to Debian's paths.
install(TARGETS keycmd keyd-sim kmsgtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kmsg klog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
# Each library's header declares only what its .so.0 exports; the message
# library's wire format goes to the project's documentation.
install(FILES platform/kmsg/kmsg.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kmsg)
install(FILES platform/klog/klog.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/klog)
install(FILES platform/kmsg/WIRE.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(TARGETS kmsg klog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)
# The .pc files find their prefix from where they lie, so they hold wherever
# the tree is installed or unpacked.
file(RELATIVE_PATH KMSG_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(platform/kmsg/libkmsg.pc.in libkmsg.pc @ONLY)
configure_file(platform/klog/libklog.pc.in libklog.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/libkmsg.pc ${CMAKE_BINARY_DIR}/libklog.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(Man)
include(Completion)
keycmd_man_page(app/keycmd.1.in)
keycmd_man_page(tools/keyd-sim/keyd-sim.1.in)
keycmd_man_page(tools/kmsgtool/kmsgtool.1.in)
keycmd_man_page(platform/kmsg/kmsg.3.in)
keycmd_man_page(platform/klog/klog.3.in)
# The schemas of keycmd's JSON documents, for the scripts that read them.
install(FILES app/schema/listing.schema.json app/schema/request.schema.json app/schema/usage.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/keycmd)
