# The rooms' include layering over the whole source tree, and the check itself on a tree with known faults.
add_test(NAME architecture_layering
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake)
add_test(NAME architecture_layering_check
  COMMAND ${CMAKE_COMMAND} -DCHECKER=${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
          -DTREE=${CMAKE_CURRENT_SOURCE_DIR}/layering/tree -P ${CMAKE_CURRENT_SOURCE_DIR}/layering/check_tree.cmake)
set_tests_properties(architecture_layering architecture_layering_check PROPERTIES LABELS unit TIMEOUT 60)
