wavepost_add_test(cipher_des_test.cpp LABEL unit LIBS sealbox32)

# The library's dynamic symbol table must hold the two exports and nothing else.
if(CMAKE_NM AND NOT WIN32 AND NOT APPLE)
  add_test(NAME sealbox32_exports
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:sealbox32>
            -P ${PROJECT_SOURCE_DIR}/cipher/check_exports.cmake)
  set_tests_properties(sealbox32_exports PROPERTIES LABELS unit TIMEOUT 60)
endif()
