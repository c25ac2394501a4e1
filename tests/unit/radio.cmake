wavepost_add_test(radio_frame_codec_test.cpp LABEL unit LIBS wavepost_radio)
wavepost_add_test(radio_serial_link_test.cpp LABEL unit LIBS wavepost_radio)
