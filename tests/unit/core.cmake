wavepost_add_test(guard_test.cpp LABEL unit LIBS wavepost_core)
wavepost_add_test(frame_ledger_test.cpp LABEL unit LIBS wavepost_core)
wavepost_add_test(statistics_summary_test.cpp LABEL unit LIBS wavepost_core)
wavepost_add_test(metrics_exposition_test.cpp LABEL unit LIBS wavepost_core)
