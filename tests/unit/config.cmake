# The settings file, number reading, settings accessors and the enciphered password.
wavepost_add_test(config_profile_test.cpp LABEL unit LIBS wavepost_config)
wavepost_add_test(config_numbers_test.cpp LABEL unit LIBS wavepost_config)
wavepost_add_test(config_settings_test.cpp LABEL unit LIBS wavepost_config)
# The password test loads libsealbox32 from the program's folder; its stored values are those of the
# default key codes, so it needs to know the build's codes.
wavepost_add_test(config_password_test.cpp LABEL unit LIBS wavepost_config)
add_dependencies(config_password_test sealbox32)
target_compile_definitions(config_password_test PRIVATE WAVEPOST_KEY_CODES=${WAVEPOST_KEY_CODES})
