#!/usr/bin/env python3
"""The folder converter's benchmark: pages a second of scripts/convert-all
on folders of 1,000, 8,000 and 100,000 small pages (two lines of HTML each,
8.3 names) and on a tree of many small folders, at the default -j (one
process a processor) and at -j 1, its output to a pipe; beside each, the
time that one process (cp -R) takes to copy the same pages to new files,
read once and written once, and the ratio of the two; then the growth
from 1,000 to 8,000 pages (linear is 8).

The text files are removed before each run, so that every run creates
them, and the copy is removed before each copy. Only figures are printed;
every page must be converted, and the lines of each run must be those of
the first.

Usage: bench/convert_all.py --binary PATH [--rounds N] [--folder DIR] [--sizes 1000,8000,100000]
                            [--tree FOLDERSxPAGES]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "convert-all")
PAGE = b"<h1>Page %d</h1>\r\n<p>Some <b>text</b> &amp; more.</p>\r\n"


def pages_in(folder: str, count: int, first: int = 0) -> None:
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        path = os.path.join(folder, "p%05d.htm" % i)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(PAGE % (first + i))


def folder_of(base: str, count: int) -> str:
    folder = os.path.join(base, "convert-all-%d" % count)
    pages_in(folder, count)
    return folder


def tree_of(base: str, folders: int, pages: int) -> str:
    top = os.path.join(base, "convert-all-tree-%dx%d" % (folders, pages))
    for f in range(folders):
        pages_in(os.path.join(top, "d%02d" % (f % 37), "f%04d" % f), pages, f * pages)
    return top


def remove_texts(top: str) -> None:
    for folder, _, names in os.walk(top):
        for name in names:
            if name.endswith(".txt"):
                os.unlink(os.path.join(folder, name))


def convert(binary: str, top: str, option: list, count: int) -> tuple:
    remove_texts(top)
    start = time.perf_counter()
    done = subprocess.run([SCRIPT] + option + [top], stdin=subprocess.DEVNULL, capture_output=True,
                          env=dict(os.environ, HTM2TXT=binary))
    seconds = time.perf_counter() - start
    if done.returncode != 0 or not done.stdout.endswith(b"%d of %d pages converted\n" % (count, count)):
        sys.exit("convert-all %s %s: exit %d\n%s" % (" ".join(option), top, done.returncode,
                                                    done.stderr.decode(errors="replace")))
    return seconds, done.stdout


def copy(top: str) -> float:
    target = top + ".copy"
    shutil.rmtree(target, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run(["cp", "-R", top, target], check=True)
    seconds = time.perf_counter() - start
    shutil.rmtree(target)
    return seconds


def measure(binary: str, label: str, top: str, count: int, options: list, rounds: int) -> dict:
    copies = statistics.median(copy(top) for _ in range(rounds))
    figures = {}
    for name, option in options:
        first = None
        times = []
        for _ in range(rounds):
            seconds, lines = convert(binary, top, option, count)
            if first is None:
                first = lines
            elif lines != first:
                sys.exit("convert-all %s printed other lines than its first run" % name)
            times.append(seconds)
        median = statistics.median(times)
        figures[name] = median
        print("  %-22s %-14s %8.3f s %9.0f pages/s  %5.2f x the copy (%.3f s)"
              % (label, name, median, count / median, median / copies, copies), flush=True)
    return figures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="1000,8000,100000")
    parser.add_argument("--tree", default="1000x10", help="folders x pages a folder")
    parser.add_argument("--folder", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "htm2txt-bench"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    processors = len(os.sched_getaffinity(0))
    default = "default (-j %d)" % processors
    print("convert-all, %d processors, medians of %d rounds (one round from 100,000 pages on):"
          % (processors, args.rounds))
    times = {}
    for count in (int(size) for size in args.sizes.split(",")):
        options = [(default, [])] + ([("-j 1", ["-j", "1"])] if count <= 8000 else [])
        rounds = args.rounds if count < 100000 else 1
        times[count] = measure(binary, "%d pages" % count, folder_of(args.folder, count), count, options, rounds)
    folders, per_folder = (int(n) for n in args.tree.split("x"))
    measure(binary, "tree %d x %d pages" % (folders, per_folder), tree_of(args.folder, folders, per_folder),
            folders * per_folder, [(default + " -r", ["-r"])], args.rounds)
    if 1000 in times and 8000 in times:
        for name in times[1000]:
            print("  growth from 1,000 to 8,000 pages, %s: %.1f (linear is 8)"
                  % (name, times[8000][name] / times[1000][name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
