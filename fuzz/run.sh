#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a scratch copy of its corpus
# (fuzz/corpus/<target>/); what the fuzzer adds goes to the copy, never to
# the repository. Exits non-zero when a target fails; the input that made it
# fail is kept in the scratch directory and its path printed.
#
# Usage: fuzz/run.sh [seconds per target, default 60]
#   FUZZ_BUILD_DIR  where the targets are built (default build-fuzz)
#   FUZZ_SCRATCH    where corpora, logs and failing inputs go (default: a new
#                   directory under ${TMPDIR:-/tmp})
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
fuzz/build.sh "$build"
if [ -n "${FUZZ_SCRATCH:-}" ]; then
  scratch=$FUZZ_SCRATCH
  mkdir -p "$scratch"
else
  source scripts/dependencies.sh
  scratch=$(scratch_dir fuzz) || exit 1
fi

# Seeds too big to keep in the repository: a line of the longest length a
# text holds, and one a byte longer, both with tags around them.
longLineSeeds() {
  local dir=$1 n
  for n in 32750 32751; do
    { printf '<p>first</p>\r\n<b>'; head -c $((n - 3)) /dev/zero | tr '\0' 'x'; printf '\r\n</b>'
    } >"$dir/line_of_$n"
  done
}

failed=0
# Runs one target on one corpus directory for a time, with a longest input.
fuzzOne() {
  local target=$1 corpus=$2 time=$3 maxLen=$4 log=$2.log
  if "$build/$target" -max_total_time="$time" -max_len="$maxLen" -timeout=30 \
      -artifact_prefix="$scratch/$target-" "$corpus" >"$log" 2>&1; then
    echo "$target ($(basename "$corpus")): $(grep -E '^#[0-9]+.*DONE' "$log" | tail -1 | tr -s '\t ' ' ')"
  else
    failed=1
    echo "$target: FAILED (log $log)"
    grep -E 'fuzz:|ERROR|SUMMARY|runtime error' "$log" | head -10 || true
    ls "$scratch/$target"-* 2>/dev/null || true
  fi
}

for src in fuzz/*_fuzz.cpp; do
  target=$(basename "$src" .cpp)
  mkdir -p "$scratch/$target"
  cp fuzz/corpus/"$target"/* "$scratch/$target"/
  fuzzOne "$target" "$scratch/$target" "$seconds" 4096
  if [ "$target" = line_reader_fuzz ]; then
    # Long lines cost a thousand times a short input, so they get a short
    # run of their own instead of slowing down the main one.
    mkdir -p "$scratch/long_lines"
    longLineSeeds "$scratch/long_lines"
    fuzzOne "$target" "$scratch/long_lines" $(((seconds + 4) / 5)) 40000
  fi
done
# A scratch directory of the caller's is the caller's to report or remove.
[ -n "${FUZZ_SCRATCH:-}" ] || echo "scratch: $scratch"
exit $failed
