# Man.cmake -- man pages carry the project version and release date.
#
# keycmd_man_page(SOURCE): configures SOURCE (NAME.1.in, with @PROJECT_VERSION@
# and @KEYCMD_RELEASE_DATE@) into <build>/man/NAME.1 and installs it in man1.
function(keycmd_man_page source)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  configure_file(${CMAKE_SOURCE_DIR}/${source} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
