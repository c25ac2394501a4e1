# cmake -DWALKER=<link_closure.cmake> -DPROJECT=<walk folder> -DWORK=<scratch folder> [-DGENERATOR=<g>]
#       [-DC_COMPILER=<cc>] -P check_walk.cmake
# Configures the small project in walk/ and compares the closures the walk writes with the known ones:
# breadth first (each library by its shortest path), private links (of a static and of a shared library) and
# $<LINK_ONLY:...> followed, an alias
# to what it names, other generator expressions and another folder's link markers left out, a cycle ended.
file(REMOVE_RECURSE "${WORK}")
set(args -S "${PROJECT}" -B "${WORK}" "-DWALKER=${WALKER}" "-DOUT=${WORK}/closures.txt")
if(GENERATOR)
  list(APPEND args -G "${GENERATOR}")
endif()
if(C_COMPILER)
  list(APPEND args "-DCMAKE_C_COMPILER=${C_COMPILER}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring ${PROJECT} failed:\n${out}${err}")
endif()

file(STRINGS "${WORK}/closures.txt" written REGEX "^[^#]")
set(expected
  "low: Kit::Gui Kit::Gui>Kit::Core Kit::Gui>m"
  "shared: Kit::Gui Kit::Gui>Kit::Core Kit::Gui>m"
  "mid: low low>Kit::Gui low>Kit::Gui>Kit::Core low>Kit::Gui>m"
  "top: mid Kit::Versionless Ext::Static mid>low Kit::Versionless>Kit::Widgets Ext::Static>Kit::Gui Ext::Static>Kit::Gui>Kit::Core Ext::Static>Kit::Gui>m"
  "ring_a: ring_b /opt/some%20dir/libextra.a")
if(NOT written STREQUAL expected)
  string(REPLACE ";" "\n" written "${written}")
  string(REPLACE ";" "\n" expected "${expected}")
  message(FATAL_ERROR "the walk wrote\n${written}\nexpected\n${expected}")
endif()
file(REMOVE_RECURSE "${WORK}")
