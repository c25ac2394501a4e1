wavepost_add_test(relay_test.cpp LABEL unit LIBS wavepost_relay)
wavepost_add_test(relay_metrics_file_test.cpp LABEL unit LIBS wavepost_relay)
