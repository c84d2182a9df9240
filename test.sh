#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in build/
# (the Release build that ./run.sh uses too) and once under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/; then
# each fuzz target runs briefly (build-fuzz/). Every build here makes
# warnings errors; ./run.sh configures build/ back to warnings only.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/dependencies.sh
# git: the set-up's test tries ./run.sh in a clone.
needs=(cxx cmake make gtest hwy tmux screen python3 pyte mke2fs fuzzer groff shellcheck pyflakes git)
# The Debian package is built where dpkg is, and checked by lintian where
# apt-get can install it (elsewhere that test shows as skipped).
command -v dpkg >/dev/null && needs+=(deb)
command -v apt-get >/dev/null && needs+=(lintian)
ensure_needs "${needs[@]}"

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHTM2TXT_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHTM2TXT_SANITIZE=ON -DHTM2TXT_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"

echo "== tests (Release)"
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing (10 seconds a target, on the committed corpus)"
# The scratch directory is kept, with the failing input, when a target fails.
scratch=$(scratch_dir fuzz) || exit 1
HTM2TXT_WERROR=ON FUZZ_BUILD_DIR=build-fuzz FUZZ_SCRATCH="$scratch" fuzz/run.sh 10
rm -rf "$scratch"
