# The headless road's own parts, linked without the window toolkit: the service manager's notifications
# and the settings reload.
wavepost_add_test(service_notifier_test.cpp LABEL unit LIBS wavepost_service)
