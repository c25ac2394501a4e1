# cmake -DTEMPLATE=<page.1.in> -DOUTPUT=<page.1> -DVERSION=<x.y.z> -DDATE=<YYYY-MM-DD> -DGZIP=<gzip>
#       [-DKEYS_TOOL=<wavepost-man-keys>] -P render_man_page.cmake
# Writes OUTPUT from TEMPLATE, the keys tool's roff in place of @WAVEPOST_SETTINGS_KEYS@, and OUTPUT.gz
# beside it.
cmake_minimum_required(VERSION 3.25)

file(READ "${TEMPLATE}" page)
if(KEYS_TOOL)
  execute_process(COMMAND "${KEYS_TOOL}" OUTPUT_VARIABLE keys RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${KEYS_TOOL} failed (${result}); the manual page's settings keys were not written")
  endif()
  string(FIND "${page}" "@WAVEPOST_SETTINGS_KEYS@\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no line @WAVEPOST_SETTINGS_KEYS@ for the settings keys")
  endif()
  string(REPLACE "@WAVEPOST_SETTINGS_KEYS@\n" "${keys}" page "${page}")
endif()
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@WAVEPOST_RELEASE_DATE@" "${DATE}" page "${page}")
if(page MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${TEMPLATE}: ${CMAKE_MATCH_0} is not filled in")
endif()

file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
# -n: no name or time stamp inside, so that the same page gives the same bytes.
execute_process(COMMAND "${GZIP}" -9 -n -c INPUT_FILE "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed (${result}) on ${OUTPUT}")
endif()
