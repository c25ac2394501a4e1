# The password tool as operators run it, and the demo script without a display on the built tree.
wavepost_add_test(demo_passwd_test.cpp LABEL e2e LIBS wavepost_config)
add_dependencies(demo_passwd_test wavepost-passwd sealbox32)
target_compile_definitions(demo_passwd_test PRIVATE
  WAVEPOST_PASSWD_PATH="$<TARGET_FILE:wavepost-passwd>"
  WAVEPOST_KEY_CODES=${WAVEPOST_KEY_CODES})
target_link_libraries(demo_passwd_test PRIVATE util)

# scripts/demo calls neither install-deps nor the build: it runs what this build made, in a folder of the
# test's own, and stops after a few seconds.
add_test(NAME demo_offscreen_test
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/demo_offscreen_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(demo_offscreen_test PROPERTIES LABELS e2e TIMEOUT 120)
