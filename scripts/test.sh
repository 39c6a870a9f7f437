#!/usr/bin/env bash
# Runs every test: the C++ suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the Python suite against the extension rebuilt from this tree.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KORVANE_JOBS:-$(nproc)}  # KORVANE_JOBS caps the parallel build and test jobs
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_BUILD_TESTS=ON -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_MODULE=OFF
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# Rebuild and reinstall the module from this tree (incremental), then test it.
python3 -m pip install --no-build-isolation --no-deps --quiet .
python3 -m pytest tests/python -q
