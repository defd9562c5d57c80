# Completion.cmake -- keycmd's bash completion, where bash-completion loads it
# on demand: share/bash-completion/completions/keycmd.
install(FILES ${CMAKE_SOURCE_DIR}/app/keycmd-completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME keycmd)
