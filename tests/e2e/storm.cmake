# The real program, headless, through a storm on both sides (closes, a reset, stalls, a pulled modem, bad
# frames), and the statistics line it writes on SIGUSR1 checked against what the test's peers saw. One
# reconnect costs the program's 30 s retry.
wavepost_add_test(storm_test.cpp LABEL e2e TIMEOUT 120 LIBS wavepost_config wavepost_radio Qt6::Network)
add_dependencies(storm_test wavepost sealbox32)
