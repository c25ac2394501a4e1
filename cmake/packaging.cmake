# Installation and packages. The programs find their settings file, their serial-port links and their cipher
# library beside their own real path, so the installation is one folder that holds them all:
#
#   <prefix>/wavepost           the program with its window (and --headless)
#   <prefix>/wavepost-service   its headless road alone, without the window toolkit (the service runs it)
#   <prefix>/libsealbox32.so    their cipher library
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
# Components, in two groups, one .deb each:
#   wavepost-service (a box without a desktop): "headless" (wavepost-service, the cipher library and the
#     password tool), "service" (the unit), "service_manual" (wavepost-service(1), wavepost-passwd(1)),
#     "service_debian" (Debian's changelog, copyright and checker's overrides for the package);
#   wavepost (the window, which depends on wavepost-service for the library and the tool): "program"
#     (wavepost), "desktop" (menu entry and icon), "manual" (wavepost(1)), "debian".
# The "debian" components are installed only into the .debs. Packages (cpack in the build folder): the two
# .debs for the architecture built for, and a portable .tar.gz of the folder alone (both programs).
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
install(TARGETS wavepost RUNTIME DESTINATION . COMPONENT program)
install(TARGETS wavepost-service sealbox32 wavepost-passwd
  RUNTIME DESTINATION . COMPONENT headless
  LIBRARY DESTINATION . COMPONENT headless)

# The desktop entry is written at install time, so that its Exec line names the prefix actually used
# (cmake --install --prefix, or the .deb's /opt/wavepost).
install(CODE "
  set(_wavepost_template [==[${PROJECT_SOURCE_DIR}/packaging/wavepost.desktop.in]==])
  set(_wavepost_icon [==[${PROJECT_SOURCE_DIR}/packaging/wavepost.svg]==])
  set(_wavepost_stage [==[${CMAKE_BINARY_DIR}/packaging]==])
  set(_wavepost_data_dir [==[${WAVEPOST_DESKTOP_DATA_DIR}]==])
  set(_wavepost_system_prefixes [==[${CMAKE_INSTALL_PREFIX};${WAVEPOST_INSTALL_DIR}]==])
  include([==[${PROJECT_SOURCE_DIR}/cmake/install_dirs.cmake]==])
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
  wavepost_install_dir("${_wavepost_data_dir}" share _wavepost_data_dir)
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
  include([==[${PROJECT_SOURCE_DIR}/cmake/install_dirs.cmake]==])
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
  wavepost_install_dir("${_wavepost_unit_dir}" lib/systemd/system _wavepost_unit_dir)
  file(INSTALL DESTINATION "${_wavepost_unit_dir}" TYPE FILE FILES "${_wavepost_stage}/wavepost.service")
]==] COMPONENT service)

# The manual pages (cmake/man_pages.cmake), compressed, to man/man1 under the desktop entry's data folder:
# /usr/share/man/man1 for the system's prefixes, DIR/share/man/man1 under another.
function(wavepost_install_man_pages component)
  list(TRANSFORM ARGN PREPEND "${WAVEPOST_MAN_DIR}/")
  list(TRANSFORM ARGN APPEND ".1.gz")
  install(CODE "
    set(_wavepost_man_pages [==[${ARGN}]==])
    set(_wavepost_data_dir [==[${WAVEPOST_DESKTOP_DATA_DIR}]==])
    set(_wavepost_system_prefixes [==[${CMAKE_INSTALL_PREFIX};${WAVEPOST_INSTALL_DIR}]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/install_dirs.cmake]==])
  " COMPONENT ${component})
  install(CODE [==[
    wavepost_install_dir("${_wavepost_data_dir}" share _wavepost_data_dir)
    file(INSTALL DESTINATION "${_wavepost_data_dir}/man/man1" TYPE FILE FILES ${_wavepost_man_pages})
  ]==] COMPONENT ${component})
endfunction()
wavepost_install_man_pages(manual wavepost)
wavepost_install_man_pages(service_manual wavepost-service wavepost-passwd)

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
foreach(package wavepost wavepost-service)
  if(package STREQUAL "wavepost")
    set(_component debian)
  else()
    set(_component service_debian)
  endif()
  install(FILES ${_debian_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
    DESTINATION /usr/share/doc/${package} COMPONENT ${_component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/${package}.lintian-overrides
    DESTINATION /usr/share/lintian/overrides RENAME ${package} COMPONENT ${_component} EXCLUDE_FROM_ALL)
endforeach()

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

# The architecture built for, in Debian's words (a cross build's is not the machine's).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(WAVEPOST_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(WAVEPOST_DEB_ARCH amd64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE WAVEPOST_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

include(CPackComponent)
cpack_add_component_group(window)
cpack_add_component_group(headless_box)
foreach(component program desktop manual debian)
  cpack_add_component(${component} GROUP window)
endforeach()
foreach(component headless service service_manual service_debian)
  cpack_add_component(${component} GROUP headless_box)
endforeach()

# .debs: the folder under /opt/wavepost, the entry, icon, pages and unit under /usr and /lib.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WAVEPOST_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${WAVEPOST_DEB_ARCH})
# The libraries' packages and versions from dpkg-shlibdeps, for the architecture of the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HEADLESS_BOX_PACKAGE_NAME wavepost-service)
set(CPACK_DEBIAN_HEADLESS_BOX_DESCRIPTION "Relay between a radio modem and the Nexora server, as a service
 Wavepost stands at a radio site between a radio modem on a serial port and the
 Nexora server over TCP. This package runs it without a window as the systemd
 service wavepost.service, with the event log in the journal, and needs no
 desktop: wavepost-service links no window toolkit. It also holds the cipher
 library and wavepost-passwd, which stores the server password.")
set(CPACK_DEBIAN_HEADLESS_BOX_PACKAGE_DEPENDS "adduser")
# Until 2.6.2 one package, wavepost, held these files too.
set(CPACK_DEBIAN_HEADLESS_BOX_PACKAGE_REPLACES "wavepost (<= 2.6.2)")
# The service's user and the unit's state (packaging/debian); the scripts get mode 755 in the package.
set(CPACK_DEBIAN_HEADLESS_BOX_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/prerm;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME wavepost)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "Relay between a radio modem and the Nexora server, with its window
 Wavepost stands at a radio site between a radio modem on a serial port and the
 Nexora server over TCP. It checks every frame the modem sends, forwards the
 good ones to the server byte for byte, writes the server's frames back to the
 modem, and shows all of it in a timestamped event log. This package adds the
 window, its menu entry and wavepost --headless to wavepost-service.")
# Qt's platform plugins are loaded, not linked: dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "wavepost-service (= ${PROJECT_VERSION}), qt6-qpa-plugins")

# The settings that differ between the two kinds of package, applied by cpack per generator.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_per_generator.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL program desktop manual debian headless service service_manual service_debian)
  # Absolute paths (the desktop entry) land inside the package, under the prefix the package installs to.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX [==[${WAVEPOST_INSTALL_DIR}]==])
  set(CPACK_PACKAGING_INSTALL_PREFIX [==[${WAVEPOST_INSTALL_DIR}]==])
  # dpkg-shlibdeps reads the programs of the architecture built for, not the machine's.
  set(ENV{DEB_HOST_ARCH} [==[${WAVEPOST_DEB_ARCH}]==])
elseif(CPACK_GENERATOR STREQUAL \"TGZ\")
  # The portable folder: both programs, the library and the password tool, nothing outside the folder.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL program headless)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
")

include(CPack)
