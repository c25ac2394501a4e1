# cmake -DCHECKER=<check_layering.cmake> -DTREE=<folder> -P check_tree.cmake
# The layering check on a small tree whose bad includes are known: it must fail, name exactly these
# files and lines, and pass over the allowed includes beside them (a same-folder header, a generated
# header, a path through "..", a comment, anything in tests/ and bench/).
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECKER}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
set(output "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with bad includes:\n${output}")
endif()

set(expected
  "cipher/box.h:2: #include \"core/guard.h\" reaches core"
  "components/port.h:2: #include \"core/guard.h\" reaches core"
  "components/port.h:3: #include \"config/settings.h\" reaches config"
  "config/settings.h:4: #include \"radio/codec.h\" reaches radio"
  "core/guard.h:3: #include \"support/fake.h\" reaches tests"
  "radio/codec.h:6: #include \"shell/window.h\" reaches shell"
  "relay/relay.h:3: #include \"shell/window.h\" reaches shell"
  "server/link.cpp:3: #include \"../shell/window.h\" reaches shell"
  "server/link.cpp:4: #include \"nowhere.h\" names no file"
  "service/host.h:3: #include \"shell/window.h\" reaches shell"
  "shell/window.h:7: #include \"bench/frames.h\" reaches bench"
  "tools/sim/main.cpp:4: #include \"support/fake.h\" reaches tests")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "not reported: ${line}")
  endif()
endforeach()

# Nothing else is reported: every file:line the check names is one of the expected.
string(REGEX MATCHALL "[^\n]+:[0-9]+: #include" named "${output}")
list(TRANSFORM named REPLACE ": #include$" "")
list(TRANSFORM expected REPLACE ": #include.*$" "")
list(SORT named)
list(SORT expected)
if(NOT named STREQUAL expected)
  message(FATAL_ERROR "reported [${named}], expected [${expected}]:\n${output}")
endif()
