# The headless road's own parts, linked without the window toolkit: the service manager's notifications
# and the settings reload.
wavepost_add_test(service_notifier_test.cpp LABEL unit LIBS wavepost_service)
# The README's and the manual page's table of journal levels, held to the program's own classification.
wavepost_add_test(service_journal_levels_test.cpp LABEL unit LIBS wavepost_service)
