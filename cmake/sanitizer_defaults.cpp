// Defaults of the sanitizers for every program of a sanitizer or fuzz build (linked into each
// target by the top CMakeLists.txt), so a test, the program it starts and a tool run by hand all
// behave alike without any environment: leak detection is on with the suppressions of
// tests/lsan.supp (frames of system libraries only), and an undefined-behaviour report prints its
// stack and ends the process (the code is also compiled with -fno-sanitize-recover=undefined).
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still override these one by one.
// The hooks are weak: a static library taken whole into a shared one brings a second copy, and
// either copy says the same.

#define VISAGIO_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used, weak)) const char*

VISAGIO_SANITIZER_HOOK __asan_default_options() { return "detect_leaks=1"; }

VISAGIO_SANITIZER_HOOK __lsan_default_options() { return "suppressions=" VISAGIO_LSAN_SUPPRESSIONS; }

VISAGIO_SANITIZER_HOOK __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
