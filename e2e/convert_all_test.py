#!/usr/bin/env python3
"""Tests of scripts/convert-all with the built program and its helper, one
folder a case.

Usage: e2e/convert_all_test.py PATH-TO-htm2txt

Each case makes a folder, runs convert-all on it with no terminal of its
own (as in CI), and compares its standard output, its exit status and the
files the folder holds afterwards, byte for byte. Prints "PASS name" or
"FAIL name: reason" a case, then the totals; exits 1 when a case failed.
"""
import fcntl
import os
import re
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))

from harness import PROMPT, Failure, PtyProgram, lines  # noqa: E402
from screen_model import Screen  # noqa: E402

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


REPORT = re.compile(r"^Error [0-9]+( at pgm-ctr: [0-9]+)?")
READY = "Your text file is ready..."
# What convert-all says after the report of a page whose lines end in LF alone.
LF_HINT = (" (its lines end in LF alone, which the program does not take for line ends, so that they"
           " make one line longer than 32,750 bytes: give the page CR LF line ends first, with"
           " unix2dos or sed -i 's/$/\\r/')")


def by_hand(program: str, folder: str, keys: bytes) -> str:
    """The dialogue: the program in the folder, keys and Enter typed at its
    prompt; "" when the closing screen came and it ended with status 0,
    else the report on the screen, or what went wrong."""
    run = PtyProgram([program], folder, env={"TERM": "xterm"}, name="htm2txt")
    screen = Screen()
    try:
        # The screen is drawn by difference: the model sees all of it.
        deadline = time.monotonic() + 60
        while not screen.shows(PROMPT):
            data = run.read(deadline)
            if data is None:
                raise Failure("htm2txt ended before its prompt")
            screen.feed(data)
        run.type(keys + b"\r")
        while True:
            data = run.read(deadline)
            if data is None:
                break
            screen.feed(data)
        status, _ = run.wait_exit(60)
    except Failure as e:
        return e.reason
    finally:
        run.close()
    if status != 0:
        return "exit status %d" % status
    for row in range(screen.rows):
        found = REPORT.match(screen.text(row).strip())
        if found:
            return found.group(0)
    return "" if screen.shows(READY) else "no closing screen"


def convert_all(program: str, options: list, folder: str) -> subprocess.CompletedProcess:
    return subprocess.run(["setsid", "-w", SCRIPT] + options + [folder], stdin=subprocess.DEVNULL,
                          capture_output=True, env=dict(os.environ, HTM2TXT=program), timeout=300)


def differences(got: dict, want: dict) -> list:
    return sorted(set(got) ^ set(want)) + sorted(n for n in set(got) & set(want) if got[n] != want[n])


# Pages that the dialogue does not convert, beside those of NAMES: the name,
# the keys typed, the page's bytes, and what else the folder holds for it.
LONG_LINE = b"x" * 40000
FAILING = [
    ("long.htm", "long", b"first\r\n" + LONG_LINE + b"\r\n", {}),
    ("lf.htm", "lf", b"first\n" + LONG_LINE + b"\n", {}),               # LF line ends
    ("taken.htm", "taken", lines("<p>taken</p>"), {"taken.txt": DIRECTORY}),
    ("kept.htm", "kept", lines("<p>kept</p>"), {"kept.txt": lines("read-only")}),
    ("busy.htm", "busy", lines("<p>busy</p>"), {"busy.txt": lines("in use")}),
]
READ_ONLY = ["kept.txt"]
# Text files there before: one longer than what replaces it, and links
# (written through, to a file and to none yet).
EXISTING = {"index.txt": lines("an older text, longer than the new one")}
LINKS = {"upper.txt": "link-target.dat", "a b.txt": "not-yet.dat"}
IN_USE = ["busy.txt"]  # locked by this test for writing, as another program would


def every_kind_of_name(program: str, jobs: list) -> str:
    """Each page typed by hand in page order gives the reference folder and
    the outcome of each page; convert-all on a copy must give each page's
    outcome as its line and leave the same bytes."""
    files = page_files()
    for name, _, data, more in FAILING:
        files[name] = data
        files.update(more)
    files.update(EXISTING)
    files["link-target.dat"] = lines("linked")
    typed = [(name, keys) for name, keys in NAMES] + [(name, keys) for name, keys, _, _ in FAILING]
    typed.sort(key=lambda row: os.fsencode(row[0]) if isinstance(row[0], str) else row[0])

    held = []

    def made() -> str:
        folder = make_folder(files)
        for name in READ_ONLY:
            os.chmod(os.path.join(folder, name), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        for name in IN_USE:
            held.append(open(os.path.join(folder, name), "r+b"))
            fcntl.lockf(held[-1], fcntl.LOCK_EX)
        for name, target in LINKS.items():
            os.symlink(target, os.path.join(folder, name))
        return folder

    reference = made()
    folders = [reference]
    try:
        want_lines = []
        failed = 0
        for name, keys in typed:
            outcome = by_hand(program, reference, keys.encode())
            if outcome and not REPORT.match(outcome):
                return "typing %r for %r by hand: %s" % (keys, name, outcome)
            if name == "lf.htm":
                outcome += LF_HINT
            failed += bool(outcome)
            page = os.fsencode(name) if isinstance(name, str) else name
            want_lines.append(page + b": " + (outcome.encode() or b"converted"))
        if failed != len(FAILING):
            return "by hand, %d pages failed, not those of FAILING: %r" % (failed, want_lines)
        want_lines.append(b"%d of %d pages failed" % (failed, len(typed)))
        want = folder_bytes(reference)
        for option in jobs:
            folder = made()
            folders.append(folder)
            done = convert_all(program, option, folder)
            got_lines = done.stdout.splitlines()
            if got_lines != want_lines or done.returncode != 1:
                wrong = [(g, w) for g, w in zip(got_lines, want_lines) if g != w]
                return "%s: exit %d, lines that differ from the dialogue's (got, by hand): %r%s" % (
                    " ".join(option) or "default", done.returncode, wrong or got_lines,
                    "\n" + done.stderr.decode(errors="replace"))
            if b"\x1b" in done.stdout:
                return "escape bytes in the output to a pipe"
            got = folder_bytes(folder)
            if got != want:
                return "%s: the folder differs from the one typed by hand in %r" % (
                    " ".join(option) or "default", differences(got, want))
        return ""
    finally:
        for f in held:
            f.close()
        for folder in folders:
            for name in READ_ONLY:
                try:
                    os.chmod(os.path.join(folder, name), stat.S_IRUSR | stat.S_IWUSR)
                except OSError:
                    pass
            shutil.rmtree(folder, ignore_errors=True)


def a_whole_tree(program: str) -> str:
    """-r converts every folder under the one given as convert-all converts
    each folder alone, its lines naming the pages by their paths; hidden
    folders and links to folders are passed over."""
    tree = {
        "": {"index.htm": lines("<p>top</p>"), "mixed.htm": lines("m"), "mixed.HTM": lines("M")},
        "sub": {"index.htm": lines("<p>sub</p>"), "Upper.HTM": lines("<i>u</i>")},
        "sub/deeper": {"mixed.htm": lines("<b>m</b>"), "mixed.HTM": lines("<b>M</b>"),
                       "\u65e5\u672c.htm": lines("<p>ja</p>")},
        "sub/none": {"notes.html": lines("no page")},
        ".hidden": {"secret.htm": lines("hidden")},
    }

    def made(base: str) -> None:
        for folder, files in tree.items():
            os.makedirs(os.path.join(base, folder), exist_ok=True)
            for name, data in files.items():
                with open(os.path.join(base, folder, name), "wb") as f:
                    f.write(data)
        os.symlink("sub", os.path.join(base, "link"))

    whole = tempfile.mkdtemp(prefix="htm2txt-convert-all.")
    alone = tempfile.mkdtemp(prefix="htm2txt-convert-all.")
    try:
        made(whole)
        made(alone)
        done = convert_all(program, ["-r"], whole)
        want_lines = []
        count = 0
        for folder in ("", "sub", "sub/deeper"):
            each = convert_all(program, ["-j", "1"], os.path.join(alone, folder))
            if each.returncode != 0:
                return "%r alone: exit %d" % (folder, each.returncode)
            page_lines = each.stdout.splitlines()[:-1]
            count += len(page_lines)
            want_lines += [os.path.join(os.fsencode(folder), line) for line in page_lines]
        want_lines.append(b"%d of %d pages converted" % (count, count))
        if done.stdout.splitlines() != want_lines or done.returncode != 0:
            return "exit %d, lines %r; expected %r" % (done.returncode, done.stdout.splitlines(), want_lines)
        for folder in tree:
            got, want = folder_bytes(os.path.join(whole, folder)), folder_bytes(os.path.join(alone, folder))
            if got != want:
                return "%r differs from the folder converted alone in %r" % (folder, differences(got, want))
        return ""
    finally:
        shutil.rmtree(whole, ignore_errors=True)
        shutil.rmtree(alone, ignore_errors=True)


def a_page_removed_meanwhile(program: str) -> str:
    """A page removed after its folder was listed is reported, and the page
    that its answer would open now is not converted in its place: the
    conversion of A.htm waits on its text file, a FIFO, while Index.HTM,
    which its own name opened beside index.htm, is removed."""
    folder = make_folder({"A.htm": (b"<p>" + b"a" * 100 + b"</p>\r\n") * 3000, "Index.HTM": lines("<p>mixed</p>"),
                          "index.htm": lines("<p>lower</p>")})
    fifo = os.path.join(folder, "a.txt")
    os.mkfifo(fifo)
    try:
        run = subprocess.Popen(["setsid", "-w", SCRIPT, "-j", "1", folder], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, HTM2TXT=program))
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            # The first bytes of A.htm's text: the folder was listed.
            deadline = time.monotonic() + 120
            text = b""
            while not text:
                if time.monotonic() > deadline or run.poll() is not None:
                    return "A.htm's text never came"
                select.select([reader], [], [], 0.5)
                try:
                    text = os.read(reader, 65536)
                except BlockingIOError:
                    pass
            os.unlink(os.path.join(folder, "Index.HTM"))
            os.set_blocking(reader, True)
            while True:
                data = os.read(reader, 65536)
                if not data:
                    break
                text += data
        finally:
            os.close(reader)
        out, err = run.communicate(timeout=120)
        want = [b"A.htm: converted",
                b"Index.HTM: removed or renamed since the folder was listed: Index opens index.htm now",
                b"index.htm: converted", b"1 of 3 pages failed"]
        if out.splitlines() != want or run.returncode != 1:
            return "exit %d, lines %r%s" % (run.returncode, out.splitlines(), "\n" + err.decode(errors="replace"))
        with open(os.path.join(folder, "index.txt"), "rb") as f:
            if f.read() != lines("lower"):
                return "index.txt is not index.htm's text"
        if text != (b"a" * 100 + b"\r\n") * 3000:
            return "A.htm's text differs"
        return ""
    finally:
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
        helper = os.path.join(os.path.dirname(program), "htm2txt-batch")
        pages = script.plan(helper, os.fsencode(folder), [b""], [])
        got = sorted(sorted(pages[i].name.decode() for i in group)
                     for group in script.groups_of(list(enumerate(pages)), os.fsencode(folder)))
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
    results.append(("a_whole_tree", a_whole_tree(program)))
    results.append(("a_page_removed_meanwhile", a_page_removed_meanwhile(program)))
    for name, reason in results:
        print("PASS %s" % name if not reason else "FAIL %s: %s" % (name, reason))
    failed = sum(1 for _, reason in results if reason)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
