#!/usr/bin/env bash
# Installs everything korvane needs on a fresh Debian machine: the system packages (clang
# and its sanitizer runtime build the C++ test suite, g++ the module; rustc, the JDK,
# Node.js and a pinned TypeScript compile the generated code in the tests; icu-devtools
# trims ICU's data for the portable wheel, Python's headers, venv and pip build and install
# the package), then the package itself with its test extras. A python3 that the system
# manages (Debian's own, PEP 668: pip refuses to install into it) gets a virtual
# environment in the checkout, .venv/, which scripts/test.sh, scripts/wheel.sh and
# examples/tour.py then use; any other python3 (pyenv's, an active virtual environment)
# is installed into as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config clang-19 libclang-rt-19-dev \
  libeigen3-dev libtbb-dev libicu-dev libfmt-dev libgtest-dev libflatbuffers-dev icu-devtools \
  chromium rustc default-jdk-headless python3-dev python3-venv python3-pip
# npm fetches three.js for the mesh viewer page at build time; a Node.js from elsewhere
# may bring its own npm, which Debian's package would conflict with.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends npm
fi
if [ "$(tsc --version 2>/dev/null)" != "Version 5.9.3" ]; then
  $SUDO npm install -g typescript@5.9.3
fi

source scripts/python_env.sh
if [ -z "${VIRTUAL_ENV:-}" ] && python3_is_externally_managed; then
  python3 -m venv .venv
  source scripts/python_env.sh
fi

python3 -m pip install --upgrade pip
# The build requirements first, then the package without build isolation: the package is
# then built in its own build folder, which scripts/test.sh rebuilds incrementally.
python3 -m pip install "scikit-build-core>=0.10" "numpy>=2"
python3 -m pip install --no-build-isolation ".[test]"
