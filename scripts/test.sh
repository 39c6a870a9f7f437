#!/usr/bin/env bash
# Runs every test: the C++ suite built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Python suite against the extension rebuilt from this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python_env.sh  # the checkout's .venv/ when scripts/install.sh made one

jobs=${KORVANE_JOBS:-$(nproc)}  # KORVANE_JOBS caps the parallel build and test jobs

# The sanitizer suite builds with clang, so that the code keeps compiling with it as well
# as with g++ (which builds the module below). A build folder configured with another
# compiler is configured afresh.
fresh=()
cache=build/sanitize/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*/clang++-19$' "$cache"; then
  fresh=(--fresh)
fi
CC=clang-19 CXX=clang++-19 cmake "${fresh[@]}" -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_BUILD_TESTS=ON -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_MODULE=OFF
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# Rebuild and reinstall the module from this tree (incremental), then test it.
CMAKE_BUILD_PARALLEL_LEVEL="$jobs" python3 -m pip install --no-build-isolation --no-deps --quiet .
python3 -m pytest tests/python -q
