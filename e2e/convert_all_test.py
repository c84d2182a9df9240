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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import PROMPT, Failure, PtyProgram, lines  # noqa: E402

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
     ["Upper.HTM: converted", "a,b.htm: converted", "index.htm: converted", "3 of 3 pages converted"], 0,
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


# Every kind of name a folder of pages holds: the host name, the keys a user
# types at the prompt for it (what the listing shows: code page 437 glyphs
# for bytes outside ASCII and for the short forms of long names), and the
# page. Case twins (index.htm, INDEX.HTM, Index.HTM; Mixed.Htm, mixed.htm;
# REPORT.htm, Report.HTM, report.htm) write the same text file, the later
# page's last. A name the same as another but for the letter case of its
# extension is listed with a tail (mixed.HTM as mixed~2, Ü.HTM as Ü~2): its
# name part typed opens the other, whose extension is spelled as the
# program puts it after the name.
NAMES = [
    ("日本.htm", "µùÑµ£¼"),                        # UTF-8 outside the code page
    (b"caf\xe9.htm", "cafΘ"),                      # Latin-1 bytes
    ("Über.htm", "Über"),                          # UTF-8 inside the code page
    ("日本語のページ1.htm", "µùÑµ£¼Φ¬"),           # long, outside the code page:
    ("日本語のページ2.htm", "µùÑµ£¼~2"),           # twins of the same short form
    (b"r\xe9sum\xe9 long name.htm", "rΘsumΘlo"),
    ("Upper.HTM", "Upper"),
    ("a b.htm", "a b"),
    (" lead.htm", '" lead"'),
    ("trail .htm", "trail "),
    ("a,b.htm", '"a,b"'),
    ('a"b.htm', 'a"b'),                             # a double quote inside
    ('"q.htm', "_q"),                               # one that would start a quoted answer
    ('a",c.htm', "a__c"),                           # one beside a comma
    ("star*.htm", "star_"),
    ("c:x.htm", "c_x"),
    ("back\\slash.htm", "back_sla"),
    ("tab\there.htm", "tab\there"),
    ("del\x7f.htm", "del\u2302"),
    ("longfilename1.htm", "longfilename1"),
    ("longfilename2.htm", "longfilename2"),
    ("reference-manual-of-the-whole-system.htm", "reference-manual-of-the-whole-system"),
    ("x" * 247 + ".htm", "x" * 247),
    ("index.htm", "index"),
    ("INDEX.HTM", "INDEX"),
    ("Index.HTM", "Index"),                         # neither upper-cased nor spelled as typed
    ("Mixed.Htm", "Mixed"),
    ("mixed.htm", "mixed"),
    ("mixed.HTM", "mixed~2"),                       # twins but for the extension's case
    ("REPORT.htm", "REPORT"),
    ("Report.HTM", "Report"),
    ("report.htm", "report"),
    ("Ü.htm", "Ü"),                                 # UTF-8 twins
    ("Ü.HTM", "Ü~2"),
    ("Über.HTM", "Über~2"),
]
# Beside them, what is listed or present but no page: a directory, a long
# extension, a hidden page, a text file.
NOT_PAGES = {"dir.htm": DIRECTORY, "notes.html": lines("notes"), ".hidden.htm": lines("hidden"),
             "readme.txt": lines("readme")}


def page_files() -> dict:
    files = dict(NOT_PAGES)
    for number, (name, _) in enumerate(NAMES):
        files[name] = lines("<h1>%d</h1>" % number, "<p>page <b>%r</b></p>" % name)
    return files


def make_folder(files: dict) -> str:
    folder = tempfile.mkdtemp(prefix="htm2txt-convert-all.")
    for file, data in files.items():
        path = os.path.join(os.fsencode(folder), os.fsencode(file) if isinstance(file, str) else file)
        if data is DIRECTORY:
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    return folder


def folder_bytes(folder: str) -> dict:
    """Every entry of a folder: its bytes, or DIRECTORY."""
    found = {}
    for name in os.listdir(os.fsencode(folder)):
        path = os.path.join(os.fsencode(folder), name)
        if os.path.isdir(path):
            found[name] = DIRECTORY
        else:
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def by_hand(program: str, folder: str, keys: bytes) -> str:
    """The dialogue: the program in the folder, keys and Enter typed at its
    prompt; "" when it ended with status 0 (what it wrote is compared
    afterwards)."""
    run = PtyProgram([program], folder, env={"TERM": "xterm"}, name="htm2txt")
    try:
        run.wait_for_text(PROMPT, 60)
        run.type(keys + b"\r")
        status, _ = run.wait_exit(60)
        return "" if status == 0 else "exit status %d" % status
    except Failure as e:
        return e.reason
    finally:
        run.close()


def every_kind_of_name(program: str, jobs: list) -> str:
    """Each page typed by hand in page order gives the reference folder;
    convert-all on a copy must convert every page and leave the same bytes."""
    files = page_files()
    reference = make_folder(files)
    folders = [reference]
    try:
        for name, keys in sorted(NAMES, key=lambda row: os.fsencode(row[0]) if isinstance(row[0], str) else row[0]):
            reason = by_hand(program, reference, keys.encode())
            if reason:
                return "typing %r for %r by hand: %s" % (keys, name, reason)
        want = folder_bytes(reference)
        pages = sorted(os.fsencode(name) if isinstance(name, str) else name for name, _ in NAMES)
        want_lines = [page + b": converted" for page in pages] + [b"%d of %d pages converted" % (len(pages), len(pages))]
        for option in jobs:
            folder = make_folder(files)
            folders.append(folder)
            done = subprocess.run(["setsid", "-w", SCRIPT] + option + [folder], stdin=subprocess.DEVNULL,
                                  capture_output=True, env=dict(os.environ, HTM2TXT=program), timeout=300)
            got_lines = done.stdout.splitlines()
            if got_lines != want_lines or done.returncode != 0:
                return "%s: output %r, exit %d%s" % (" ".join(option) or "default", got_lines, done.returncode,
                                                     "\n" + done.stderr.decode(errors="replace"))
            if b"\x1b" in done.stdout:
                return "escape bytes in the output to a pipe"
            got = folder_bytes(folder)
            if got != want:
                differ = sorted(set(got) ^ set(want)) + sorted(n for n in set(got) & set(want) if got[n] != want[n])
                return "%s: the folder differs from the one typed by hand in %r" % (" ".join(option) or "default", differ)
        return ""
    finally:
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)


def left_in(folder: str) -> list:
    """The processes whose current directory is the folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/cwd" % pid) == os.path.realpath(folder):
                found.append(int(pid))
        except OSError:
            pass
    return found


def on_a_terminal(program: str) -> str:
    """On a terminal a status line is drawn and erased again before each
    page line and at the end, where the summary follows; Ctrl+C ends every
    program started, and convert-all with status 130."""
    folder = make_folder({"page%03d.htm" % n: lines("<p>%d</p>" % n) for n in range(40)})
    try:
        for interrupt in (False, True):
            run = PtyProgram([SCRIPT, "-j", "2", folder], folder, env={"HTM2TXT": program}, name="convert-all")
            seen = b""
            try:
                deadline = time.monotonic() + 300
                while not interrupt or b"pages done" not in seen or b"page001.htm: converted" not in seen:
                    data = run.read(deadline)
                    if data is None:
                        break
                    seen += data
                if interrupt:
                    run.type(b"\x03")
                status, _ = run.wait_exit(60)
            finally:
                run.close()
            if not interrupt:
                shown = seen.split(b"\r\x1b[K")
                if len(shown) < 3 or not any(b"of 40 pages done, 0 failed" in part for part in shown):
                    return "no status line on the terminal: %r" % seen[:400]
                last = shown[-1]  # what stays after the status line was last erased
                if b"pages done" in last or not last.endswith(b"page039.htm: converted\r\n40 of 40 pages converted\r\n"):
                    return "the end on a terminal: %r" % seen[-200:]
                if status != 0:
                    return "wait status %d on a terminal" % status
            elif not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 130:
                return "wait status %d after Ctrl+C; expected exit 130" % status
            if left_in(folder):
                return "processes left: %r" % left_in(folder)
        return ""
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def not_a_directory(program: str) -> str:
    done = subprocess.run([SCRIPT, os.path.join(tempfile.gettempdir(), "htm2txt-no-such-folder")],
                          stdin=subprocess.DEVNULL, capture_output=True, env=dict(os.environ, HTM2TXT=program))
    if done.returncode != 2 or b"is not a directory" not in done.stderr:
        return "exit %d, %r; expected exit 2 and 'is not a directory'" % (done.returncode, done.stderr)
    return ""


def load_script():
    """scripts/convert-all as a module, for its planning alone."""
    import importlib.machinery
    import importlib.util
    loader = importlib.machinery.SourceFileLoader("convert_all", SCRIPT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("convert_all", loader))
    loader.exec_module(module)
    return module


def pages_of_one_text_file(program: str) -> str:
    """Pages whose text files are one file never run at the same time:
    twins in letter case, and text files that are links (hard, symbolic,
    dangling) to another page's text file, are each one group."""
    script = load_script()
    folder = make_folder({
        "twin.htm": lines("a"), "TWIN.HTM": lines("b"),
        "hard.htm": lines("c"), "soft.htm": lines("d"), "dangling.htm": lines("e"), "alone.htm": lines("f"),
        "target.htm": lines("g"), "target.txt": lines("old"), "late.htm": lines("h")})
    try:
        os.link(os.path.join(folder, "target.txt"), os.path.join(folder, "HARD.TXT"))
        os.symlink("target.txt", os.path.join(folder, "soft.txt"))
        os.symlink("late.txt", os.path.join(folder, "dangling.txt"))
        pages = script.plan(folder, program)
        got = sorted(sorted(pages[i].name.decode() for i in group)
                     for group in script.groups_of(pages, folder))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    want = sorted([["TWIN.HTM", "twin.htm"], ["hard.htm", "soft.htm", "target.htm"],
                   ["dangling.htm", "late.htm"], ["alone.htm"]])
    return "" if got == want else "groups %r, expected %r" % (got, want)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    results = [(case[0], run_case(program, *case)) for case in CASES]
    results.append(("not_a_directory", not_a_directory(program)))
    results.append(("on_a_terminal", on_a_terminal(program)))
    results.append(("pages_of_one_text_file", pages_of_one_text_file(program)))
    results.append(("every_kind_of_name", every_kind_of_name(program, [["-j", "1"], []])))
    for name, reason in results:
        print("PASS %s" % name if not reason else "FAIL %s: %s" % (name, reason))
    failed = sum(1 for _, reason in results if reason)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
