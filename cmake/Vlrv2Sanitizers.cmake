# Instrumented builds. VLRV2_SANITIZE builds everything, the engine library
# and the child programs included, with AddressSanitizer (and LeakSanitizer)
# and UndefinedBehaviorSanitizer; any finding fails the test that ran into it.
# VLRV2_FUZZ (clang only) adds the same plus libFuzzer's coverage and the
# fuzz targets of tests/fuzz.
option(VLRV2_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VLRV2_FUZZ "Build the libFuzzer targets (clang)" OFF)

set(VLRV2_SANITIZER_ENV "")
if(VLRV2_SANITIZE OR VLRV2_FUZZ)
  if(VLRV2_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VLRV2_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(vlrv2_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  if(VLRV2_FUZZ)
    list(APPEND vlrv2_sanitize_flags -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${vlrv2_sanitize_flags}>")
  add_link_options(-fsanitize=address,undefined)
  # The engine library is dlopen()ed by instrumented executables only: with
  # gcc it names the shared runtime the executable already loaded, with clang
  # it takes the runtime's symbols from the executable.

  # Test programs and every child they start inherit these through the
  # environment. Suppressions cover leaks inside the toolkit's libraries only.
  set(vlrv2_lsan_supp "${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp")
  set(VLRV2_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:check_initialization_order=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
      "LSAN_OPTIONS=suppressions=${vlrv2_lsan_supp}:print_suppressions=0")
endif()
