# Installation and packages. The program finds its settings file, its serial-port links and its cipher
# library beside its own real path, so the installation is one folder that holds them all:
#
#   <prefix>/wavepost           the program
#   <prefix>/wavepost-service   its headless road alone, without the window toolkit (the service runs it)
#   <prefix>/libsealbox32.so    its cipher library
#   <prefix>/wavepost-passwd    stores the server password without the options dialog
#   <prefix>/wavepost.ini       written by the program at run time (its user must be able to write it)
#
# The prefix is /opt/wavepost unless one is given. The desktop entry and the icon go where desktops look
# for them (WAVEPOST_DESKTOP_DATA_DIR, /usr/share), the entry pointing at the program in the prefix; with
# another prefix given at install time (cmake --install --prefix DIR) they go to DIR/share instead.
#
# The systemd unit wavepost.service (wavepost-service, settings in /var/lib/wavepost) goes to
# WAVEPOST_SYSTEMD_UNIT_DIR the same way, its ExecStart naming wavepost-service in the prefix. The .deb's
# maintainer scripts (packaging/debian) create the service's user; the unit is never enabled by them.
#
# The manual pages go with the desktop entry, to man/man1 under the same data folder.
#
# Components: "program" is the folder alone (all a portable copy needs), "desktop" the menu entry and icon,
# "service" the systemd unit, "manual" the manual pages, "debian" the .deb's own changelog, copyright and
# checker's overrides (installed only into the .deb).
# Packages (cpack in the build folder): a .deb that installs to /opt/wavepost with the menu entry, the
# manual pages and the unit, and a portable .tar.gz of the folder alone.

set(WAVEPOST_INSTALL_DIR "/opt/wavepost" CACHE PATH
    "The program's folder when no CMAKE_INSTALL_PREFIX is given, and in the .deb")
set(WAVEPOST_DESKTOP_DATA_DIR "/usr/share" CACHE PATH
    "Where the desktop entry (applications/) and the icon (icons/) go; a relative path is under the prefix")
set(WAVEPOST_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH
    "Where the systemd unit goes; a relative path is under the prefix")
set(WAVEPOST_PACKAGE_MAINTAINER "Wavepost maintainers <wavepost-maintainers@example.org>" CACHE STRING
    "The Maintainer field of the .deb")
# The earlier default, an address on localhost, is one Debian refuses; a build tree that still holds it
# takes the new one.
if(WAVEPOST_PACKAGE_MAINTAINER STREQUAL "Wavepost maintainers <wavepost-maintainers@localhost>")
  set(WAVEPOST_PACKAGE_MAINTAINER "Wavepost maintainers <wavepost-maintainers@example.org>" CACHE STRING
      "The Maintainer field of the .deb" FORCE)
endif()

# A build tree configured without a prefix installs to the program's folder, not to CMake's /usr/local.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${WAVEPOST_INSTALL_DIR}" CACHE PATH "Install path prefix" FORCE)
endif()

# The program and its library side by side in the prefix itself; no RPATH is needed, since the program
# loads its library by full path.
install(TARGETS wavepost wavepost-service sealbox32 wavepost-passwd
  RUNTIME DESTINATION . COMPONENT program
  LIBRARY DESTINATION . COMPONENT program)

# The desktop entry is written at install time, so that its Exec line names the prefix actually used
# (cmake --install --prefix, or the .deb's /opt/wavepost).
install(CODE "
  set(_wavepost_template [==[${PROJECT_SOURCE_DIR}/packaging/wavepost.desktop.in]==])
  set(_wavepost_icon [==[${PROJECT_SOURCE_DIR}/packaging/wavepost.svg]==])
  set(_wavepost_stage [==[${CMAKE_BINARY_DIR}/packaging]==])
  set(_wavepost_data_dir [==[${WAVEPOST_DESKTOP_DATA_DIR}]==])
  set(_wavepost_system_prefixes [==[${CMAKE_INSTALL_PREFIX};${WAVEPOST_INSTALL_DIR}]==])
" COMPONENT desktop)
install(CODE [==[
  # The Exec value, decoded by a desktop in three steps: the string escapes (\\ \s \t \n \r), then the
  # argument's quoting, then the field codes (%%). It is encoded here in the reverse order. A path with a
  # reserved character is quoted, with " ` $ \ escaped inside the quotes.
  set(WAVEPOST_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/wavepost")
  string(REPLACE "%" "%%" WAVEPOST_DESKTOP_EXEC "${WAVEPOST_DESKTOP_EXEC}")
  if(WAVEPOST_DESKTOP_EXEC MATCHES "[ \t\n\"'\\<>~|&;$*?#()`]")
    foreach(_c "\\" "\"" "`" "$")
      string(REPLACE "${_c}" "\\${_c}" WAVEPOST_DESKTOP_EXEC "${WAVEPOST_DESKTOP_EXEC}")
    endforeach()
    set(WAVEPOST_DESKTOP_EXEC "\"${WAVEPOST_DESKTOP_EXEC}\"")
  endif()
  string(REPLACE "\\" "\\\\" WAVEPOST_DESKTOP_EXEC "${WAVEPOST_DESKTOP_EXEC}")
  string(REPLACE "\t" "\\t" WAVEPOST_DESKTOP_EXEC "${WAVEPOST_DESKTOP_EXEC}")
  string(REPLACE "\n" "\\n" WAVEPOST_DESKTOP_EXEC "${WAVEPOST_DESKTOP_EXEC}")
  string(REPLACE "\r" "\\r" WAVEPOST_DESKTOP_EXEC "${WAVEPOST_DESKTOP_EXEC}")
  configure_file("${_wavepost_template}" "${_wavepost_stage}/wavepost.desktop" @ONLY)
  # Another prefix given at install time (cmake --install --prefix DIR) keeps everything under it.
  list(FIND _wavepost_system_prefixes "${CMAKE_INSTALL_PREFIX}" _wavepost_at)
  if(_wavepost_at EQUAL -1)
    set(_wavepost_data_dir "${CMAKE_INSTALL_PREFIX}/share")
  elseif(NOT IS_ABSOLUTE "${_wavepost_data_dir}")
    set(_wavepost_data_dir "${CMAKE_INSTALL_PREFIX}/${_wavepost_data_dir}")
  endif()
  file(INSTALL DESTINATION "${_wavepost_data_dir}/applications" TYPE FILE
       FILES "${_wavepost_stage}/wavepost.desktop")
  file(INSTALL DESTINATION "${_wavepost_data_dir}/icons/hicolor/scalable/apps" TYPE FILE
       FILES "${_wavepost_icon}")
]==] COMPONENT desktop)

# The unit, written at install time like the desktop entry, for the prefix actually used.
install(CODE "
  set(_wavepost_unit_template [==[${PROJECT_SOURCE_DIR}/packaging/wavepost.service.in]==])
  set(_wavepost_stage [==[${CMAKE_BINARY_DIR}/packaging]==])
  set(_wavepost_unit_dir [==[${WAVEPOST_SYSTEMD_UNIT_DIR}]==])
  set(_wavepost_system_prefixes [==[${CMAKE_INSTALL_PREFIX};${WAVEPOST_INSTALL_DIR}]==])
" COMPONENT service)
install(CODE [==[
  # systemd refuses an executable path with quotes, backslashes or control characters, however written.
  # Blanks are fine inside double quotes; % starts a specifier and is doubled. A $ in the executable's
  # path is taken as it stands (only the arguments see variables).
  set(WAVEPOST_SERVICE_EXEC "${CMAKE_INSTALL_PREFIX}/wavepost-service")
  string(ASCII 1 _first_control)
  string(ASCII 31 _last_control)
  string(ASCII 127 _delete)
  if(WAVEPOST_SERVICE_EXEC MATCHES "[\"'\\${_first_control}-${_last_control}${_delete}]")
    message(FATAL_ERROR "wavepost.service cannot name a program path with quotes, backslashes or control characters: ${WAVEPOST_SERVICE_EXEC}")
  endif()
  string(REPLACE "%" "%%" WAVEPOST_SERVICE_EXEC "${WAVEPOST_SERVICE_EXEC}")
  if(WAVEPOST_SERVICE_EXEC MATCHES " ")
    set(WAVEPOST_SERVICE_EXEC "\"${WAVEPOST_SERVICE_EXEC}\"")
  endif()
  configure_file("${_wavepost_unit_template}" "${_wavepost_stage}/wavepost.service" @ONLY)
  list(FIND _wavepost_system_prefixes "${CMAKE_INSTALL_PREFIX}" _wavepost_at)
  if(_wavepost_at EQUAL -1)
    set(_wavepost_unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
  elseif(NOT IS_ABSOLUTE "${_wavepost_unit_dir}")
    set(_wavepost_unit_dir "${CMAKE_INSTALL_PREFIX}/${_wavepost_unit_dir}")
  endif()
  file(INSTALL DESTINATION "${_wavepost_unit_dir}" TYPE FILE FILES "${_wavepost_stage}/wavepost.service")
]==] COMPONENT service)

# The manual pages (cmake/man_pages.cmake), compressed, to man/man1 under the desktop entry's data folder:
# /usr/share/man/man1 for the system's prefixes, DIR/share/man/man1 under another.
install(CODE "
  set(_wavepost_man_pages [==[${WAVEPOST_MAN_DIR}/wavepost.1.gz;${WAVEPOST_MAN_DIR}/wavepost-passwd.1.gz]==])
  set(_wavepost_data_dir [==[${WAVEPOST_DESKTOP_DATA_DIR}]==])
  set(_wavepost_system_prefixes [==[${CMAKE_INSTALL_PREFIX};${WAVEPOST_INSTALL_DIR}]==])
" COMPONENT manual)
install(CODE [==[
  list(FIND _wavepost_system_prefixes "${CMAKE_INSTALL_PREFIX}" _wavepost_at)
  if(_wavepost_at EQUAL -1)
    set(_wavepost_data_dir "${CMAKE_INSTALL_PREFIX}/share")
  elseif(NOT IS_ABSOLUTE "${_wavepost_data_dir}")
    set(_wavepost_data_dir "${CMAKE_INSTALL_PREFIX}/${_wavepost_data_dir}")
  endif()
  file(INSTALL DESTINATION "${_wavepost_data_dir}/man/man1" TYPE FILE FILES ${_wavepost_man_pages})
]==] COMPONENT manual)

# What Debian wants in every package beside the program: the changelog (compressed like the manual pages),
# the copyright, and the checker's overrides, each with its reason. The .deb's alone: neither cmake --install
# nor the portable folder installs the component "debian".
set(_debian_dir ${CMAKE_BINARY_DIR}/packaging/debian)
add_custom_command(
  OUTPUT ${_debian_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_debian_dir}
  COMMAND ${WAVEPOST_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${_debian_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(debian_changelog ALL DEPENDS ${_debian_dir}/changelog.gz)
install(FILES ${_debian_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION /usr/share/doc/wavepost COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION /usr/share/lintian/overrides RENAME wavepost COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME wavepost)
set(CPACK_PACKAGE_VENDOR "Wavepost")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Relay between a radio modem on a serial port and the Nexora server")
# Lines shorter than 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Wavepost stands at a radio site between a radio modem on a serial port and the\n"
    "Nexora server over TCP. It checks every frame the modem sends, forwards the\n"
    "good ones to the server byte for byte, writes the server's frames back to the\n"
    "modem, and shows all of it in a timestamped event log.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${WAVEPOST_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_FILE_NAME "wavepost-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX packages)

# .deb: the folder under /opt/wavepost, the entry and icon under /usr/share.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WAVEPOST_PACKAGE_MAINTAINER}")
set(_qt "${Qt6_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libqt6core6 (>= ${_qt}), libqt6gui6 (>= ${_qt}), libqt6widgets6 (>= ${_qt}), libqt6network6 (>= ${_qt}), libqt6serialport6 (>= ${_qt}), qt6-qpa-plugins, adduser")
# The service's user and the unit's state (packaging/debian); the scripts get mode 755 in the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/prerm;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The settings that differ between the two packages, applied by cpack per generator.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_per_generator.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_GENERATOR STREQUAL \"DEB\")
  # Every component in one package, Debian's own files included.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL program desktop service manual debian)
  # Absolute paths (the desktop entry) land inside the package, under the prefix the package installs to.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX [==[${WAVEPOST_INSTALL_DIR}]==])
  set(CPACK_PACKAGING_INSTALL_PREFIX [==[${WAVEPOST_INSTALL_DIR}]==])
elseif(CPACK_GENERATOR STREQUAL \"TGZ\")
  # The portable folder: the program, its library and the password tool, nothing outside the folder.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL program)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
")

include(CPack)
