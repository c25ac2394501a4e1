# End-to-end tests of the real program: installed in a temporary folder, a TCP server on 127.0.0.1 as
# Nexora and a pseudo-terminal as the modem on COM1.
set(_relay_libs wavepost_config wavepost_radio Qt6::Network)
wavepost_add_test(relay_end_to_end_test.cpp LABEL e2e TIMEOUT 100 LIBS ${_relay_libs})
wavepost_add_test(fault_server_test.cpp LABEL e2e TIMEOUT 150 LIBS ${_relay_libs})
wavepost_add_test(fault_modem_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_relay_libs})
wavepost_add_test(fault_settings_test.cpp LABEL e2e TIMEOUT 60 LIBS ${_relay_libs})
foreach(test relay_end_to_end_test fault_server_test fault_modem_test fault_settings_test)
  add_dependencies(${test} wavepost sealbox32)
endforeach()
