# Compiler settings shared by every korvane target.
add_library(korvane_options INTERFACE)
# Rounding is fixed operation by operation in several places: never fuse.
target_compile_options(korvane_options INTERFACE
  -ffp-contract=off
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)

# The one source of the version number: the project version, given to the C++ code here
# and read by the packaging (pyproject.toml) from CMakeLists.txt.
target_compile_definitions(korvane_options INTERFACE KORVANE_VERSION="${PROJECT_VERSION}")

if(KORVANE_SANITIZE)
  target_compile_options(korvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
endif()
