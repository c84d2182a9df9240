# shellcheck shell=bash
# Sourced by the project's scripts. ensure_needs NEED... checks what a build
# needs by what it does (a tool on PATH, GoogleTest found by CMake, clang
# linking a fuzz target), not by which packages are installed, so that tools
# built by hand or from another distribution count as well. What is missing
# is installed through apt-get where there is one (with sudo when not
# root), one package choice after the other, so that a name this release
# lacks stops no other. What is still missing then stops the script with
# one line that names it.
#
# The needs: cxx (a C++ compiler), cmake (3.20 or later), make (make or
# ninja), gtest (GoogleTest, found by CMake's find_package), hwy (the
# headers of Highway, the vector library, found by the C++ compiler), tmux,
# python3, fuzzer (clang++ with its fuzzing runtime and sanitizers), groff
# (checks the manual page), deb (dpkg-shlibdeps and file, for the Debian package),
# time (/usr/bin/time, for the benchmark), screen (GNU screen) and pyte (an
# emulator in Python), the two other terminal emulators of the end-to-end
# tests, mke2fs (the ext2 file system of the full-disk cases), shellcheck
# and pyflakes (which check the shell scripts and the Python), and lintian
# (which checks the Debian package); any other need is a program of that
# name on PATH, in the package of that name (git, tmux, ...).
#
# No script here writes into the checkout but its build directories
# (build*/): scratch files go to a directory of their own under TMPDIR
# (scratch_dir), and one that cannot be made stops the script.

# Without make, a new build directory uses ninja.
if ! command -v make >/dev/null && command -v ninja >/dev/null && [ -z "${CMAKE_GENERATOR:-}" ]; then
  export CMAKE_GENERATOR=Ninja
fi

need_description() {
  case $1 in
    cxx) echo "a C++ compiler (g++ or clang++)" ;;
    cmake) echo "cmake 3.20 or later" ;;
    make) echo "make or ninja" ;;
    gtest) echo "GoogleTest found by CMake" ;;
    hwy) echo "Highway (libhwy-dev), its hwy/highway.h found by the C++ compiler" ;;
    fuzzer) echo "clang++ with its fuzzing runtime (-fsanitize=fuzzer)" ;;
    groff) echo "groff (with the man macros)" ;;
    deb) echo "dpkg-shlibdeps and file (for the Debian package)" ;;
    time) echo "/usr/bin/time" ;;
    screen) echo "GNU screen" ;;
    pyte) echo "pyte (python3-pyte)" ;;
    mke2fs) echo "mke2fs (e2fsprogs)" ;;
    shellcheck) echo "shellcheck" ;;
    pyflakes) echo "pyflakes (pyflakes3)" ;;
    lintian) echo "lintian (with --allow-root)" ;;
    *) echo "$1" ;;
  esac
}

# The package choices of a need, best first, one a line: a line may name
# several packages that go together.
need_packages() {
  case $1 in
    cxx) echo g++ ;;
    gtest) echo libgtest-dev ;;
    hwy) echo libhwy-dev ;;
    fuzzer)
      # The runtime that goes with the clang there is, else clang with the
      # runtime of the release's default clang. Older releases ship the
      # runtime inside libclang-common-N-dev, which clang pulls in.
      local major
      major=$(clang_major)
      if [ -n "$major" ]; then
        echo "libclang-rt-$major-dev"
        echo libclang-rt-dev
        echo "libclang-common-$major-dev"
      else
        echo clang libclang-rt-dev
        echo clang
      fi
      ;;
    groff) echo groff-base ;;
    deb) echo dpkg-dev file ;;
    pyte) echo python3-pyte ;;
    mke2fs) echo e2fsprogs ;;
    pyflakes) echo pyflakes3 ;;
    *) echo "$1" ;;
  esac
}

clang_major() {
  command -v clang++ >/dev/null && clang++ -dumpversion 2>/dev/null | cut -d. -f1
}

# Makes a new directory htm2txt-NAME.XXXXXX under TMPDIR (/tmp where it is
# unset) and prints its path. Where none can be made, it says so in one line
# that names the directory it tried, and fails; the caller then stops, since
# it would otherwise write its scratch files wherever it stands (in the
# checkout). It runs in a command substitution, so the caller exits itself:
#   dir=$(scratch_dir NAME) || exit 1
scratch_dir() {
  local base=${TMPDIR:-/tmp} dir error
  if error=$(mktemp -d "$base/htm2txt-$1.XXXXXX" 2>&1) && dir=$error && [ -n "$dir" ] && [ -d "$dir" ]; then
    printf '%s\n' "$dir"
    return 0
  fi
  [ -n "$error" ] || error="mktemp printed no directory"
  scratch_failure "$base" "${error##*: }"
  return 1
}

# The one line that says that no scratch directory can be made in BASE, for
# REASON.
scratch_failure() {
  local named=TMPDIR
  [ -n "${TMPDIR:-}" ] || named="TMPDIR unset"
  echo "$(basename "$0"): cannot make a scratch directory in $1 ($named): $2" >&2
}

# Runs a probe in a scratch directory of its own, removed afterwards. A
# scratch directory that cannot be made stops the script (scratch_dir); the
# probe never runs anywhere else.
in_scratch() {
  local dir status=0
  dir=$(scratch_dir probe) || exit 1
  (cd -- "$dir" && "$@") >/dev/null 2>&1 || status=$?
  rm -rf -- "$dir"
  return $status
}

probe_gtest() {
  printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(probe CXX)' \
    'find_package(GTest REQUIRED)' >CMakeLists.txt
  cmake -S . -B build
}

# Highway's code for one target, as converter/whole_blocks.cpp builds it.
probe_hwy() {
  local cxx=${CXX:-}
  [ -n "$cxx" ] || cxx=$(command -v c++ || command -v g++ || command -v clang++) || return 1
  printf '%s\n' '#include <hwy/highway.h>' 'namespace hn = hwy::HWY_NAMESPACE;' \
    'int main() { const hn::ScalableTag<unsigned char> d; return hn::Lanes(d) == 0; }' >probe.cpp
  "$cxx" -std=c++20 probe.cpp -o probe
}

probe_fuzzer() {
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >probe.cpp
  clang++ -fsanitize=fuzzer,address,undefined probe.cpp -o probe
}

# Whether a need is met, silently. The probes that build something run in a
# scratch directory of their own (in_scratch), made where a failure to make
# it can still be reported.
has_need() {
  case $1 in
    gtest)
      # Without cmake to ask (itself missing, and reported), its header will do.
      if command -v cmake >/dev/null; then in_scratch probe_gtest; else quietly_has gtest-header; fi
      ;;
    fuzzer) command -v clang++ >/dev/null && in_scratch probe_fuzzer ;;
    hwy) in_scratch probe_hwy ;;
    *) quietly_has "$1" ;;
  esac
}

quietly_has() {
  case $1 in
    cxx)
      if [ -n "${CXX:-}" ]; then command -v "$CXX"; else command -v c++ || command -v g++ || command -v clang++; fi
      ;;
    cmake)
      local version
      version=$(cmake --version 2>/dev/null | head -1 | grep -o '[0-9][0-9.]*') || return 1
      [ "$(printf '%s\n' 3.20 "$version" | sort -V | head -1)" = 3.20 ]
      ;;
    make) command -v make || command -v ninja ;;
    gtest-header) [ -e /usr/include/gtest/gtest.h ] || [ -e /usr/local/include/gtest/gtest.h ] ;;
    groff) printf '.TH PROBE 1\n' | groff -man -ww -z ;;
    deb) command -v dpkg-shlibdeps && command -v file ;;
    time) [ -x /usr/bin/time ] ;;
    # The harness also finds Debian's package from another Python.
    pyte) python3 -c 'import pyte' || /usr/bin/python3 -c 'import pyte' ;;
    # Where a user's PATH leaves out the system's own programs.
    mke2fs) command -v mke2fs || [ -x /usr/sbin/mke2fs ] || [ -x /sbin/mke2fs ] ;;
    # It passes a quoted word and finds an unquoted one.
    shellcheck)
      # shellcheck disable=SC2016 # the probe's script, not to be expanded here
      printf '#!/bin/sh\necho "$1"\n' | shellcheck - && ! printf '#!/bin/sh\necho $1\n' | shellcheck -
      ;;
    # Under any of the names that scripts/check_sources.py runs it by.
    pyflakes) probe_pyflakes pyflakes3 || probe_pyflakes pyflakes || probe_pyflakes python3 -m pyflakes ;;
    # The package test runs it as root (CI) with --allow-root.
    lintian) lintian --allow-root --print-version ;;
    *) command -v "$1" ;;
  esac >/dev/null 2>&1
}

# Whether pyflakes, run as "$@", passes a clean module and finds an unused
# import.
probe_pyflakes() {
  printf 'x = 1\n' | "$@" && ! printf 'import os\n' | "$@"
}

# Installs packages through apt-get, quietly, with the sudo of the caller
# (ensure_needs); fails when apt-get does.
apt_install() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "$@" >/dev/null 2>&1
}

ensure_needs() {
  local need line unmet=() still=()
  for need in "$@"; do
    has_need "$need" || unmet+=("$need")
  done
  [ ${#unmet[@]} -eq 0 ] && return 0

  local sudo=() can_install=yes why=""
  if ! command -v apt-get >/dev/null; then
    can_install="" why="no apt-get to install it with"
  elif [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo=(sudo); else can_install="" why="no sudo to install it with"; fi
  fi
  if [ -n "$can_install" ]; then
    local first=()
    for need in "${unmet[@]}"; do
      line=$(need_packages "$need" | head -1)
      # shellcheck disable=SC2206 # a line names packages apart by blanks
      first+=($line)
    done
    echo "Installing: ${first[*]}"
    "${sudo[@]}" apt-get update -qq >/dev/null 2>&1 || echo "apt-get update failed; trying the package lists there are" >&2
    # All first choices at once. Where that failed (a name this release
    # lacks) or left a need unmet (a runtime its package left out), each
    # need's choices one at a time, until the need is met; a need's choices
    # may depend on what came in meanwhile (clang's version).
    apt_install "${first[@]}" || true
    for need in "${unmet[@]}"; do
      has_need "$need" && continue
      while read -r line; do
        # shellcheck disable=SC2086 # a line names packages apart by blanks
        apt_install $line && has_need "$need" && break
      done < <(need_packages "$need")
    done
  fi
  for need in "${unmet[@]}"; do
    has_need "$need" || still+=("$(need_description "$need")")
  done
  [ ${#still[@]} -eq 0 ] && return 0
  local list
  list=$(printf '%s, ' "${still[@]}")
  echo "$(basename "$0"): missing ${list%, }${why:+ ($why)}" >&2
  exit 1
}
