# Unattended operation, end to end with the real program: --headless without a display, the log on
# standard output, --folder, one copy per folder, the serial port that heals, the command line; the
# systemd unit and the .deb.
if(TARGET wavepost AND TARGET sealbox32)
  set(_unattended_libs wavepost_config wavepost_radio Qt6::Network)
  wavepost_add_test(unattended_run_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_unattended_libs})
  wavepost_add_test(unattended_port_test.cpp LABEL e2e TIMEOUT 100 LIBS ${_unattended_libs})
  wavepost_add_test(unattended_folder_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_unattended_libs})
  foreach(test unattended_run_test unattended_port_test unattended_folder_test)
    add_dependencies(${test} wavepost sealbox32)
  endforeach()
  if(TARGET wavepost-passwd)
    add_dependencies(unattended_folder_test wavepost-passwd)
    target_compile_definitions(unattended_folder_test PRIVATE WAVEPOST_PASSWD_PATH="$<TARGET_FILE:wavepost-passwd>")
  endif()

  # ./run --live without a display starts the program with --headless (scripts/live, on this build).
  add_test(NAME live_without_display_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/live_without_display_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(live_without_display_test PROPERTIES LABELS e2e TIMEOUT 60)

  # The unit as the package installs it, checked by systemd-analyze.
  add_test(NAME service_unit_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/service_unit_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(service_unit_test PROPERTIES LABELS e2e TIMEOUT 60 SKIP_RETURN_CODE 77)
endif()

# The .deb installed and purged on this machine (as root, or through sudo without a password).
if(TARGET wavepost AND TARGET sealbox32 AND TARGET wavepost-passwd)
  add_test(NAME package_install_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_install_test PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77
    RESOURCE_LOCK system_packages)
endif()
