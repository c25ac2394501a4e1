# End-to-end tests of nexora-sim: the real program against a real TCP client and a real pseudo-terminal.
wavepost_add_test(sim_server_test.cpp LABEL e2e LIBS Qt6::Network)
wavepost_add_test(sim_modem_test.cpp LABEL e2e)
foreach(test sim_server_test sim_modem_test)
  add_dependencies(${test} nexora-sim)
  target_compile_definitions(${test} PRIVATE NEXORA_SIM_PATH="$<TARGET_FILE:nexora-sim>")
endforeach()
