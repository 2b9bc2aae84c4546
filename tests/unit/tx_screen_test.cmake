# The screen test runs the real tx under a pseudo-terminal and reads the
# screen through libvterm (libvterm-dev).
add_dependencies(${name} tx)
target_link_libraries(${name} PRIVATE vterm util)
target_compile_definitions(${name} PRIVATE TX_BINARY="$<TARGET_FILE:tx>")
# The self-extracting program stubs of the end-to-end tests.
target_compile_definitions(${name} PRIVATE SFX_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/e2e/fixtures/sfx.py")
