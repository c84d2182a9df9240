#!/usr/bin/env python3
"""The whole-program benchmark: htm2txt against cat and sed.

Two files are converted: a file of ordinary HTML (CR LF, lines of about 70
bytes) and one of minified HTML (lines of about 30,000 bytes). In every
round each contender runs once on each file, the order of the contenders
turning from round to round; the figures are the medians over the rounds.
Only figures are printed; nothing here passes or fails on a time.

  htm2txt   the program, typed the file's name on a pseudo-terminal
  cat       cat FILE > out: the cost of copying the bytes
  sed       LC_ALL=C sed -e 's/<[^>]*>//g' FILE > out

See contenders.py for how each run is timed and measured.
"""
import argparse
import hashlib
import os
import platform
import statistics
import subprocess
import sys

import contenders

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1000000
GOALS = {"sed": 3.0, "cat": 4.0, "long": 2.0, "memory_kb": 8 * 1024}


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return "%d CPUs (nproc), %s, kernel %s" % (os.cpu_count(), cpu, platform.release())


def make_files(folder, normal_mb, long_mb):
    """The two input files, made again only when the generator or a size
    changed."""
    generator = os.path.join(HERE, "make_html.py")
    with open(generator, "rb") as f:
        stamp = "%s %s %s\n" % (hashlib.sha256(f.read()).hexdigest(), normal_mb, long_mb)
    stamp_file = os.path.join(folder, "inputs.stamp")
    files = {"normal": os.path.join(folder, "normal.htm"), "long": os.path.join(folder, "long.htm")}
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp and all(
            os.path.exists(p) for p in files.values()):
        return files
    print("Making the input files in %s ..." % folder, flush=True)
    for kind, size in (("normal", normal_mb), ("long", long_mb)):
        subprocess.run([sys.executable, generator, kind, files[kind], str(size)], check=True)
    with open(stamp_file, "w") as f:
        f.write(stamp)
    return files


def describe(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.count(b"\r\n")
    longest = max(len(line) for line in data.split(b"\r\n"))
    return len(data), lines, longest


def run_once(contender, binary, folder, kind, path):
    rss = os.path.join(folder, "peak.rss")
    if contender == "htm2txt":
        return contenders.run_htm2txt(binary, folder, kind, rss)
    out = os.path.join(folder, contender + ".out")
    if contender == "cat":
        return contenders.run_command(["cat", path], out, rss)
    env = dict(os.environ, LC_ALL="C")
    return contenders.run_command(["sed", "-e", "s/<[^>]*>//g", path], out, rss, env=env)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the htm2txt executable")
    parser.add_argument("--folder", required=True, help="where the input and output files go")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--normal-mb", type=float, default=100)
    parser.add_argument("--long-mb", type=float, default=10)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    os.makedirs(args.folder, exist_ok=True)
    files = make_files(args.folder, args.normal_mb, args.long_mb)
    kinds = ("normal", "long")
    names = ("htm2txt", "cat", "sed")

    print("Machine: " + machine())
    sizes = {}
    for kind in kinds:
        size, lines, longest = describe(files[kind])
        sizes[kind] = size
        print("Input %-6s %s: %.1f MB, %d lines, %.0f bytes a line on average, longest %d"
              % (kind, os.path.basename(files[kind]), size / MB, lines, size / lines, longest))
    # Warm the page cache, untimed.
    for kind in kinds:
        run_once("cat", binary, args.folder, kind, files[kind])

    times = {(n, k): [] for n in names for k in kinds}
    peaks = {(n, k): 0 for n in names for k in kinds}
    for round_number in range(args.rounds):
        order = names[round_number % 3:] + names[:round_number % 3]
        for kind in kinds:
            for name in order:
                seconds, peak = run_once(name, binary, args.folder, kind, files[kind])
                times[name, kind].append(seconds)
                peaks[name, kind] = max(peaks[name, kind], peak)
        if round_number == 0:
            for kind in kinds:
                # One output line per input line, whatever the stripping kept.
                _, lines_in, _ = describe(files[kind])
                _, lines_out, _ = describe(os.path.join(args.folder, kind + ".txt"))
                if lines_in != lines_out:
                    print("WARNING: %s.txt has %d lines, %s.htm %d" % (kind, lines_out, kind, lines_in))
        print("round %d of %d done" % (round_number + 1, args.rounds), flush=True)

    median = {key: statistics.median(value) for key, value in times.items()}
    print()
    print("%-8s %-7s %10s %10s %10s %9s %10s" % ("file", "tool", "median s", "min s", "max s", "MB/s", "peak RSS"))
    for kind in kinds:
        for name in names:
            t = times[name, kind]
            print("%-8s %-7s %10.4f %10.4f %10.4f %9.1f %7d KB" % (
                kind, name, median[name, kind], min(t), max(t), sizes[kind] / MB / median[name, kind],
                peaks[name, kind]))
    print()
    per_mb = {key: median[key] / (sizes[key[1]] / MB) for key in median}
    for kind in kinds:
        over_sed = median["htm2txt", kind] / median["sed", kind]
        over_cat = median["htm2txt", kind] / median["cat", kind]
        print("%-6s htm2txt/sed %.3f (sed/htm2txt %.2f), htm2txt/cat %.2f, htm2txt %.2f ms per MB"
              % (kind, over_sed, 1 / over_sed, over_cat, 1000 * per_mb["htm2txt", kind]))
    long_over_normal = {n: per_mb[n, "long"] / per_mb[n, "normal"] for n in names}
    print("cost per MB, long lines / normal lines: " + ", ".join(
        "%s %.2f" % (n, long_over_normal[n]) for n in names))
    peak = max(peaks["htm2txt", k] for k in kinds)
    print("htm2txt peak resident set: %d KB" % peak)

    print()
    def goal(text, met):
        print("goal %-58s %s" % (text, "met" if met else "MISSED"))
    for kind in kinds:
        goal("%s: at least %g times as fast as sed" % (kind, GOALS["sed"]),
             median["sed", kind] >= GOALS["sed"] * median["htm2txt", kind])
        goal("%s: within %g times the cost of cat" % (kind, GOALS["cat"]),
             median["htm2txt", kind] <= GOALS["cat"] * median["cat", kind])
    goal("long lines no dearer per byte than %g times normal lines" % GOALS["long"],
         long_over_normal["htm2txt"] <= GOALS["long"])
    goal("peak memory under %d KB" % GOALS["memory_kb"], peak < GOALS["memory_kb"])


if __name__ == "__main__":
    main()
