// Sanitizer defaults for the fuzz programs; ASAN_OPTIONS and UBSAN_OPTIONS still override them.
//
// A small quarantine and no fill of new blocks: the targets allocate many small buffers per input, and
// the default 256 MiB quarantine spends most of the time faulting in fresh pages.

extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16:max_malloc_fill_size=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}
