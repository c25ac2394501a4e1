# cmake -DTEMPLATE=<page.1.in> -DOUTPUT=<page.1> -DVERSION=<x.y.z> -DDATE=<YYYY-MM-DD> -DGZIP=<gzip>
#       [-DKEYS_TOOL=<wavepost-man-keys> [-DKEYS_EMULATOR=<program>]] -P render_man_page.cmake
# Writes OUTPUT from TEMPLATE, its shared fragments included, the keys tool's roff in place of @WAVEPOST_SETTINGS_KEYS@, and OUTPUT.gz
# beside it.
cmake_minimum_required(VERSION 3.25)

file(READ "${TEMPLATE}" page)
# A line "@WAVEPOST_INCLUDE name@" takes name.roff from the template's folder, without its first line
# (the comment that says who shares it).
get_filename_component(fragments "${TEMPLATE}" DIRECTORY)
while(page MATCHES "@WAVEPOST_INCLUDE ([a-z_]+)@\n")
  set(line "${CMAKE_MATCH_0}")
  file(READ "${fragments}/${CMAKE_MATCH_1}.roff" fragment)
  string(REGEX REPLACE "^\\.\\\\\"[^\n]*\n" "" fragment "${fragment}")
  string(REPLACE "${line}" "${fragment}" page "${page}")
endwhile()
if(KEYS_TOOL)
  execute_process(COMMAND ${KEYS_EMULATOR} "${KEYS_TOOL}" OUTPUT_VARIABLE keys RESULT_VARIABLE result)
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
