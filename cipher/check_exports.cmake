# cmake -DNM=<nm> -DLIBRARY=<libsealbox32.so> -P check_exports.cmake
# Fails unless the library's dynamic symbol table defines exactly DesEnCrypt and DesDeCrypt.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.*[ \t]" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "DesDeCrypt;DesEnCrypt")
  message(FATAL_ERROR "${LIBRARY} defines [${names}], expected exactly [DesDeCrypt;DesEnCrypt]:\n${listing}")
endif()
message(STATUS "exports: ${names}")
