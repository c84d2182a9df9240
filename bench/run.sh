#!/usr/bin/env bash
# The whole-program benchmark: the time to the prompt for large folders,
# then htm2txt against cat and sed on a 100 MB file of ordinary HTML and a
# 10 MB file of minified HTML (see bench/README.md).
# Prints figures only; it never fails on a time.
#
# Usage: bench/run.sh [rounds, default 5]
#   HTM2TXT_BIN  the executable to measure (default: build/htm2txt, built
#                here as a Release build)
#   BENCH_DIR    where the inputs (made once, about 110 MB) and the outputs
#                go (default ${TMPDIR:-/tmp}/htm2txt-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/dependencies.sh
ensure_needs time python3

rounds=${1:-5}
binary=${HTM2TXT_BIN:-}
if [ -z "$binary" ]; then
  ensure_needs cxx cmake make gtest
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHTM2TXT_WERROR=OFF >/dev/null
  cmake --build build --target htm2txt -j "$(nproc)" >/dev/null
  binary=build/htm2txt
fi
folder=${BENCH_DIR:-${TMPDIR:-/tmp}/htm2txt-bench}
# The time to the prompt and the bytes drawn for folders of 1 to 20,000 pages.
python3 bench/listing.py --binary "$binary" --rounds "$rounds" --folder "$folder"
exec python3 bench/bench.py --binary "$binary" --rounds "$rounds" --folder "$folder"
