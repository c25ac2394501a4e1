# The window's side of unattended operation (offscreen): the log on standard output, the second-copy box,
# retries that end with the window, the options dialog and [COM] Retry Seconds.
wavepost_add_test(shell_unattended_test.cpp LABEL gui LIBS wavepost_shell)
add_dependencies(shell_unattended_test sealbox32)
