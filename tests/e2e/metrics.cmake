# The metrics file with the real program: scraped through Debian's prometheus-node-exporter (installed by
# scripts/install-deps), in both hosts, with a folder that takes no file, and across a reload.
if(TARGET wavepost AND TARGET sealbox32)
  wavepost_add_test(metrics_exporter_test.cpp LABEL e2e TIMEOUT 120 LIBS wavepost_config wavepost_radio Qt6::Network)
  add_dependencies(metrics_exporter_test wavepost sealbox32)
endif()
