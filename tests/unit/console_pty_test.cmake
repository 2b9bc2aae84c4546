# The console test drives a small program under a pseudo-terminal and reads
# the screen through libvterm (libvterm-dev).
add_executable(console_driver ${CMAKE_CURRENT_SOURCE_DIR}/unit/console_driver.cpp)
target_link_libraries(console_driver PRIVATE trovex)
add_dependencies(${name} console_driver)
target_link_libraries(${name} PRIVATE vterm util)
target_compile_definitions(${name} PRIVATE CONSOLE_DRIVER="$<TARGET_FILE:console_driver>")
