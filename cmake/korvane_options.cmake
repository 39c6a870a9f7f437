# Compiler settings shared by every korvane target.
add_library(korvane_options INTERFACE)
# Rounding is fixed operation by operation in several places: never fuse.
target_compile_options(korvane_options INTERFACE
  -ffp-contract=off
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)

# Thread-local state (evaluation depth, stack floor, quantity block store) is read at
# every evaluation step; in the extension module, a shared library, each read is a call
# of __tls_get_addr unless TLS descriptors resolve it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  target_compile_options(korvane_options INTERFACE -mtls-dialect=gnu2)
endif()

# The one source of the version number: the project version, given to the C++ code here
# and read by the packaging (pyproject.toml) from CMakeLists.txt.
target_compile_definitions(korvane_options INTERFACE KORVANE_VERSION="${PROJECT_VERSION}")

if(KORVANE_SANITIZE)
  target_compile_options(korvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
endif()
