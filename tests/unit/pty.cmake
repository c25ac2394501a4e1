# The pseudo-terminal the simulator, the tests and the benchmarks share.
wavepost_add_test(pty_pseudo_terminal_test.cpp LABEL unit LIBS wavepost_pty)
