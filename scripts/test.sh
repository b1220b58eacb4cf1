#!/usr/bin/env bash
# Installs what the build needs, configures, builds and runs the whole test suite: the C++
# tests (CTest; arguments are passed to ctest) and then the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build --output-on-failure -j2 "$@"
# The operator's pages in headless Chromium, after the C++ suite (not when a subset was asked).
if [ $# -eq 0 ]; then
  scripts/browser-test.sh
fi
