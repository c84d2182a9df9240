#!/usr/bin/env python3
"""The whole-program benchmark: htm2txt against cat, sed and perl.

Four files are converted: ordinary HTML (CR LF, lines of about 70 bytes),
minified HTML (lines of about 30,000 bytes), the same markup cut into lines
of 10 bytes, and a file that is one comment from its fifth line to a few
lines before its end. In every round each contender runs once on each file,
the order of the contenders turning from round to round; the ordinary file
is converted once more on an ext2 file system mounted from a loop device,
which cannot reserve room for a file (no fallocate), where root can mount
one. The figures are the medians over the rounds. Only figures are printed;
nothing here passes or fails on a time.

  htm2txt   the program, typed the file's name on a pseudo-terminal, its
            scan in the widest vectors of the processor
  portable  the same with HTM2TXT_VECTOR=portable: its portable scan
  before    with --before BINARY: an earlier build of the program, for
            the portable scan against the program before it in one run
  cat       cat FILE > out: the cost of copying the bytes (in the kernel)
  dd        dd if=FILE bs=128K > out: the bytes read into user space and
            written back, 128 KB a request, as htm2txt reads them
  sed       LC_ALL=C sed -e 's/<[^>]*>//g' FILE > out: tags within a line
  perl      a perl one-liner that gives the same bytes as htm2txt (PERL)

The first round compares the bytes of htm2txt's and perl's outputs on every
file, and on a few small files of other line ends, and checks that every
text file has as many lines as its page. Where valgrind is there, callgrind
counts the instructions of a conversion on smaller files of each kind,
less those of a run on an empty page, and shows where they go.

See contenders.py for how each run is timed and measured.
"""
import argparse
import ctypes
import hashlib
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys

import contenders

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1000000

# The inputs: name, size in MB for the timed runs, size for callgrind, what
# it is.
KINDS = (
    ("normal", 100, 5, "normal lines"),
    ("long", 10, 2, "30,000-byte lines"),
    ("short", 20, 2, "10-byte lines"),
    ("comment", 50, 5, "one comment across the file"),
)
NAMES = ["htm2txt", "portable", "cat", "dd", "sed", "perl"]
# The forms of htm2txt, told apart by HTM2TXT_VECTOR ("before", with
# --before, is another binary).
HTM2TXT_ENV = {"htm2txt": {}, "portable": {"HTM2TXT_VECTOR": "portable"}}
# The binary of each form other than the one measured (--before).
OTHER_BINARY = {}

# The goals, as ratios to cat measured in the same run.
CAT_GOALS = {"normal": 1.3, "short": 1.5, "long": 1.15, "comment": 0.8}
SED_GOAL = 15.0  # times as fast as sed on normal lines
EXT2_GOAL = 1.5  # htm2txt on ext2 against htm2txt on ext4 (the other files' file system)
MEMORY_GOAL_KB = 4 * 1024

# Exactly what htm2txt writes: the input ends at the first 1Ah; a last line
# without its line end gets one; CR LF and CR alone end lines (a LF alone is
# a byte of the line), each made a single CR; everything from a "<" to the
# next ">" is deleted but for the line ends in it, across lines, as is every
# ">" outside a tag; each line then ends with CR LF.
PERL = (r's/\x1a.*//s; $_ .= "\r" if length($_) && !/\r\n?\z/; s/\r\n?/\r/g; '
        r's{<[^>]*>?}{$&=~tr/\r//cdr}ge; tr/>//d; s/\r/\r\n/g')

# Small pages of other line ends, on which htm2txt and perl must agree too.
CHECKS = {
    "lfonly": None,  # the start of the normal file with LF line ends (under 32,750 bytes: one line)
    "cronly": None,  # the same with CR alone
    "edges": (b"a\r\r\n\n\rb>c<\r\n<i\r\n>x<y<z>w>v\r\n\nnew\rend\r\n<open\r\n"
              b"x\x1a<after>\r\n"),
    "noend": b"<p>one</p>\r\ntwo<b",
}


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return "%d CPUs (nproc), %s, kernel %s" % (os.cpu_count(), cpu, platform.release())


def file_system(path):
    done = subprocess.run(["df", "--output=fstype", path], stdout=subprocess.PIPE, check=False)
    return (done.stdout.decode().split() + ["", "an unknown file system"])[1]


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def make_file(folder, kind, megabytes, name=None):
    """folder/NAME.htm (NAME: the kind), made again only when the generator
    or the size changed."""
    name = name or kind
    generator = os.path.join(HERE, "make_html.py")
    with open(generator, "rb") as f:
        stamp = "%s %s %s\n" % (hashlib.sha256(f.read()).hexdigest(), kind, megabytes)
    path = os.path.join(folder, name + ".htm")
    stamp_file = os.path.join(folder, name + ".stamp")
    if os.path.exists(path) and os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        return path
    print("Making %s ..." % path, flush=True)
    subprocess.run([sys.executable, generator, kind, path, str(megabytes)], check=True)
    with open(stamp_file, "w") as f:
        f.write(stamp)
    return path


def describe(path):
    """(bytes, lines as htm2txt counts them, longest line)."""
    with open(path, "rb") as f:
        data = f.read()
    data = data.split(b"\x1a", 1)[0]
    pieces = re.split(rb"\r\n?", data)
    if pieces and pieces[-1] == b"":
        pieces.pop()
    return len(data), len(pieces), max((len(p) for p in pieces), default=0)


def out_path(folder, name, kind):
    return os.path.join(folder, kind + ".txt") if name in HTM2TXT_ENV else os.path.join(
        folder, "%s-%s.out" % (name, kind))


def vector_target(binary, env):
    """The form of htm2txt's scan that runs here under env, as
    htm2txt-vector-target (built beside the program) says."""
    tool = os.path.join(os.path.dirname(binary), "htm2txt-vector-target")
    if not os.access(tool, os.X_OK):
        return "unknown (no %s)" % tool
    return subprocess.run([tool], env=dict(os.environ, **env), check=True,
                          capture_output=True, text=True).stdout.strip()


def run_once(name, binary, folder, kind):
    rss = os.path.join(folder, "peak.rss")
    # Every contender writes a new file: the output of the round before is
    # removed untimed, so that no run pays for cutting an old file down.
    out = out_path(folder, name, kind)
    if os.path.exists(out):
        os.unlink(out)
    if name in HTM2TXT_ENV:
        return contenders.run_htm2txt(OTHER_BINARY.get(name, binary), folder, kind, rss,
                                      env=HTM2TXT_ENV[name])
    path = os.path.join(folder, kind + ".htm")
    if name == "cat":
        return contenders.run_command(["cat", path], out, rss)
    if name == "dd":
        return contenders.run_command(["dd", "if=" + path, "bs=128K", "status=none"], out, rss)
    if name == "sed":
        return contenders.run_command(["sed", "-e", "s/<[^>]*>//g", path], out, rss,
                                      env=dict(os.environ, LC_ALL="C"))
    return contenders.run_command(["perl", "-0777", "-pe", PERL, path], out, rss,
                                  env=dict(os.environ, LC_ALL="C"))


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        while True:
            x, y = f.read(1 << 20), g.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


# ---------------------------------------------------------------------------
# The ext2 file system on a loop device.


class Ext2:
    """An ext2 file system in a file, mounted on folder/ext2 for the time of
    the run; `why` says why there is none."""

    def __init__(self, folder, source):
        self.image = os.path.join(folder, "ext2.img")
        self.dir = os.path.join(folder, "ext2")
        self.mounted = False
        self.why = ""
        self.fallocate = ""
        if os.geteuid() != 0:
            self.why = "mounting a loop device needs root"
        elif shutil.which("mke2fs") is None or shutil.which("mount") is None:
            self.why = "no mke2fs or mount (e2fsprogs, mount)"
        if self.why:
            return
        os.makedirs(self.dir, exist_ok=True)
        if os.path.ismount(self.dir):
            subprocess.run(["umount", self.dir], check=False)
        size = 3 * os.path.getsize(source) + 64 * MB  # the page, htm2txt's and cat's outputs
        with open(self.image, "wb") as f:
            f.truncate(size)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        made = subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", self.image], **quiet)
        if made.returncode != 0:
            self.why = "mke2fs failed: " + made.stdout.decode(errors="replace").strip()
            return
        mounted = subprocess.run(["mount", "-o", "loop", self.image, self.dir], **quiet)
        if mounted.returncode != 0:
            self.why = "mount -o loop failed: " + mounted.stdout.decode(errors="replace").strip()
            return
        self.mounted = True
        shutil.copyfile(source, os.path.join(self.dir, os.path.basename(source)))
        # The system call itself: the C library's posix_fallocate would
        # write zeros where the file system cannot reserve room.
        libc = ctypes.CDLL(None, use_errno=True)
        libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_long, ctypes.c_long]
        probe = os.path.join(self.dir, "probe")
        with open(probe, "wb") as f:
            if libc.fallocate(f.fileno(), 0, 0, 4096) == 0:
                self.fallocate = "fallocate works there (unexpected for ext2)"
            else:
                self.fallocate = "fallocate fails there: %s" % os.strerror(ctypes.get_errno())
        os.unlink(probe)

    def close(self):
        if self.mounted:
            subprocess.run(["umount", self.dir], check=False)
            self.mounted = False
        if os.path.exists(self.image):
            os.unlink(self.image)


# ---------------------------------------------------------------------------
# Instructions, by callgrind.


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise contenders.Failure("no total in " + path)


def count_instructions(valgrind, binary, folder, files):
    """Runs htm2txt under callgrind on an empty page and on each of files
    ({kind: path}, all in folder): {kind: (instructions, profile file)},
    the empty page's under "empty"."""
    counts = {}
    for kind in ("empty",) + tuple(files):
        profile = os.path.join(folder, "callgrind.%s" % kind)
        argv = [valgrind, "--tool=callgrind", "--callgrind-out-file=" + profile, binary]
        contenders.converse(argv, folder, kind, timeout=1200.0)
        counts[kind] = (callgrind_total(profile), profile)
    return counts


def functions(profile):
    """{function: instructions (self)}, as callgrind_annotate gives them."""
    done = subprocess.run(["callgrind_annotate", "--inclusive=no", "--auto=no", "--threshold=100", profile],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    costs = {}
    for line in done.stdout.decode(errors="replace").splitlines():
        m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(\S.*)$", line)
        if m and "PROGRAM TOTALS" not in line:
            name = re.sub(r"\s*\[[^\]]*\]$", "", m.group(2)).split(":", 1)[-1]
            costs[name] = costs.get(name, 0) + int(m.group(1).replace(",", ""))
    return costs


def top_functions(profile, empty_profile, count):
    """The functions that the conversion costs most instructions in (self,
    less their instructions in the run on an empty page):
    [(instructions, name)]."""
    empty = functions(empty_profile)
    rows = [(n - empty.get(name, 0), name) for name, n in functions(profile).items()]
    rows.sort(reverse=True)
    return rows[:count]


def profile_section(binary, folder):
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        print("Instructions: not counted, valgrind is not installed")
        return None
    cg_folder = os.path.join(folder, "callgrind")
    os.makedirs(cg_folder, exist_ok=True)
    files = {kind: make_file(cg_folder, kind, size) for kind, _, size, _ in KINDS}
    open(os.path.join(cg_folder, "empty.htm"), "wb").close()
    print("Counting instructions with callgrind (%s) ..." % binary, flush=True)
    counts = count_instructions(valgrind, binary, cg_folder, files)
    empty = counts["empty"][0]
    per_line = {}
    print("Instructions (callgrind), less the %d of a run on an empty page:" % empty)
    for kind, path in files.items():
        size, lines, _ = describe(path)
        work = counts[kind][0] - empty
        per_line[kind] = work / lines
        print("  %-8s %.1f MB, %d lines: %d instructions, %.0f a line, %.2f a byte"
              % (kind, size / MB, lines, work, work / lines, work / size))
    for kind, _, _, _ in KINDS:
        rows = top_functions(counts[kind][1], counts["empty"][1], 8)
        size, lines, _ = describe(files[kind])
        work = counts[kind][0] - empty
        print("  where they go, %s (self, less the empty page's; share, a line, a byte):" % kind)
        for instructions, name in rows:
            if instructions > 0:
                print("    %12d %5.1f %% %9.1f %6.2f  %s" % (
                    instructions, 100 * instructions / work, instructions / lines, instructions / size,
                    name if len(name) < 100 else name[:97] + "..."))
    return per_line


# ---------------------------------------------------------------------------


def spread(values):
    return "%.2f to %.2f" % (min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the htm2txt executable")
    parser.add_argument("--folder", required=True, help="where the input and output files go")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-ext2", action="store_true", help="leave out the run on ext2")
    parser.add_argument("--no-callgrind", action="store_true", help="leave out counting instructions")
    parser.add_argument("--profile-binary", help="the htm2txt whose instructions are counted (default: --binary)")
    parser.add_argument("--scale", type=float, default=1.0, help="a factor on the sizes of the timed files")
    parser.add_argument("--before", help="an earlier htm2txt, timed beside the portable form as 'before'")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if args.before:
        NAMES.insert(2, "before")
        HTM2TXT_ENV["before"] = {}
        OTHER_BINARY["before"] = os.path.abspath(args.before)
    folder = os.path.abspath(args.folder)
    os.makedirs(folder, exist_ok=True)
    files = {kind: make_file(folder, kind, size * args.scale) for kind, size, _, _ in KINDS}
    kinds = tuple(files)

    print("Machine: " + machine() + "; " + load())
    print("Files in %s, on %s" % (folder, file_system(folder)))
    print("htm2txt: " + binary)
    for name, env in HTM2TXT_ENV.items():
        if name in OTHER_BINARY:
            print("%s: %s" % (name, OTHER_BINARY[name]))
        else:
            print("%s: the scan in %s" % (name, vector_target(binary, env)))
    sizes = {}
    lines = {}
    for kind, _, _, what in KINDS:
        size, count, longest = describe(files[kind])
        sizes[kind], lines[kind] = size, count
        print("Input %-8s %-16s %6.1f MB, %9d lines, %6.0f bytes a line on average, longest %d (%s)"
              % (kind, os.path.basename(files[kind]), size / MB, count, size / count, longest, what))

    ext2 = None
    if not args.no_ext2:
        ext2 = Ext2(folder, files["normal"])
        if ext2.mounted:
            print("ext2: %s mounted from a loop device on %s; %s" % (ext2.image, ext2.dir, ext2.fallocate))
        else:
            print("ext2: left out, %s" % ext2.why)
    try:
        runs = [(kind, folder) for kind in kinds]
        if ext2 and ext2.mounted:
            runs.append(("ext2", ext2.dir))
        # Warm the page cache, untimed.
        for kind, where in runs:
            run_once("cat", binary, where, "normal" if kind == "ext2" else kind)

        times = {}
        cpu = {}
        peaks = {}
        for round_number in range(args.rounds):
            shift = round_number % len(NAMES)
            order = NAMES[shift:] + NAMES[:shift]
            for kind, where in runs:
                page = "normal" if kind == "ext2" else kind
                for name in order:
                    if kind == "ext2" and name not in ("htm2txt", "cat"):
                        continue
                    seconds, (peak, processor) = run_once(name, binary, where, page)
                    times.setdefault((name, kind), []).append(seconds)
                    cpu.setdefault((name, kind), []).append(processor)
                    peaks[name, kind] = max(peaks.get((name, kind), 0), peak)
            if round_number == 0:
                first_round_checks(binary, folder, runs, lines)
            print("round %d of %d done (%s)" % (round_number + 1, args.rounds, load()), flush=True)
    finally:
        if ext2:
            ext2.close()

    report(times, cpu, peaks, sizes, lines, kinds)
    profiled = os.path.abspath(args.profile_binary) if args.profile_binary else binary
    per_line = None if args.no_callgrind else profile_section(profiled, folder)
    goals(times, cpu, peaks, kinds, per_line)


def first_round_checks(binary, folder, runs, lines):
    """The bytes of htm2txt's and perl's outputs, and one output line per
    input line."""
    for kind, where in runs:
        page = "normal" if kind == "ext2" else kind
        text = os.path.join(where, page + ".txt")
        _, count, _ = describe(text)
        if count != lines[page]:
            print("WARNING: %s: the text file has %d lines, the page %d" % (kind, count, lines[page]))
        other = os.path.join(folder, page + ".txt") if kind == "ext2" else out_path(folder, "perl", kind)
        if not same_bytes(text, other):
            print("WARNING: %s: htm2txt's output differs from %s" % (kind, other))
    check_folder = os.path.join(folder, "check")
    os.makedirs(check_folder, exist_ok=True)
    with open(os.path.join(folder, "normal.htm"), "rb") as f:
        start = f.read(40000)
    start = start[:start.rfind(b"\r\n", 0, 32000) + 2]
    pages = dict(CHECKS, lfonly=start.replace(b"\r\n", b"\n"), cronly=start.replace(b"\r\n", b"\r"))
    differ = []
    for name, data in pages.items():
        with open(os.path.join(check_folder, name + ".htm"), "wb") as f:
            f.write(data)
        run_once("perl", binary, check_folder, name)
        for form in HTM2TXT_ENV:
            if form in OTHER_BINARY:
                continue
            run_once(form, binary, check_folder, name)
            if not same_bytes(os.path.join(check_folder, name + ".txt"), out_path(check_folder, "perl", name)):
                differ.append("%s (%s)" % (name, form))
    checked = ", ".join(kind for kind, _ in runs) + ", " + ", ".join(pages)
    if differ:
        print("WARNING: htm2txt and perl differ on " + ", ".join(differ))
    else:
        print("Same bytes from htm2txt and perl on %s; as many lines out as in" % checked)


def report(times, cpu, peaks, sizes, lines, kinds):
    median = {key: statistics.median(value) for key, value in times.items()}
    keys = [(n, k) for k in kinds + ("ext2",) for n in NAMES if (n, k) in times]
    print()
    print("%-8s %-7s %9s %9s %9s %8s %8s %7s %7s %9s" % (
        "file", "tool", "median s", "min s", "max s", "MB/s", "ns/line", "user s", "sys s", "peak RSS"))
    for name, kind in keys:
        t = times[name, kind]
        size = sizes["normal" if kind == "ext2" else kind]
        count = lines["normal" if kind == "ext2" else kind]
        user = statistics.median(u for u, _ in cpu[name, kind])
        system = statistics.median(s for _, s in cpu[name, kind])
        print("%-8s %-7s %9.4f %9.4f %9.4f %8.1f %8.1f %7.2f %7.2f %6d KB" % (
            kind, name, median[name, kind], min(t), max(t), size / MB / median[name, kind],
            1e9 * median[name, kind] / count, user, system, peaks[name, kind]))
    print()
    print("Ratios of the medians (in brackets: the lowest and highest ratio within one round)")
    pairs = (("htm2txt", "cat"), ("portable", "cat"), ("htm2txt", "dd"), ("dd", "cat"),
             ("sed", "htm2txt"), ("perl", "htm2txt"))
    if "before" in NAMES:
        pairs += (("portable", "before"), ("htm2txt", "before"))
    print("%-8s" % "file" + "".join(" %-22s" % ("%s/%s" % pair) for pair in pairs))
    for kind in kinds + ("ext2",):
        if ("htm2txt", kind) not in times:
            continue
        cells = []
        for top, bottom in pairs:
            if (top, kind) in times and (bottom, kind) in times:
                rounds = [a / b for a, b in zip(times[top, kind], times[bottom, kind])]
                cells.append("%5.2f (%s)" % (median[top, kind] / median[bottom, kind], spread(rounds)))
            else:
                cells.append("-")
        print("%-8s" % kind + "".join(" %-22s" % cell for cell in cells))
    if ("htm2txt", "ext2") in times:
        rounds = [a / b for a, b in zip(times["htm2txt", "ext2"], times["htm2txt", "normal"])]
        print("htm2txt on ext2 / on the other file system, normal lines: %.2f (%s)" % (
            median["htm2txt", "ext2"] / median["htm2txt", "normal"], spread(rounds)))
        rounds = [a / b for a, b in zip(times["cat", "ext2"], times["cat", "normal"])]
        print("cat on ext2 / on the other file system, normal lines: %.2f (%s): the file system's own cost" % (
            median["cat", "ext2"] / median["cat", "normal"], spread(rounds)))
    forms = [n for n in HTM2TXT_ENV if n not in OTHER_BINARY]
    print("htm2txt peak resident set: %d KB" % max(peaks[n, k] for k in kinds + ("ext2",)
                                                   for n in forms if (n, k) in peaks))
    print()


def goals(times, cpu, peaks, kinds, per_line):
    median = {key: statistics.median(value) for key, value in times.items()}

    def goal(text, met, figure):
        print("goal %-62s %-6s (%s)" % (text, "met" if met else "MISSED", figure))

    def processor(name, kind):
        return tuple(statistics.median(c[i] for c in cpu[name, kind]) for i in (0, 1))

    for kind in ("normal", "short", "long", "comment"):
        ratio = median["htm2txt", kind] / median["cat", kind]
        figure = "%.2f; dd %.2f times cat, htm2txt %.2f times dd" % (
            ratio, median["dd", kind] / median["cat", kind], median["htm2txt", kind] / median["dd", kind])
        if ratio > CAT_GOALS[kind]:
            # The measured reason: where htm2txt's time beyond dd's copy
            # goes, in user space (the scan) or in the kernel.
            (user, system), (dd_user, dd_system) = processor("htm2txt", kind), processor("dd", kind)
            figure += "; %.1f ms beyond dd; user s %.2f (dd %.2f), sys s %.2f (dd %.2f)" % (
                1000 * (median["htm2txt", kind] - median["dd", kind]), user, dd_user, system, dd_system)
        goal("%s: at most %g times cat" % (kind, CAT_GOALS[kind]), ratio <= CAT_GOALS[kind], figure)
    ratio = median["sed", "normal"] / median["htm2txt", "normal"]
    figure = "%.2f" % ratio
    if ratio < SED_GOAL:
        figure += "; htm2txt %.1f ms, of which %.1f beyond dd" % (
            1000 * median["htm2txt", "normal"], 1000 * (median["htm2txt", "normal"] - median["dd", "normal"]))
    goal("normal: at least %g times as fast as sed" % SED_GOAL, ratio >= SED_GOAL, figure)
    if ("htm2txt", "ext2") in times:
        ratio = median["htm2txt", "ext2"] / median["htm2txt", "normal"]
        figure = "%.2f" % ratio
        if ratio > EXT2_GOAL:
            # The measured reason: the file system's own cost, which cat
            # pays too, against htm2txt's time beside cat's there.
            figure += "; cat there %.2f times its time here, htm2txt %.2f times cat there" % (
                median["cat", "ext2"] / median["cat", "normal"], median["htm2txt", "ext2"] / median["cat", "ext2"])
        goal("ext2 without fallocate: within %g times the same on ext4" % EXT2_GOAL, ratio <= EXT2_GOAL, figure)
    else:
        print("goal %-62s %-6s" % ("ext2 without fallocate: within %g times the same on ext4" % EXT2_GOAL,
                                   "not measured"))
    if "before" in NAMES:
        worst = max(median["portable", k] / median["before", k] for k in kinds)
        rounds = [a / b for k in kinds for a, b in zip(times["portable", k], times["before", k])]
        goal("the portable scan no slower than the program before", worst <= 1.0,
             "portable / before: " + ", ".join(
                 "%s %.2f" % (k, median["portable", k] / median["before", k]) for k in kinds)
             + "; within one round " + spread(rounds))
    peak = max(v for (n, _), v in peaks.items() if n in HTM2TXT_ENV and n not in OTHER_BINARY)
    goal("peak memory under %d KB" % MEMORY_GOAL_KB, peak < MEMORY_GOAL_KB, "%d KB" % peak)
    if per_line:
        print("instructions per line (callgrind): " + ", ".join(
            "%s %.0f" % (k, per_line[k]) for k in kinds))


if __name__ == "__main__":
    main()
