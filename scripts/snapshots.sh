#!/usr/bin/env bash
# Runs the GUI tests with the snapshot switch on: every GUI test saves a PNG
# of each window or frame it exercises into one folder (the end-to-end tests
# a picture of their X screen at the moments they name), which is listed at
# the end, so that a reviewer can look at every window without a display.
#   bash scripts/snapshots.sh [folder] [tests]
# (folder: build/snapshots by default; tests: a ctest pattern of the test
# groups to run, every GUI and end-to-end group by default; the README's
# picture of the main window comes from "E2ETests", its test
# WindowSizes.TheDefaultWindowShowsAFolderOfMailsWithItsFoldersByName)
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-build/snapshots}"
tests="${2:-}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/*.png

cmake --preset test >/dev/null
cmake --build --preset test -j3
# The tests run one after another so that the pictures are not made on a
# machine busy with the rest of the suite.
TARROWIND_SNAPSHOTS="$out" ctest --preset test -L 'gui|e2e' ${tests:+-R "$tests"} -j1

echo "Snapshots in $out:"
ls -1 "$out"/*.png
