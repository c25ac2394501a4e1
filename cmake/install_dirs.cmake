# Included at install time by the install steps of cmake/packaging.cmake, with _wavepost_system_prefixes
# set (the prefix configured and the package's, /opt/wavepost).
#
# wavepost_install_dir(<configured> <under-another-prefix> <out>): where files that live outside the
# program's folder go for the prefix actually used. The system's prefixes take the configured folder (a
# relative one under the prefix); another prefix given at install time (cmake --install --prefix DIR)
# keeps everything under it, in DIR/<under-another-prefix>.
function(wavepost_install_dir configured under_other out)
  list(FIND _wavepost_system_prefixes "${CMAKE_INSTALL_PREFIX}" at)
  if(at EQUAL -1)
    set(${out} "${CMAKE_INSTALL_PREFIX}/${under_other}" PARENT_SCOPE)
  elseif(NOT IS_ABSOLUTE "${configured}")
    set(${out} "${CMAKE_INSTALL_PREFIX}/${configured}" PARENT_SCOPE)
  else()
    set(${out} "${configured}" PARENT_SCOPE)
  endif()
endfunction()
