# The settings file, number reading, settings accessors and the enciphered password.
wavepost_add_test(config_profile_test.cpp LABEL unit LIBS wavepost_config)
wavepost_add_test(config_numbers_test.cpp LABEL unit LIBS wavepost_config)
wavepost_add_test(config_settings_test.cpp LABEL unit LIBS wavepost_config)
wavepost_add_test(config_options_entries_test.cpp LABEL unit LIBS wavepost_config)
wavepost_add_test(config_settings_schema_test.cpp LABEL unit LIBS wavepost_config)
# The check of the whole file; the serial port component is there to agree with on the line settings.
wavepost_add_test(config_settings_check_test.cpp LABEL unit LIBS wavepost_config wavepost_components)
# The password test loads libsealbox32 from the program's folder; its stored values are those of the
# default key codes, so it needs to know the build's codes.
wavepost_add_test(config_password_test.cpp LABEL unit LIBS wavepost_config)
add_dependencies(config_password_test sealbox32)
target_compile_definitions(config_password_test PRIVATE WAVEPOST_KEY_CODES=${WAVEPOST_KEY_CODES})

# One settings accessor in a process of its own, which the tests run under an unprivileged account.
add_executable(config_accessor_process config_accessor_process.cpp)
target_link_libraries(config_accessor_process PRIVATE wavepost_config wavepost_warnings)
set_target_properties(config_accessor_process PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${WAVEPOST_TEST_BIN_DIR})
foreach(test config_profile_test config_settings_test)
  add_dependencies(${test} config_accessor_process)
  target_compile_definitions(${test} PRIVATE
    WAVEPOST_ACCESSOR_PROCESS="$<TARGET_FILE:config_accessor_process>")
endforeach()
