# wavepost_warnings: the warnings every target of ours is built with. Each target links it (PRIVATE), so
# the flags reach our own sources and never a consumer's, and a target outside the project is untouched.
#
# -Wconversion: a narrowing is written out where it is meant. Clang counts -Wsign-conversion in it, which
# GCC leaves out for C++; that one flags every int index into a std::array and is left off.
option(WAVEPOST_WERROR "Treat compiler warnings as errors" OFF)

add_library(wavepost_warnings INTERFACE)
target_compile_options(wavepost_warnings INTERFACE
  "$<$<CXX_COMPILER_ID:MSVC>:/W4>"
  "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall;-Wextra;-Wshadow;-Wconversion>"
  "$<$<CXX_COMPILER_ID:Clang,AppleClang>:-Wno-sign-conversion>")
if(WAVEPOST_WERROR)
  target_compile_options(wavepost_warnings INTERFACE
    "$<$<CXX_COMPILER_ID:MSVC>:/WX>"
    "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Werror>")
endif()
