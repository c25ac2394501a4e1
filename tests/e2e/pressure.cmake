# The real program where time and a peer's pace matter: timers against socket events and modal boxes,
# and a server or modem that stops keeping up.
set(_pressure_libs wavepost_config wavepost_radio Qt6::Network)
wavepost_add_test(fault_timing_test.cpp LABEL e2e TIMEOUT 150 LIBS ${_pressure_libs})
wavepost_add_test(fault_pressure_test.cpp LABEL e2e TIMEOUT 150 LIBS ${_pressure_libs})
foreach(test fault_timing_test fault_pressure_test)
  add_dependencies(${test} wavepost sealbox32)
endforeach()
