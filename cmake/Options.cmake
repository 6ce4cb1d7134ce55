# One interface target carries the project's compile options, so every
# target of ours builds with the same warnings.
add_library(tarnwick_options INTERFACE)
target_compile_options(tarnwick_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
  -Wno-missing-field-initializers)
if(TARNWICK_WERROR)
  target_compile_options(tarnwick_options INTERFACE -Werror)
endif()
target_compile_definitions(tarnwick_options INTERFACE
  QT_NO_KEYWORDS
  TARNWICK_VERSION="${PROJECT_VERSION}"
  TARNWICK_BUILD="${TARNWICK_BUILD}"
  TARNWICK_APPLICATION_ID="${TARNWICK_APPLICATION_ID}")
# A build for finding memory faults and undefined behaviour: every target of
# ours (tests and the code under them) runs under AddressSanitizer and
# UndefinedBehaviorSanitizer, and any report ends the program with an error.
# The sanitizers' instrumentation makes GCC's flow analysis see values as
# maybe uninitialised where they are not; that warning stays on in the
# ordinary build, which still treats it as an error.
option(TARNWICK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARNWICK_SANITIZE)
  target_compile_options(tarnwick_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    -Wno-maybe-uninitialized)
  target_link_options(tarnwick_options INTERFACE -fsanitize=address,undefined)
endif()
