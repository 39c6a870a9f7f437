#!/usr/bin/env bash
# Installs everything korvane needs on a fresh Debian machine: the system packages,
# then the package itself with its test extras.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config \
  libeigen3-dev libtbb-dev libicu-dev libfmt-dev libgtest-dev

python3 -m pip install --upgrade pip
python3 -m pip install ".[test]"
