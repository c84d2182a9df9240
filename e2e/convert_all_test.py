#!/usr/bin/env python3
"""Tests of scripts/convert-all with the built program, one folder a case.

Usage: e2e/convert_all_test.py PATH-TO-htm2txt

Each case makes a folder, runs convert-all on it with no terminal of its
own (as in CI), and compares its standard output, its exit status and the
files the folder holds afterwards, byte for byte. Prints "PASS name" or
"FAIL name: reason" a case, then the totals; exits 1 when a case failed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import lines  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "convert-all")
DIRECTORY = None  # a value of a case's files: an empty directory

GOOD = {"index.htm": lines("<h1>Index</h1>", "<p>text &amp; more</p>")}
GOOD_TEXT = {"index.txt": lines("Index", "text &amp; more")}
LONG = lines("first <b>line</b>", "x" * 40000, "third")

# name, files before, the output, the exit status, the files added after.
CASES = [
    ("every_page_converted",
     dict(GOOD, **{"Upper.HTM": lines("<i>upper</i>"), "a,b.htm": lines("<i>comma</i>"),
                   "readme.txt": lines("not a page"), ".hidden.htm": lines("hidden"), "dir.htm": DIRECTORY}),
     ["Upper.HTM: converted", "a,b.htm: converted", "index.htm: converted"], 0,
     dict(GOOD_TEXT, **{"upper.txt": lines("upper"), "a,b.txt": lines("comma")})),
    ("a_page_fails",
     dict(GOOD, **{"long.htm": LONG}),
     ["index.htm: converted", "long.htm: Error 15 at pgm-ctr: 287", "1 of 2 pages failed"], 1,
     dict(GOOD_TEXT, **{"long.txt": lines("first line")})),
    ("no_page", {"readme.txt": lines("not a page")}, None, 0, {}),
]


def run_case(program: str, name: str, files: dict, output, status: int, added: dict) -> str:
    """Runs one case; gives "" when it passed, else the reason."""
    folder = tempfile.mkdtemp(prefix="htm2txt-convert-all.")
    try:
        for file, data in files.items():
            if data is DIRECTORY:
                os.mkdir(os.path.join(folder, file))
            else:
                with open(os.path.join(folder, file), "wb") as f:
                    f.write(data)
        done = subprocess.run(["setsid", "-w", SCRIPT, folder], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=dict(os.environ, HTM2TXT=program), timeout=300)
        got = done.stdout.decode(errors="replace").splitlines()
        want = output if output is not None else ["convert-all: no *.htm page in %s" % folder]
        if got != want or done.returncode != status:
            return "output %r, exit %d; expected %r, exit %d%s" % (
                got, done.returncode, want, status, "\n" + done.stderr.decode(errors="replace"))
        expected = dict(files, **added)
        present = sorted(os.listdir(folder))
        if present != sorted(expected):
            return "files after: %s; expected %s" % (" ".join(present), " ".join(sorted(expected)))
        for file, data in added.items():
            with open(os.path.join(folder, file), "rb") as f:
                if f.read() != data:
                    return "%s differs from the expected bytes" % file
        return ""
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def not_a_directory(program: str) -> str:
    done = subprocess.run([SCRIPT, os.path.join(tempfile.gettempdir(), "htm2txt-no-such-folder")],
                          stdin=subprocess.DEVNULL, capture_output=True, env=dict(os.environ, HTM2TXT=program))
    if done.returncode != 2 or b"is not a directory" not in done.stderr:
        return "exit %d, %r; expected exit 2 and 'is not a directory'" % (done.returncode, done.stderr)
    return ""


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    results = [(case[0], run_case(program, *case)) for case in CASES]
    results.append(("not_a_directory", not_a_directory(program)))
    for name, reason in results:
        print("PASS %s" % name if not reason else "FAIL %s: %s" % (name, reason))
    failed = sum(1 for _, reason in results if reason)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
