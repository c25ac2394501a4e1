wavepost_add_test(radio_frame_filter_test.cpp LABEL unit LIBS wavepost_radio)
wavepost_add_test(server_supervisor_test.cpp LABEL unit LIBS wavepost_server)
wavepost_add_test(server_messages_test.cpp LABEL unit LIBS wavepost_server)
wavepost_add_test(server_connection_warning_test.cpp LABEL unit LIBS wavepost_server)
