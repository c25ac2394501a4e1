# Unattended operation, end to end with the real program: --headless without a display, the log on
# standard output, --folder, one copy per folder, the serial port that heals, the command line; the
# systemd unit and the .deb.
if(TARGET wavepost AND TARGET sealbox32)
  set(_unattended_libs wavepost_config wavepost_radio Qt6::Network)
  wavepost_add_test(unattended_run_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_unattended_libs})
  wavepost_add_test(unattended_port_test.cpp LABEL e2e TIMEOUT 100 LIBS ${_unattended_libs})
  wavepost_add_test(unattended_folder_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_unattended_libs})
  wavepost_add_test(unattended_service_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_unattended_libs})
  foreach(test unattended_run_test unattended_port_test unattended_folder_test unattended_service_test)
    add_dependencies(${test} wavepost sealbox32)
  endforeach()
  # wavepost-service beside wavepost, started as the unit starts it.
  add_dependencies(unattended_run_test wavepost-service)
  if(TARGET wavepost-passwd)
    add_dependencies(unattended_folder_test wavepost-passwd)
    target_compile_definitions(unattended_folder_test PRIVATE WAVEPOST_PASSWD_PATH="$<TARGET_FILE:wavepost-passwd>")
  endif()

  # ./run --live without a display starts the program with --headless (scripts/live, on this build).
  add_test(NAME live_without_display_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/live_without_display_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(live_without_display_test PROPERTIES LABELS e2e TIMEOUT 60)

  # The unit as the package installs it, checked by systemd-analyze.
  # Every install (cmake --install, cpack) writes the desktop entry and the unit in build/packaging before
  # copying them: tests that install hold the lock install_stage, so that none copies another's file.
  add_test(NAME service_unit_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/service_unit_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(service_unit_test PROPERTIES LABELS e2e TIMEOUT 60 SKIP_RETURN_CODE 77
    RESOURCE_LOCK install_stage)
endif()

# The .deb installed and purged on this machine (as root, or through sudo without a password).
if(TARGET wavepost AND TARGET sealbox32 AND TARGET wavepost-passwd)
  add_test(NAME package_install_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_install_test PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77
    RESOURCE_LOCK "system_packages;install_stage")

  # Debian's checker on the .deb: no error and no warning. It builds the package in a folder of its own but,
  # like any install, writes the desktop entry and the unit in build/packaging first.
  add_test(NAME package_lintian_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_lintian_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_lintian_test PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77
    RESOURCE_LOCK install_stage)

  # cmake --install into prefixes with a blank and other awkward characters: the files, and the desktop
  # entry's and the unit's command lines decoded as a desktop and systemd read them.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME package_prefix_test
    # The path, not the imported target: a cross build would run a target through the emulator.
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/package_prefix_test.py
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_prefix_test PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK install_stage)
endif()

# The service package under the real systemd, in a booted container (as root). Labelled container alone:
# ./test runs it by itself after the amd64 runs; --quick and the arm64 run leave it out. The first run
# downloads the container's root (a few minutes); later runs reuse it.
if(TARGET wavepost-service AND TARGET sealbox32 AND TARGET wavepost-passwd AND TARGET nexora-sim)
  add_test(NAME service_container_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/service_container_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(service_container_test PROPERTIES LABELS container TIMEOUT 1500 SKIP_RETURN_CODE 77
    RESOURCE_LOCK install_stage)
endif()
