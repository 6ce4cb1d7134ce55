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
