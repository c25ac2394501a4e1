# The manual pages render without warnings and describe every option of their programs.
if(TARGET man_pages)
  add_test(NAME man_pages_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/man_pages_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(man_pages_test PROPERTIES LABELS unit TIMEOUT 60)
endif()
