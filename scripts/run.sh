#!/usr/bin/env bash
# Installs the dependencies, builds the Release configuration and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
exec ./build/release/Converter/quillmont "$@"
