# Compiler settings shared by every korvane target.
add_library(korvane_options INTERFACE)
# Rounding is fixed operation by operation in several places: never fuse.
target_compile_options(korvane_options INTERFACE
  -ffp-contract=off
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)

if(KORVANE_SANITIZE)
  target_compile_options(korvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
endif()
