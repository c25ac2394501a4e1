# The shell's window tests: offscreen windows over fake components.
foreach(test shell_log_test shell_log_drawing_test shell_window_test shell_boxes_test shell_startup_test)
  wavepost_add_test(${test}.cpp LABEL gui LIBS wavepost_shell)
endforeach()
# The start needs a stored password to skip the first run.
add_dependencies(shell_startup_test sealbox32)

# The real program in a folder of its own, ended by signals: offscreen, and under a real window manager
# (Xvfb and openbox, started by the test itself).
wavepost_add_test(shell_process_test.cpp LABEL gui LIBS wavepost_config)
wavepost_add_test(shell_window_manager_test.cpp LABEL gui LIBS wavepost_config TIMEOUT 300)
foreach(test shell_process_test shell_window_manager_test)
  add_dependencies(${test} wavepost sealbox32)
endforeach()

# Not a test: grabs the whole X screen into a PNG, for the documentation's screenshots.
add_executable(shell_grab_screen shell_grab_screen.cpp)
target_link_libraries(shell_grab_screen PRIVATE Qt6::Gui wavepost_warnings)
set_target_properties(shell_grab_screen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# Not a test: draws the statistics box with known counts into docs/statistics-box.png.
add_executable(shell_statistics_screenshot shell_statistics_screenshot.cpp)
target_link_libraries(shell_statistics_screenshot PRIVATE wavepost_shell wavepost_warnings)
set_target_properties(shell_statistics_screenshot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
