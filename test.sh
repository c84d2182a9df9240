#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in build/
# (the Release build that ./run.sh uses too) and once under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/; then
# each fuzz target runs briefly (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/dependencies.sh
ensure_packages cmake g++ make libgtest-dev tmux python3 clang libclang-rt-14-dev

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHTM2TXT_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"

echo "== tests (Release)"
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing (10 seconds a target, on the committed corpus)"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/htm2txt-fuzz.XXXXXX")
FUZZ_BUILD_DIR=build-fuzz FUZZ_SCRATCH="$scratch" fuzz/run.sh 10
rm -rf "$scratch"
