# cmake -DCHECKER=<check_toolkits.cmake> -DFIXTURES=<folder> -P check_closures.cmake
# The toolkit check on hand-written closures files: on faulty.txt it must fail and name exactly the known
# links to the toolkit, each with its path; it must pass clean.txt, and fail when the file is missing.
function(run_checker file out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCLOSURES=${file} -P ${CHECKER}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${out}${err}" PARENT_SCOPE)
endfunction()

run_checker(${FIXTURES}/faulty.txt result output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed links to the toolkit:\n${output}")
endif()
set(expected
  "wavepost_core reaches Qt6::Gui through wavepost_core -> Qt6::Gui"
  "wavepost_config reaches Qt6::Widgets through wavepost_config -> Qt6::Widgets"
  "wavepost_radio reaches Qt6::Widgets through wavepost_radio -> wavepost_config -> Qt6::Widgets"
  "wavepost_server reaches Qt::Widgets through wavepost_server -> wavepost_radio -> Qt::Widgets"
  "wavepost_relay reaches /opt/Qt%20Kits/lib/libQt6Gui.so.6.4.2 through wavepost_relay -> wavepost_core -> /opt/Qt%20Kits/lib/libQt6Gui.so.6.4.2"
  "wavepost_relay reaches -lQt6Widgets through wavepost_relay -> -lQt6Widgets")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "not reported: ${line}")
  endif()
endforeach()
# Nothing else is reported.
string(REGEX MATCHALL "[^\n]+ reaches [^\n]+" named "${output}")
list(SORT named)
list(SORT expected)
if(NOT named STREQUAL expected)
  message(FATAL_ERROR "reported [${named}], expected [${expected}]:\n${output}")
endif()

run_checker(${FIXTURES}/clean.txt result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check failed clean closures:\n${output}")
endif()

run_checker(${FIXTURES}/missing.txt result output)
if(result EQUAL 0 OR NOT output MATCHES "no link closures file")
  message(FATAL_ERROR "the check passed a missing closures file:\n${output}")
endif()
