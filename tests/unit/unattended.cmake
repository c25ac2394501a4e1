# Unattended operation: the serial port's retries, [COM] Retry Seconds, the cipher library's message, the
# log's copy on standard output and the one-copy-per-folder lock.
wavepost_add_test(radio_serial_retry_test.cpp LABEL unit LIBS wavepost_server)
wavepost_add_test(config_unattended_test.cpp LABEL unit LIBS wavepost_config)
wavepost_add_test(service_stdout_lock_test.cpp LABEL unit LIBS wavepost_service)
