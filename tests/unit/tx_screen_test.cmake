# The screen test runs the real tx under a pseudo-terminal and reads the
# screen through libvterm (libvterm-dev).
add_dependencies(${name} tx)
target_link_libraries(${name} PRIVATE vterm util)
target_compile_definitions(${name} PRIVATE TX_BINARY="$<TARGET_FILE:tx>")
