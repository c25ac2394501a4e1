wavepost_add_test(guard_test.cpp LABEL unit LIBS wavepost_core)
