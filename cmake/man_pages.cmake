# The manual pages wavepost(1), wavepost-service(1) and wavepost-passwd(1): roff templates in packaging/man
# (with the fragments the first two share, *.roff), built into
# build/man as NAME.1 (for reading and checking) and NAME.1.gz (compressed as Debian wants, without a name
# or time stamp, so the same sources give the same bytes). The settings keys of both programs' pages are written by
# wavepost-man-keys from the schema at build time. The date on the pages is that of the newest entry in
# packaging/debian/changelog, whose version must be the project's.

set(WAVEPOST_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(WAVEPOST_MAN_PAGES wavepost wavepost-service wavepost-passwd)
file(GLOB _man_fragments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/*.roff)

find_program(WAVEPOST_GZIP gzip REQUIRED)

# The newest changelog entry: "wavepost (VERSION) ..." on the first line, " -- NAME <MAIL>  DATE" closing it.
set(WAVEPOST_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WAVEPOST_CHANGELOG})
file(STRINGS ${WAVEPOST_CHANGELOG} _changelog_head LIMIT_COUNT 1)
if(NOT _changelog_head MATCHES "^wavepost \\(([^)]+)\\) ")
  message(FATAL_ERROR "${WAVEPOST_CHANGELOG}: the first line is not 'wavepost (VERSION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${WAVEPOST_CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}; "
                      "add an entry for ${PROJECT_VERSION}")
endif()
file(STRINGS ${WAVEPOST_CHANGELOG} _changelog_trailers REGEX "^ -- ")
list(GET _changelog_trailers 0 _changelog_trailer)
if(NOT _changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${WAVEPOST_CHANGELOG}: no date in '${_changelog_trailer}'")
endif()
set(_day ${CMAKE_MATCH_1})
set(_year ${CMAKE_MATCH_3})
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months ${CMAKE_MATCH_2} _month)
if(_month EQUAL -1)
  message(FATAL_ERROR "${WAVEPOST_CHANGELOG}: '${CMAKE_MATCH_2}' is not a month")
endif()
math(EXPR _month "${_month} + 1" OUTPUT_FORMAT DECIMAL)
if(_month LESS 10)
  set(_month 0${_month})
endif()
if(_day LESS 10)
  set(_day 0${_day})
endif()
set(WAVEPOST_RELEASE_DATE ${_year}-${_month}-${_day})

set(_man_outputs "")
foreach(page IN LISTS WAVEPOST_MAN_PAGES)
  set(_template ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1.in)
  set(_keys_args "")
  set(_keys_depends "")
  if(page STREQUAL "wavepost" OR page STREQUAL "wavepost-service")
    set(_keys_args -DKEYS_TOOL=$<TARGET_FILE:wavepost-man-keys>)
    # A cross build's keys tool runs through the same emulator as its tests.
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
      list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _emulator)
      list(APPEND _keys_args -DKEYS_EMULATOR=${_emulator})
    endif()
    set(_keys_depends wavepost-man-keys)
  endif()
  add_custom_command(
    OUTPUT ${WAVEPOST_MAN_DIR}/${page}.1 ${WAVEPOST_MAN_DIR}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${_template} -DOUTPUT=${WAVEPOST_MAN_DIR}/${page}.1
            -DVERSION=${PROJECT_VERSION} -DDATE=${WAVEPOST_RELEASE_DATE} -DGZIP=${WAVEPOST_GZIP} ${_keys_args}
            -P ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake
    DEPENDS ${_template} ${_man_fragments} ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake ${_keys_depends}
    COMMENT "Writing the manual page ${page}(1)"
    VERBATIM)
  list(APPEND _man_outputs ${WAVEPOST_MAN_DIR}/${page}.1 ${WAVEPOST_MAN_DIR}/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_man_outputs})
