# The options dialog, on its own and inside the program's start and main window. Both store the password,
# so both load libsealbox32 from the program's folder.
wavepost_add_test(options_dialog_test.cpp LABEL gui LIBS wavepost_shell)
wavepost_add_test(options_shell_test.cpp LABEL gui LIBS wavepost_shell)
foreach(test options_dialog_test options_shell_test)
  add_dependencies(${test} sealbox32)
endforeach()
