# The main window's pure rules.
wavepost_add_test(shell_window_placement_test.cpp LABEL unit LIBS wavepost_shell)
