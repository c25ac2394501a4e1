wavepost_add_test(relay_test.cpp LABEL unit LIBS wavepost_relay)
