#!/usr/bin/env bash
# The whole-program benchmark: the time to the prompt for large folders,
# the drain of a large paste at the prompt, the pages per second of
# scripts/convert-all, then htm2txt against cat, sed and an exact perl one-liner on four files
# (ordinary HTML, 30,000-byte lines, 10-byte lines, one comment across the
# file), the ordinary file once more on ext2 from a loop device, and
# instructions counted by callgrind (see bench/README.md).
# Prints figures only; it never fails on a time.
#
# Usage: bench/run.sh [rounds, default 5]
#   HTM2TXT_BIN  the executable to measure (default: build/htm2txt, built
#                here as a Release build)
#   HTM2TXT_BEFORE  an earlier build of the program, timed beside the
#                portable form ("before")
#   BENCH_DIR    where the inputs (made once, about 180 MB) and the outputs
#                go (default ${TMPDIR:-/tmp}/htm2txt-bench)
# The instructions are counted on a build of the same optimisation with the
# functions kept apart and named (no link-time optimisation, with debugging
# information: build-profile/), so that the profile says where they go.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/dependencies.sh
ensure_needs time python3 perl
# Without valgrind the instructions are not counted; the rest still runs.
(ensure_needs valgrind) || echo "No valgrind: the instructions will not be counted"

# Without BENCH_DIR the inputs are kept under TMPDIR, which must be there.
if [ -z "${BENCH_DIR:-}" ] && [ ! -d "${TMPDIR:-/tmp}" ]; then
  if [ -e "${TMPDIR:-/tmp}" ]; then reason="Not a directory"; else reason="No such file or directory"; fi
  scratch_failure "${TMPDIR:-/tmp}" "$reason"
  exit 1
fi
rounds=${1:-5}
binary=${HTM2TXT_BIN:-}
if [ -z "$binary" ]; then
  ensure_needs cxx cmake make gtest hwy
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHTM2TXT_WERROR=OFF >/dev/null
  cmake --build build --target htm2txt htm2txt-vector-target -j "$(nproc)" >/dev/null
  binary=build/htm2txt
fi
profiled=()
if command -v valgrind >/dev/null; then
  ensure_needs cxx cmake make gtest hwy
  cmake -S . -B build-profile -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" -DHTM2TXT_WERROR=OFF >/dev/null
  cmake --build build-profile --target htm2txt -j "$(nproc)" >/dev/null
  profiled=(--profile-binary build-profile/htm2txt)
fi
folder=${BENCH_DIR:-${TMPDIR:-/tmp}/htm2txt-bench}
# The time to the prompt and the bytes drawn for folders of 1 to 20,000 pages.
python3 bench/listing.py --binary "$binary" --rounds "$rounds" --folder "$folder"
# How long a paste of 1 MB and of 4 MB takes to drain at the prompt.
python3 bench/paste.py --binary "$binary" --rounds "$rounds" --folder "$folder"
# Pages per second of scripts/convert-all on 10,000 small pages, at -j 1 and
# at the default (htm2txt-batch is built beside the program).
python3 bench/convert_all.py --binary "$binary" --folder "$folder"
before=()
if [ -n "${HTM2TXT_BEFORE:-}" ]; then before=(--before "$HTM2TXT_BEFORE"); fi
exec python3 bench/bench.py --binary "$binary" "${profiled[@]}" "${before[@]}" --rounds "$rounds" --folder "$folder"
