# wavepost_warnings: the warnings every target of ours is built with. Each target links it (PRIVATE), so
# the flags reach our own sources and never a consumer's, and a target outside the project is untouched.
#
# -Wconversion is not among them yet. With GCC it finds only a handful of narrowings (qint64 to double or
# int, in the window's placement, a test helper and the benchmarks' figures); with clang it also means
# -Wsign-conversion, which flags every int index into a std::array in the cipher and config code. It can
# join, with -Wno-sign-conversion beside it, once that handful is written out explicitly.
option(WAVEPOST_WERROR "Treat compiler warnings as errors" OFF)

add_library(wavepost_warnings INTERFACE)
target_compile_options(wavepost_warnings INTERFACE
  "$<$<CXX_COMPILER_ID:MSVC>:/W4>"
  "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall;-Wextra;-Wshadow>")
if(WAVEPOST_WERROR)
  target_compile_options(wavepost_warnings INTERFACE
    "$<$<CXX_COMPILER_ID:MSVC>:/WX>"
    "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Werror>")
endif()
