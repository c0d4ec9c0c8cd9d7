#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration (sanitizers on)
# and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test
cmake --build --preset test
ctest --preset test
