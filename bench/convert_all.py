#!/usr/bin/env python3
"""The convert-all benchmark: pages per second of scripts/convert-all on a
folder of 10,000 small pages (two lines of HTML each, 8.3 names: the
listing of long names is the program's own cost, which bench/listing.py
measures), at -j 1 and at the default (one program a processor), its
output to a pipe. The text files
are removed before each run, so that every run creates them. Only figures
are printed; the lines of each run are checked against those of the
first, and every page must be converted.

Usage: bench/convert_all.py --binary PATH [--pages N] [--folder DIR] [--rounds N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "convert-all")


def folder_of(base: str, count: int) -> str:
    folder = os.path.join(base, "convert-all-short-%d" % count)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        path = os.path.join(folder, "p%04d.htm" % i)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(b"<h1>Page %d</h1>\r\n<p>Some <b>text</b> &amp; more.</p>\r\n" % i)
    return folder


def one_run(binary: str, folder: str, option: list) -> tuple:
    for name in os.listdir(folder):
        if name.endswith(".txt"):
            os.unlink(os.path.join(folder, name))
    start = time.perf_counter()
    done = subprocess.run([SCRIPT] + option + [folder], stdin=subprocess.DEVNULL, capture_output=True,
                          env=dict(os.environ, HTM2TXT=binary))
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("convert-all %s: exit %d\n%s" % (" ".join(option), done.returncode, done.stderr.decode()))
    return seconds, done.stdout


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--pages", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--folder", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "htm2txt-bench"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    folder = folder_of(args.folder, args.pages)
    processors = len(os.sched_getaffinity(0))
    print("convert-all on %d pages, %d processors, %d round(s), medians:" % (args.pages, processors, args.rounds))
    first = None
    for label, option in (("-j 1", ["-j", "1"]), ("default (-j %d)" % processors, [])):
        times = []
        for _ in range(args.rounds):
            seconds, lines = one_run(binary, folder, option)
            if first is None:
                first = lines
            elif lines != first:
                sys.exit("convert-all %s printed other lines than the first run" % label)
            times.append(seconds)
        median = statistics.median(times)
        print("  %-16s %7.1f s  %7.0f pages/s" % (label, median, args.pages / median), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
