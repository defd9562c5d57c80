# Man.cmake -- man pages carry the project version and release date.
#
# keycmd_man_page(SOURCE): configures SOURCE (NAME.N.in, with @PROJECT_VERSION@
# and @KEYCMD_RELEASE_DATE@) into <build>/man/NAME.N and installs it in the
# section N that its name ends with.
function(keycmd_man_page source)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  string(REGEX REPLACE "^.*\\." "" section ${name})
  configure_file(${CMAKE_SOURCE_DIR}/${source} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
