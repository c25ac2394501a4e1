# End-to-end tests of the real program (relay_rig.h): build/bin's wavepost and libsealbox32.so copied into a
# temporary folder with a settings file written through the program's own accessors (wavepost_config), a
# TCP server on 127.0.0.1 as Nexora and a pseudo-terminal linked as ports/com1 for the modem. The relay in
# both directions, then faults on the server's side, on the modem's side and in the installation (settings
# file, stored password, cipher library).
set(_relay_libs wavepost_config wavepost_radio Qt6::Network)
wavepost_add_test(relay_end_to_end_test.cpp LABEL e2e TIMEOUT 100 LIBS ${_relay_libs})
wavepost_add_test(fault_server_test.cpp LABEL e2e TIMEOUT 150 LIBS ${_relay_libs})
wavepost_add_test(fault_modem_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_relay_libs})
wavepost_add_test(fault_settings_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_relay_libs})
foreach(test relay_end_to_end_test fault_server_test fault_modem_test fault_settings_test)
  add_dependencies(${test} wavepost sealbox32)
endforeach()
