# cmake -DSOURCE_DIR=<source tree> -P check_layering.cmake
# Fails, naming file and line, when a source of the program includes a header against the layering of its
# rooms (docs/architecture.md): components <- radio <- server <- relay <- service <- shell, config beside components,
# core under all but components, the cipher library on its own. The tools may use the program's rooms;
# tests/ and bench/ stand outside and may include anything, but nothing of ours includes them.
cmake_minimum_required(VERSION 3.25)

# Each room and the rooms it may include besides itself.
set(_may_core "")
set(_may_cipher "")
# The components stand on Qt alone: they include and link nothing of ours.
set(_may_components "")
# config holds the cipher library's loader, which needs the library's header and nothing else of it.
set(_may_config core cipher)
set(_may_radio core components config)
set(_may_server core components config radio)
set(_may_relay core components config radio server)
set(_may_service core components config radio server relay)
set(_may_shell core components config radio server relay service)
set(_may_tools core components config radio server)
set(_rooms core cipher components config radio server relay service shell tools)

# Headers the build generates, and the room they belong to.
set(_generated_wavepost_version.h core)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layering: SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" REALPATH)

# The room a path under SOURCE_DIR belongs to: its first folder (tests/support/... is "tests").
function(_room_of path out)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${path}")
  string(REGEX REPLACE "/.*" "" room "${rel}")
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

# Where an include leads, as a room: the including file's own folder first, then the include roots the
# build uses (the source tree, and tests/ for the tests' support headers), then the generated headers.
function(_resolve including include out_room out_path)
  get_filename_component(dir "${including}" DIRECTORY)
  foreach(base "${dir}" "${SOURCE_DIR}" "${SOURCE_DIR}/tests")
    get_filename_component(candidate "${base}/${include}" ABSOLUTE)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      string(FIND "${candidate}" "${SOURCE_DIR}/" at)
      if(at EQUAL 0)
        _room_of("${candidate}" room)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${candidate}")
        set(${out_room} "${room}" PARENT_SCOPE)
        set(${out_path} "${rel}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  if(DEFINED _generated_${include})
    set(${out_room} "${_generated_${include}}" PARENT_SCOPE)
    set(${out_path} "${include} (generated)" PARENT_SCOPE)
    return()
  endif()
  set(${out_room} "" PARENT_SCOPE)
  set(${out_path} "" PARENT_SCOPE)
endfunction()

set(_violations "")
set(_files 0)
set(_includes 0)
foreach(room IN LISTS _rooms)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${room}")
    message(FATAL_ERROR "check_layering: the room ${room}/ is missing from ${SOURCE_DIR}")
  endif()
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    "${SOURCE_DIR}/${room}/*.h" "${SOURCE_DIR}/${room}/*.hpp" "${SOURCE_DIR}/${room}/*.c"
    "${SOURCE_DIR}/${room}/*.cpp" "${SOURCE_DIR}/${room}/*.cc" "${SOURCE_DIR}/${room}/*.in")
  list(SORT sources)
  set(allowed ${room} ${_may_${room}})
  foreach(source IN LISTS sources)
    math(EXPR _files "${_files} + 1")
    file(RELATIVE_PATH source_rel "${SOURCE_DIR}" "${source}")
    file(READ "${source}" text)
    # One list element per line; the characters a CMake list treats specially are of no use here.
    string(REGEX REPLACE "[][;\\]" " " text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(include "${CMAKE_MATCH_1}")
      math(EXPR _includes "${_includes} + 1")
      _resolve("${source}" "${include}" target_room target_path)
      if(target_room STREQUAL "")
        list(APPEND _violations
          "${source_rel}:${number}: #include \"${include}\" names no file of the source tree")
      elseif(NOT target_room IN_LIST allowed)
        string(REPLACE ";" ", " allowed_text "${allowed}")
        list(APPEND _violations
          "${source_rel}:${number}: #include \"${include}\" reaches ${target_room} (${target_path}), but ${room} may include only ${allowed_text}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_files EQUAL 0 OR _includes EQUAL 0)
  message(FATAL_ERROR "check_layering: found ${_files} sources and ${_includes} includes under ${SOURCE_DIR}")
endif()
list(LENGTH _violations _count)
if(_count GREATER 0)
  # Plain lines, one per include, so that an editor can jump to them.
  foreach(violation IN LISTS _violations)
    message("${violation}")
  endforeach()
  message(FATAL_ERROR "${_count} include(s) against the layering")
endif()
message(STATUS "layering: ${_includes} includes in ${_files} sources follow the rooms")
