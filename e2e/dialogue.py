"""The dialogue table: htm2txt as a user meets it, one row a case.

Each row is a harness.Dialogue: the files of the case directory, the keys
typed, the screen expected on the way and at the end, the files expected
byte for byte, and the set-up a case needs. See harness.py for the frame.
"""
from __future__ import annotations

import os
import pwd
import re
import shutil
import subprocess

from harness import (
    CRLF, DIRECTORY, ENTER, FREE, LF, PROMPT, SEND, TITLE, Cursor, Dialogue, Failure, Key, Paste,
    Resize, Run, Screen, Show, Skip, answer, answer_echoed, echo, entries, lines, opening)

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PAGE = entries("page", ".htm")


def read_only_text_file(run: Run) -> None:
    """page.txt with its write bits off; permission bits do not stop root, so
    for root the file is also made immutable, or else the program runs as
    an unprivileged user."""
    os.chmod(run.path("page.txt"), 0o444)
    if not run.make_immutable("page.txt"):
        try:
            run.run_unprivileged("page.htm")
        except Skip:
            raise Skip("no way to make page.txt unwritable for the program")


# A text file without write bits (0444), whose owner and the program's user
# vary: the bits alone keep it as it is, also for root, whom the kernel lets
# write anything, and whoever owns it.
READ_ONLY_TEXT_FILES = [
    # name                              owner of page.txt  the program's user
    ("read_only_text_file_as_root",      "root",   "root"),
    ("read_only_text_file_of_other_user", "nobody", "root"),
    ("read_only_text_file_as_other_user", "root",   "nobody"),
]


def read_only_by_bits(owner: str, user: str):
    def setup(run: Run) -> None:
        if os.geteuid() != 0:
            if user == "root" or owner != "root":
                raise Skip("only root can run the program as root or give page.txt to another user")
        elif owner != "root":
            os.chown(run.path("page.txt"), pwd.getpwnam(owner).pw_uid, -1)
        os.chmod(run.path("page.txt"), 0o444)
        if user != "root":
            run.run_unprivileged("page.htm")
    return setup


def full_disk(run: Run) -> None:
    """400 lines of 98 bytes and CR LF, no tags: the text file would be a copy
    of the 40,000-byte page. On a tmpfs of 64 KB, 24,576 bytes fit; under a
    file-size limit (where no tmpfs can be mounted), 12,288 or 24,576. The
    write that meets the full disk is the text (site 560) unless the room
    ends inside a line end (564)."""
    page = lines(*["d" * 98] * 400)
    try:
        run.mount_tmpfs("64k")
    except Skip:
        # Writes beyond the file-size limit fail like a full disk.
        if subprocess.run(["sh", "-c", "trap '' XFSZ && ulimit -f 24"], stderr=subprocess.DEVNULL).returncode:
            raise Skip("neither a small tmpfs nor a file-size limit is available")
        run.prefix = "trap '' XFSZ; ulimit -f 24"
    run.write("full.htm", page)
    if run.mounts:
        fs = os.statvfs(run.dir)
        room = fs.f_bavail * fs.f_frsize
    else:
        # The unit of ulimit -f is the launcher shell's (512 or 1024 bytes).
        probe = os.path.join(run.work, run.name + ".probe")
        subprocess.run(["sh", "-c", "%s; head -c 100000 /dev/zero > '%s'" % (run.prefix, probe)],
                       stderr=subprocess.DEVNULL)
        room = os.path.getsize(probe)
    run.report = "Error 61 at pgm-ctr: %d" % (564 if room % 100 >= 98 else 560)
    run.expect["full.txt"] = page[:room]


def bundled_examples(run: Run) -> None:
    examples = os.path.join(run.harness.repo, "examples")
    for name in os.listdir(examples):
        shutil.copy(os.path.join(examples, name), run.dir)


def standard_output_empty(run: Run) -> None:
    if not os.path.exists(run.output_file) or os.path.getsize(run.output_file):
        with open(run.output_file, "rb") as f:
            raise Failure("standard output is not empty: %r" % f.read(200))


# Names rejected at one of the two opens, one program run a row: what is
# typed, then the report. Nothing is created or changed.
REJECTED_NAMES = [
    ("wildcard_star", "pa*e", "Error 64 at pgm-ctr: 233"),
    ("wildcard_question", "pa?e", "Error 64 at pgm-ctr: 233"),
    ("missing_directory", "missing/page", "Error 76 at pgm-ctr: 233"),
    ("other_drive", "d:page", "Error 68 at pgm-ctr: 233"),
    ("input_device", "scrn:", "Error 54 at pgm-ctr: 233"),
    ("printer_port", "lpt2:", "Error 54 at pgm-ctr: 233"),
    ("serial_port", "com1:", "Error 68 at pgm-ctr: 233"),
    ("output_device", "kybd:", "Error 54 at pgm-ctr: 268"),
    ("text_file_is_directory", "dir", "Error 75 at pgm-ctr: 268"),
]

def readme_example() -> tuple:
    """The example session of README.md, as the README shows it: the screen
    up to the prompt with the typed name, and the closing screen from row
    10. Gives (the screen at the prompt, the name, the closing screen)."""
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        section = f.read().split("\n## An example session\n", 1)[1].split("\n## ", 1)[0]
    blocks = [block.split("\n")[:-1] for block in re.findall(r"```\n(.*?)```", section, re.S)]
    if len(blocks) < 2 or len(blocks[0]) < 6:
        raise Failure("README.md: the example session has no screen and closing screen")
    at_prompt = [FREE if FREE.fullmatch(row) else row for row in blocks[0]]
    typed = at_prompt[-1][len(PROMPT) + 1:]
    return at_prompt, typed, [""] * 9 + blocks[1]


# The text file of examples/index.htm.
INDEX_TEXT = lines(
    "", "", "Welcome to the sample folder", "", "Sample pages for htm2txt",
    "This folder holds three small pages. Type index, tea",
    "or notes at the prompt, and the program writes the text file", "next to the page.", "",
    "A tag may run across lines: this one began on the line above.",
    "Entities stay as they are: fish &amp; chips, 3 &lt; 4, &copy; nobody.", "", "")


# A path typed with directories in their short forms leads to the same
# directory for both files: the page is found and its text file written
# beside it. The file's own name may be a short form too.
SHORT_PATHS = [
    # name                       the page                         typed                the text file
    ("short_directory",          "pages.html/index.htm",          "pages.htm\\index",  "pages.html/index.txt"),
    ("short_long_directory",     "longdirectory/page.htm",        "longdire\\page",    "longdirectory/page.txt"),
    ("short_directory_and_file", "longdirectory/longfilename.htm", "longdire/longfile", "longdirectory/longfile.txt"),
]

# A folder of names that are no 8.3 names, listed by their short names, one
# of their own each (first in byte order as it is, then with a numeric
# tail; a name that is an 8.3 name keeps it): each listed entry, typed as it
# is shown without ".htm", opens that very page (each has a text of its
# own), and the text file takes the name typed.
SHORT_NAMED = {
    "INDEX.HTML": "upper index", "a,b.htm": "comma", "chapter one.htm": "blank", "index.htm": "index",
    "jquery.min.htm": "two dots", "longfilename1.htm": "one", "longfilename2.htm": "two",
    "longfilename3.htm": "three",
}
SHORT_NAMED_FILES = {name: lines("<p>%s</p>" % text) for name, text in SHORT_NAMED.items()}
SHORT_NAMED_LISTING = [
    entries("INDEX~2", ".HTM", "a_b", ".htm", "chaptero", ".htm", "index", ".htm"),
    entries("jquerymi", ".htm", "longfile", ".htm", "longfi~2", ".htm", "longfi~3", ".htm"),
]
# Each listed entry: what is typed, and the page it opens.
SHORT_NAMED_ENTRIES = [
    ("INDEX~2", "INDEX.HTML"), ("a_b", "a,b.htm"), ("chaptero", "chapter one.htm"), ("index", "index.htm"),
    ("jquerymi", "jquery.min.htm"), ("longfile", "longfilename1.htm"), ("longfi~2", "longfilename2.htm"),
    ("longfi~3", "longfilename3.htm"),
]
# Two long names that share a short form, in a folder of their own.
SHARED_SHORT_FORM = {"longfilename1.htm": lines("<p>one</p>"), "longfilename2.htm": lines("<p>two</p>")}


def created(name: str, data: bytes):
    """A step that makes a file in the case directory while the program runs."""
    def step(run: Run) -> None:
        run.write(name, data)
    return step


def removed(name: str):
    """A step that removes a file of the case directory while the program runs."""
    def step(run: Run) -> None:
        os.remove(run.path(name))
    return step


def listed_long_names(count: int) -> str:
    """The listing row of longfilename1.htm, longfilename2.htm... up to count."""
    return entries(*[part for short in ["longfile", "longfi~2", "longfi~3"][:count] for part in (short, ".htm")])


# A short name typed as it was listed opens the page it was listed for,
# whatever came or went while the prompt waited: made again from the folder
# as it is at the Enter, the short names would give longfi~2 to another
# page. The text file takes the name typed, as ever.
LISTED_NAME_KEPT = [
    # name, the pages, what happens at the prompt, and the pages left
    ("listed_name_after_new_entry", SHARED_SHORT_FORM,
     created("longfilename0.htm", lines("<p>zero</p>")),
     ["longfilename0.htm", "longfilename1.htm", "longfilename2.htm"]),
    ("listed_name_after_renamed_entry", dict(SHARED_SHORT_FORM, **{"longfilename3.htm": lines("<p>three</p>")}),
     lambda run: os.rename(run.path("longfilename3.htm"), run.path("longfilename0.htm")),
     ["longfilename0.htm", "longfilename1.htm", "longfilename2.htm"]),
]

# A host name with a code page 437 letter, in a UTF-8 locale and in the C
# locale: the listing and the echo show the letter, or "?" for it, and
# typing it finds the file. The C locale's row starts on a terminal whose
# cursor was hidden: the prompt shows it, and the end leaves it shown.
GLYPH_LOCALES = [
    ("glyph_name", {}, "", "café"),
    ("glyph_name_c_locale", {"LC_ALL": "C"}, "printf '\\033[?25l'", "caf?"),
]

# Keys typed before the program starts, into the terminal that still
# echoes and edits lines: they are kept, in order, an Enter typed then is
# Enter too, and so is the unfinished line after the last Enter.
TYPED_AHEAD = [
    ("typed_ahead_with_enter", ["page", ENTER, Show(1, "page")], []),
    ("typed_ahead_unfinished_line", ["pa", Show(1, "pa")], [echo("pa"), "ge", echo("page"), ENTER]),
]

# A host name the code page cannot show as characters: one outside it (a
# UTF-8 name in another script) and one that is not UTF-8 (Latin-1). The
# listing shows the glyphs of its bytes, typing them opens the page, and the
# text file gets the same host bytes as the page's base name.
NON_CODE_PAGE_NAMES = [
    # name                     the page           shown and typed   the text file
    ("name_outside_code_page", "日本.htm",         "µùÑµ£¼",         "日本.txt"),
    ("name_not_utf8",          "caf\udce9.htm",   "cafΘ",           "caf\udce9.txt"),
]

# Two pages whose names differ only in letter case: the one spelled as
# typed opens; typed otherwise, the rule of the case (the name upper-cased
# first). The text file is new, and lower-case.
CASE_TWINS = {"index.htm": lines("<p>the lower one</p>"), "INDEX.HTM": lines("<p>the upper one</p>")}
CASE_TWIN_TYPED = [
    ("case_twin_lower", "index", "the lower one"),
    ("case_twin_upper", "INDEX", "the upper one"),
    ("case_twin_neither", "Index", "the upper one"),
]

# Names that differ only in letter case, in their extensions too: each
# listed entry, its name part typed as it is shown, opens that very page.
# Where only the extension's case tells two apart, the one spelled as the
# program puts .htm after the name keeps its name and the other is listed
# with a tail. ASCII text files are new and lower-case; a name that is not
# ASCII gives its base's own bytes, a tail the glyphs typed.
TWINS = [
    # the pages and their texts; each entry as listed: the case, the name
    # part and extension shown, the page it opens, and the text file
    ({"INDEX.htm": "the upper one", "Index.HTM": "the capital one", "index.HTM": "upper extension",
      "index.htm": "the lower one"},
     [("twin_upper", "INDEX", ".htm", "INDEX.htm", "index.txt"),
      ("twin_capital", "Index", ".HTM", "Index.HTM", "index.txt"),
      ("twin_extension", "index~2", ".HTM", "index.HTM", "index~2.txt"),
      ("twin_lower", "index", ".htm", "index.htm", "index.txt")]),
    ({"Ü.htm": "lower extension", "Ü.HTM": "upper extension"},
     [("twin_utf8_extension", "Ü~2", ".HTM", "Ü.HTM", "Ü~2.txt"),
      ("twin_utf8_lower", "Ü", ".htm", "Ü.htm", "Ü.txt")]),
]

# The name "pa", Ctrl+C, "g", Ctrl+J, "e": code page 437 shows 3 as a heart
# and 10 as an inverse circle.
CONTROL_NAME = "pa\x03g\x0ae"


# A paste of 1 MB with no line end, then five Backspaces (DEL, as the
# terminal sends them) and "END": the line takes the first 255 bytes, the
# rest find it full, the Backspaces leave 250 and "END" makes 253. Echoed
# from column 49 of row 6, it wraps over rows 7 to 9.
PASTED = (b"abcdefghijklmnopqrstuvwxyz0123456789" * 27778)[:1000000] + b"\x7f" * 5 + b"END"
PASTED_LINE = PASTED[:250].decode() + "END"
PASTED_ROWS = opening(PAGE, PASTED_LINE[:32]) + [PASTED_LINE[32:112], PASTED_LINE[112:192],
                                                 PASTED_LINE[192:]]


def rows() -> list:
    table = [
        Dialogue(
            "opening_screen",
            files={"index.htm": lines("<p>home</p>"), "about.htm": lines("about"),
                   "LINKS.HTM": lines("links"), "readme.txt": lines("not listed")},
            keys=[echo(), Screen(opening(entries("LINKS", ".HTM", "about", ".htm", "index", ".htm"))),
                  Cursor(6, 49), "about", ENTER]),
        Dialogue(
            # An existing text file is emptied and rewritten.
            "conversion",
            files={
                "index.txt": lines("an older text file, longer than the new one will be", "x", "y", "z"),
                "index.htm": lines(
                    "<html><head><title>Test page</title></head>",
                    '<body><p class="intro"',
                    '   id="first">Hello, <b>world</b>!</p>',
                    "<!-- a comment",
                    "     across lines -->",
                    "fish &amp; chips &lt;3 a > b",
                    "",
                    "\ttab and trailing blanks  ",
                    "</body></html>") + b"last line without a line end <i>x</i>"},
            keys=answer_echoed("index"),
            expect={"index.txt": lines("Test page", "", "Hello, world!", "", "", "fish &amp; chips &lt;3 a  b",
                                       "", "\ttab and trailing blanks  ", "", "last line without a line end x")}),
        Dialogue(
            "no_htm_file",
            files={"readme.txt": lines("no pages here")},
            keys=[Show(5, "Error 53 at pgm-ctr: 159")],
            screen=["", TITLE, "", "", "Error 53 at pgm-ctr: 159"], cursor=(5, 25)),
        Dialogue(
            "missing_htm_file",
            files={"page.htm": lines("a page")}, listing=PAGE,
            keys=answer("nothere"), answer="nothere", report="Error 53 at pgm-ctr: 233",
            after=["page.htm"]),
        Dialogue(
            "empty_answer",
            files={"page.htm": lines("a page")}, listing=PAGE,
            keys=[echo(), ENTER], report="Error 53 at pgm-ctr: 233", after=["page.htm"]),
        Dialogue(
            "read_only_text_file",
            files={"page.htm": lines("<p>a page</p>"), "page.txt": lines("kept as it is")}, listing=PAGE,
            setup=read_only_text_file, keys=answer("page"), answer="page",
            report="Error 75 at pgm-ctr: 268", expect={"page.txt": lines("kept as it is")},
            needs="user"),
    ]
    table += [
        Dialogue(
            name, files={"page.htm": lines("<p>a page</p>"), "page.txt": lines("kept as it is")}, listing=PAGE,
            setup=read_only_by_bits(owner, user), keys=answer("page"), answer="page",
            report="Error 75 at pgm-ctr: 268", expect={"page.txt": lines("kept as it is")},
            needs="user" if user != "root" else "")
        for name, owner, user in READ_ONLY_TEXT_FILES]
    table += [
        Dialogue(
            "rejected_" + name,
            files={"page.htm": lines("a page"), "dir.htm": lines("its text file is a directory"),
                   "dir.txt": DIRECTORY},
            listing=entries("dir", ".htm", "page", ".htm"),
            keys=answer(typed), answer=typed, report=report, after=["dir.htm", "dir.txt", "page.htm"])
        for name, typed, report in REJECTED_NAMES]
    table += [
        Dialogue(
            "escape_and_backspace",
            files={"page.htm": lines("<h1>Title</h1>", "body")},
            keys=[echo(), "abc", echo("abc"), Key("Escape"), echo(), Cursor(6, 49),
                  # Backspace on the empty line changes nothing.
                  Key("BSpace"), "pagx", echo("pagx"), Key("BSpace"), echo("pag"), Cursor(6, 52),
                  # Left arrow removes the last byte as Backspace does.
                  "z", echo("pagz"), Key("Left"), echo("pag"), "e", echo("page"), ENTER],
            expect={"page.txt": lines("Title", "body")}),
        Dialogue(
            # The terminal's keys at the prompt: Left removes the last byte;
            # F1, Home, Delete and Page Up each append code 0 (a blank);
            # Backspace removes; Ctrl+C neither interrupts nor ends the line
            # but appends 3, Ctrl+J appends 10: the name holds both bytes.
            "terminal_keys",
            files={CONTROL_NAME + ".htm": lines("<b>control</b> keys")},
            keys=[echo(), "x", Key("Left"), echo(), Cursor(6, 49),
                  "pa", Key("F1", "Home", "DC", "PPage"), echo("pa"), Cursor(6, 55),
                  Key("BSpace", "BSpace", "BSpace", "BSpace"), Cursor(6, 51),
                  Key("C-c"), "g", Key("C-j"), "e", echo("pa\u2665g\u25d9e"),
                  Screen(opening(entries("pa\u2665g\u25d9e", ".htm"), "pa\u2665g\u25d9e")), ENTER],
            expect={CONTROL_NAME + ".txt": lines("control keys")}),
        Dialogue(
            # A paste of 1 MB at the prompt: the screen shows what its keys
            # typed one by one would show, and the line still edits: Esc
            # wipes it, and a name typed then opens its page.
            "paste_of_a_megabyte",
            files={"page.htm": lines("<p>a page</p>")},
            keys=[echo(), Paste(PASTED), Screen(PASTED_ROWS, wait=True), Cursor(9, 62),
                  Key("Escape"), echo(), Cursor(6, 49), "page", echo("page"), ENTER],
            expect={"page.txt": lines("a page")}),
        Dialogue(
            "over_long_line",
            files={"long.htm": lines("first <b>line</b>", "x" * 40000, "third")},
            listing=entries("long", ".htm"),
            keys=answer("long"), answer="long", report="Error 15 at pgm-ctr: 287",
            expect={"long.txt": lines("first line")}),
        Dialogue(
            "full_disk", listing=entries("full", ".htm"), setup=full_disk,
            keys=answer("full"), answer="full"),
        Dialogue(
            "standard_output_redirected",
            files={"page.htm": lines("<p>a</p>")}, redirect=True,
            keys=[echo(), "page", echo("page"), Screen(opening(PAGE, "page")), standard_output_empty, ENTER],
            check=standard_output_empty, expect={"page.txt": lines("a")}),
        Dialogue(
            # An existing text file is written under its own name.
            "existing_text_file_name",
            files={"Report.HTM": lines("<b>new</b>"), "Report.TXT": lines("old")},
            keys=answer("report"), expect={"Report.TXT": lines("new")}, after=["Report.HTM", "Report.TXT"]),
        Dialogue(
            # In double quotes a name may hold a comma; unquoted it ends there.
            "quoted_name",
            files={"a,b.htm": lines("<i>quoted</i>")},
            keys=answer('"a,b"'), expect={"a,b.txt": lines("quoted")}, after=["a,b.htm", "a,b.txt"]),
        Dialogue(
            "lower_case_name",
            files={"Report.HTM": lines("<title>Q3</title>", "Sales rose.")},
            keys=answer("report"), expect={"report.txt": lines("Q3", "Sales rose.")},
            after=["Report.HTM", "report.txt"]),
        Dialogue(
            "short_name",
            files={"notes.html": lines("<p>long</p>", "name"), "other.htm": lines("other")},
            keys=[echo(), "notes", echo("notes"),
                  Screen(opening(entries("notes", ".htm", "other", ".htm"), "notes")), ENTER],
            expect={"notes.txt": lines("long", "name")}),
    ]
    table += [
        Dialogue(
            # A name longer than 8.3 is listed by its short form, which opens
            # it; the text file takes the name typed.
            "long_name",
            files={"longfilename1.htm": lines("<p>long</p>")},
            keys=[echo(), Screen(opening(entries("longfile", ".htm"))), "longfile", ENTER],
            expect={"longfile.txt": lines("long")}, after=["longfile.txt", "longfilename1.htm"]),
        Dialogue(
            # A directory named like a page is listed as one, and cannot be read.
            "page_is_directory",
            files={"folder.htm": DIRECTORY, "page.htm": lines("a page")},
            listing="folder  .htm<DIR> page    .htm", keys=answer("folder"), answer="folder",
            report="Error 75 at pgm-ctr: 233", after=["folder.htm", "page.htm"]),
        Dialogue(
            # Arguments on the command line change nothing.
            "arguments_ignored",
            files={"page.htm": lines("<p>a page</p>")}, arguments=("other.htm", "-h", "--version"),
            keys=[echo(), Screen(opening(PAGE)), "page", ENTER], expect={"page.txt": lines("a page")},
            after=["page.htm", "page.txt"]),
        Dialogue(
            # 24 rows are enough for the whole dialogue.
            "twenty_four_rows", rows=24,
            files={"page.htm": lines("<p>a page</p>")},
            keys=[echo(), Screen(opening(PAGE)), "page", ENTER], expect={"page.txt": lines("a page")}),
    ]
    at_prompt, typed, closing = readme_example()
    table += [
        Dialogue(
            # The example session of the README, screen for screen.
            "readme_example_session", setup=bundled_examples,
            keys=[echo(), typed, echo(typed), Screen(at_prompt), ENTER, Screen(closing, wait=True)],
            expect={typed + ".txt": INDEX_TEXT}),
    ]
    table += [
        Dialogue(
            name, files={"café.htm": lines("<b>crème</b> brûlée")}, env=env, prefix=prefix,
            keys=[echo(), Cursor(6, 49), "café", echo(shown),
                  Screen(opening(entries(shown, ".htm"), shown)), ENTER],
            expect={"café.txt": lines("crème brûlée")})
        for name, env, prefix, shown in GLYPH_LOCALES]
    table += [
        Dialogue(
            name, files=CASE_TWINS,
            keys=[echo(), Screen(opening(entries("INDEX", ".HTM", "index", ".htm"))), typed, ENTER],
            expect={"index.txt": lines(text)}, after=["INDEX.HTM", "index.htm", "index.txt"])
        for name, typed, text in CASE_TWIN_TYPED]
    for texts, listed in TWINS:
        listing = entries(*[part for _, shown, extension, _, _ in listed for part in (shown, extension)])
        table += [
            Dialogue(
                name, files={page: lines("<p>%s</p>" % text) for page, text in texts.items()},
                keys=[echo(), Screen(opening(listing)), shown, echo(shown), ENTER],
                expect={text_file: lines(texts[page])}, after=sorted(list(texts) + [text_file], key=os.fsencode))
            for name, shown, _, page, text_file in listed]
    table += [
        Dialogue(
            name, files={page: lines("<b>the page</b>")},
            keys=[echo(), shown, echo(shown), Screen(opening(entries(shown, ".htm"), shown)), ENTER],
            expect={text: lines("the page")}, after=sorted([page, text], key=os.fsencode))
        for name, page, shown, text in NON_CODE_PAGE_NAMES]
    table += [
        Dialogue(
            "bundled_examples", setup=bundled_examples,
            keys=[echo(), "notes", echo("notes"),
                  Screen(opening(entries("index", ".htm", "notes", ".htm", "tea", ".htm"), "notes")), ENTER],
            expect={"notes.txt": lines(
                "", "",
                "This page is called notes.html: its extension has four letters.",
                "The listing shows it by its short name, notes.htm, and typing",
                "notes at the prompt opens it. The text goes to notes.txt.",
                "", "")}),
        Dialogue(
            # A directory typed in front of the name holds both files.
            "path_in_name",
            files={"pages": DIRECTORY, "top.htm": lines("listed"), "pages/inner.htm": lines("<p>inside</p>")},
            keys=answer("pages/inner"), expect={"pages/inner.txt": lines("inside")}, after=["pages", "top.htm"]),
    ]
    table += [
        Dialogue(
            "short_named_" + page.replace(".", "_").replace(",", "_").replace(" ", "_").lower(),
            files=SHORT_NAMED_FILES,
            keys=[Show(7, PROMPT), Screen(["", TITLE, ""] + SHORT_NAMED_LISTING + [FREE, PROMPT]), typed, ENTER],
            expect={typed.lower() + ".txt": lines(SHORT_NAMED[page])})
        for typed, page in SHORT_NAMED_ENTRIES]
    table += [
        Dialogue(
            "shared_short_form_" + which, files=SHARED_SHORT_FORM,
            keys=[echo(), Screen(opening(entries("longfile", ".htm", "longfi~2", ".htm"))), typed, ENTER],
            expect={typed + ".txt": lines(text)}, after=sorted(list(SHARED_SHORT_FORM) + [typed + ".txt"]))
        for which, typed, text in [("first", "longfile", "one"), ("second", "longfi~2", "two")]]
    table += [
        Dialogue(
            name, files=pages,
            keys=[echo(), Screen(opening(listed_long_names(len(pages)))), "longfi~2", echo("longfi~2"),
                  change, ENTER],
            expect={"longfi~2.txt": lines("two")}, after=left + ["longfi~2.txt"])
        for name, pages, change, left in LISTED_NAME_KEPT]
    table += [
        Dialogue(
            # The page listed as longfi~2 is gone by the Enter: it is not
            # found, though the folder as it is now would give longfi~2 to
            # longfilename3.htm.
            "listed_name_removed",
            files=dict(SHARED_SHORT_FORM, **{"longfilename3.htm": lines("<p>three</p>")}),
            keys=[echo(), "longfi~2", echo("longfi~2"), removed("longfilename2.htm"), ENTER],
            listing=listed_long_names(3), answer="longfi~2",
            report="Error 53 at pgm-ctr: 233", after=["longfilename1.htm", "longfilename3.htm"]),
    ]
    table += [
        Dialogue(name, files={"top.htm": lines("listed"), page: lines("<p>in a directory</p>")},
                 keys=answer(typed), expect={text: lines("in a directory")},
                 after=sorted(["top.htm", page.split("/")[0]]))
        for name, page, typed, text in SHORT_PATHS]
    table += [
        Dialogue(
            # LF alone ends no line: the page is one line, and its LFs stay in it.
            "lf_line_ends",
            files={"lf.htm": b"one <b>" + LF + b"line</b> only" + LF},
            keys=answer("lf"), expect={"lf.txt": b"one " + LF + b"line only" + LF + CRLF}),
        Dialogue(
            # Fewer than 80 columns: the program works with 40. Texts that do
            # not fit wrap; one that fits a row but not its rest starts on the
            # next row.
            "narrow_terminal", columns=40,
            files={"a.htm": lines("<p>A</p>"), "b.htm": lines("b"), "c.htm": lines("c")},
            keys=[Show(9, "sion!:?"),
                  Screen(["", "HTM2TXT: HTML to plain text converter -", "strips all tags", "",
                          entries("a", ".htm", "b", ".htm"), entries("c", ".htm"), FREE,
                          "Enter the HTM filename with NO HTM exten", "sion!:?"]),
                  Cursor(9, 9), "a", ENTER],
            screen=[""] * 10 + ["Your text file is ready...", "", "", SEND, "",
                                "The htm2txt project, via its repository", "issue list.", "",
                                "Include your e-mail address so we can se", "nd you any upgrades!!"],
            cursor=(21, 1), expect={"a.txt": lines("A")}),
        Dialogue(
            # A resize at the prompt redraws the grid; on a terminal narrower
            # than it, the view holds the cursor, which stands in the last
            # column, and moves with it as the answer is typed; back at
            # 80 x 25 the whole grid shows again.
            "resize_at_prompt",
            files={"page.htm": lines("<p>a page</p>")},
            keys=[echo(), Resize(40, 20),
                  Screen(["", TITLE[9:49], "", "htm", re.compile(r"[0-9]* ?B?y?t?e?s? free"),
                          PROMPT[9:]], wait=True),
                  Cursor(6, 40), "pa", Show(6, PROMPT[11:] + " pa"), Cursor(6, 40),
                  Resize(80, 25), Screen(opening(PAGE, "pa"), wait=True),
                  Cursor(6, 51), "ge", echo("page"), ENTER],
            expect={"page.txt": lines("a page")}),
    ]
    table += [
        Dialogue(name, files={"page.htm": lines("<p>a page</p>")}, ahead=ahead, keys=keys,
                 expect={"page.txt": lines("a page")})
        for name, ahead, keys in TYPED_AHEAD]
    return [row.case() for row in table]
