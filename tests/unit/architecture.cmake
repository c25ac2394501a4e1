# The rooms' include layering over the whole source tree, and the check itself on a tree with known faults.
add_test(NAME architecture_layering
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake)
add_test(NAME architecture_layering_check
  COMMAND ${CMAKE_COMMAND} -DCHECKER=${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
          -DTREE=${CMAKE_CURRENT_SOURCE_DIR}/layering/tree -P ${CMAKE_CURRENT_SOURCE_DIR}/layering/check_tree.cmake)
set_tests_properties(architecture_layering architecture_layering_check PROPERTIES LABELS unit TIMEOUT 60)

# No library below the shell links the window toolkit (the top-level CMakeLists.txt writes what each links),
# the check itself on closures with known faults, and the walk that writes them on a small project.
add_test(NAME architecture_toolkits
  COMMAND ${CMAKE_COMMAND} -DCLOSURES=${WAVEPOST_LINK_CLOSURES} -P ${PROJECT_SOURCE_DIR}/cmake/check_toolkits.cmake)
add_test(NAME architecture_toolkits_check
  COMMAND ${CMAKE_COMMAND} -DCHECKER=${PROJECT_SOURCE_DIR}/cmake/check_toolkits.cmake
          -DFIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/toolkits -P ${CMAKE_CURRENT_SOURCE_DIR}/toolkits/check_closures.cmake)
add_test(NAME architecture_toolkits_walk
  COMMAND ${CMAKE_COMMAND} -DWALKER=${PROJECT_SOURCE_DIR}/cmake/link_closure.cmake
          -DPROJECT=${CMAKE_CURRENT_SOURCE_DIR}/toolkits/walk -DWORK=${CMAKE_CURRENT_BINARY_DIR}/toolkits_walk
          -DGENERATOR=${CMAKE_GENERATOR} -DC_COMPILER=${CMAKE_C_COMPILER}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/toolkits/check_walk.cmake)
set_tests_properties(architecture_toolkits architecture_toolkits_check architecture_toolkits_walk
  PROPERTIES LABELS unit TIMEOUT 60)

# The links take their settings record from their host and read no global one.
add_test(NAME architecture_no_global_settings
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_no_global_settings.cmake)
set_tests_properties(architecture_no_global_settings PROPERTIES LABELS unit TIMEOUT 60)
