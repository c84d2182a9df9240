#!/usr/bin/env bash
# Installs what is missing, builds htm2txt and its documents (Release, in
# build/, the build that ./test.sh uses too) and starts it in a folder of
# HTML files: the bundled examples/, or the directory given as the one
# argument.
#
#   ./run.sh              converts a page of examples/
#   ./run.sh /path/to/dir converts a page of /path/to/dir
set -euo pipefail

repo="$(cd "$(dirname "$0")" && pwd)"

if [ $# -gt 1 ]; then
  echo "usage: $0 [DIRECTORY]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  if [ ! -d "$1" ]; then
    echo "run.sh: '$1' is not a directory" >&2
    exit 1
  fi
  folder="$(cd "$1" && pwd)"
else
  folder="$repo/examples"
fi

cd "$repo"
source scripts/dependencies.sh
# build/ also holds the tests of ./test.sh, so configuring it needs GoogleTest.
ensure_needs cxx cmake make gtest hwy
echo "Building htm2txt (Release) in build/ ..."
# Warnings stay warnings here; ./test.sh, which shares build/, makes them
# errors, and each sets the option it wants.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHTM2TXT_WERROR=OFF >/dev/null
# The program with what the install rules take from the build (its manual
# page and changelog, compressed), so that `cmake --install build` and
# cpack work after this script.
cmake --build build --target installables -j "$(nproc)" >/dev/null

cd "$folder"
exec "$repo/build/htm2txt"
