# wavepost --check on a settings folder, the real program.
if(TARGET wavepost AND TARGET sealbox32)
  wavepost_add_test(settings_check_test.cpp LABEL e2e TIMEOUT 60 LIBS wavepost_config wavepost_radio Qt6::Network)
  add_dependencies(settings_check_test wavepost sealbox32)
endif()
