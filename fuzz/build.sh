#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang++, libFuzzer and the
# address and undefined-behaviour sanitizers.
# Usage: fuzz/build.sh [build-dir]   (default $FUZZ_BUILD_DIR or build-fuzz)
#   HTM2TXT_WERROR=ON  makes warnings errors (./test.sh sets it)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/dependencies.sh
ensure_needs cmake make gtest hwy fuzzer

build=${1:-${FUZZ_BUILD_DIR:-build-fuzz}}
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DHTM2TXT_FUZZ=ON -DHTM2TXT_WERROR="${HTM2TXT_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" >/dev/null
