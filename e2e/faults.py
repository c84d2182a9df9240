"""The fault table: htm2txt in a terminal meets the faults that a Linux
machine can really produce: a full disk (a small tmpfs, a small ext2,
where no room can be reserved ahead, a file-size limit, a full device), a
directory it may not read, a directory, file or file system it may not
write, too few open files, an output name that leads to the input file, an
HTML file removed or cut short while it is read, or fed through a pipe
that is held open, a hangup of the terminal, an interrupt and a
termination request, and limits on its memory.

Every case checks what the program shows, the text file byte for byte
(exactly what was written before the fault; where the moment of the fault
depends on timing, a prefix of the complete text that ends where one of the
program's write requests ended, or after a SIGKILL, which can cut a write
anywhere, any prefix of it), the HTML file against a copy, the exit
status, and that the terminal is given back as it was.

The rows stand in groups by what they break: the disk and the file
system, pages that change or are pipes, signals, the terminal, memory.

The large files of the timing cases are sized so that one conversion takes
about two seconds with the binary under test (a first conversion measures
its speed); the case acts as soon as the text file has started to grow. A
case that found the conversion already ended says so after its PASS and
checks what still holds.
"""
from __future__ import annotations

import array
import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import termios
import threading
import time
from typing import Optional

from harness import (
    CLOSING, CR, CRLF, Case, Cursor, Dialogue, ENTER, Failure, LF, PROMPT, PtyProgram, Resize, Run, Screen, Show,
    Skip, TITLE, CASE_TAG, DEADLINE, UPGRADES, answer_echoed, bytes_diff, describe_processes, do_step, echo,
    entries, expect_report, lines, opening, read_text, report_screen, row_matches, screen_dump, shell_quote,
    wait_in, wait_point, wait_until)

PAGE = entries("page", ".htm")
BIG = entries("big", ".htm")


# ---------------------------------------------------------------------------
# Large files, for faults while the conversion runs (pages that change and
# signals, below). Each line of big.htm has 30 bytes and CR LF, and gives
# 23 bytes of text and CR LF, so that the program's requests end at known
# places: after 23 or 25 bytes of each 25.

BIG_PAGE_LINE = b"<i>000000000</i> lines of text" + CRLF
BIG_TEXT_LINE = b"000000000 lines of text" + CRLF
BLOCK = 10000  # lines made at once: the last four digits run through a block


def numbered_lines(path: str, line: bytes, digits_at: int, count: int) -> None:
    """Writes lines 1 to `count` of `line`, with the line's number in the
    nine digits at `digits_at`."""
    record = len(line)
    low = bytearray(line * BLOCK)
    for place, unit in enumerate((1000, 100, 10, 1)):
        low[digits_at + 5 + place::record] = bytes(b"0123456789"[n // unit % 10] for n in range(BLOCK))
    with open(path, "wb") as f:
        for first in range(0, count + 1, BLOCK):
            block = bytearray(low)
            for place, digit in enumerate(b"%05d" % (first // BLOCK)):
                block[digits_at + place::record] = bytes([digit]) * BLOCK
            start = record if first == 0 else 0  # there is no line 0
            f.write(memoryview(block)[start:(min(count + 1, first + BLOCK) - first) * record])


def make_big_files(run: Run, count: int) -> tuple:
    """big.htm with `count` lines in the work directory, and big.txt, its
    complete text file."""
    page = os.path.join(run.work, "big.htm")
    text = os.path.join(run.work, "big.txt")
    numbered_lines(page, BIG_PAGE_LINE, 3, count)
    numbered_lines(text, BIG_TEXT_LINE, 0, count)
    return page, text


def same_bytes(path: str, other: str, size: int = -1) -> bool:
    """Whether two files hold the same bytes (the first `size` of each)."""
    with open(path, "rb") as a, open(other, "rb") as b:
        left = size
        while left != 0:
            chunk = 1 << 20 if left < 0 else min(left, 1 << 20)
            x, y = a.read(chunk), b.read(chunk)
            if x != y:
                return False
            if not x:
                return True
            left -= len(x) if left > 0 else 0
    return True


def check_big_file(run: Run, name: str, expected: str) -> None:
    path = run.path(name)
    if not os.path.exists(path):
        raise Failure("%s was not written" % name)
    if not same_bytes(path, expected):
        raise Failure("%s differs from the expected bytes (%d bytes, expected %d)" % (
            name, os.path.getsize(path), os.path.getsize(expected)))


def size_of(path: str) -> int:
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def large_file(run: Run) -> None:
    """A whole conversion of a large file, timed: it sets the size of the
    timing cases' file so that one conversion takes about two seconds (16 MB
    to 320 MB)."""
    count = 524288
    page, text = make_big_files(run, count)
    shutil.copyfile(page, run.path("big.htm"))
    run.start()
    for step in answer_echoed("big"):
        do_step(run, step)
    start = time.monotonic()
    run.wait_exit(0, 120)
    elapsed = max(time.monotonic() - start, 0.001)
    run.check_screen(CLOSING)
    check_big_file(run, "big.txt", text)
    check_big_file(run, "big.htm", page)
    big_lines = min(max(int(count / elapsed * 2), 524288), 10000000)
    run.harness.shared["big_lines"] = big_lines
    run.note = "%d MB in %d ms; the timing cases use %d MB" % (
        count * 32 // 1048576, elapsed * 1000, big_lines * 32 // 1048576)


def start_big_conversion(run: Run, prefix: str = "", from_shell: bool = False) -> tuple:
    """Starts the conversion of a fresh copy of big.htm (after `prefix` in
    the launcher, or from an interactive shell) and waits (up to 10 s)
    until big.txt has grown past 64 KB or the program has ended. Gives the
    paths of the page and of its complete text."""
    shared = run.harness.shared
    if "big_files" not in shared:
        shared["big_files"] = make_big_files(run, shared.get("big_lines", 4000000))
    page, text = shared["big_files"]
    shutil.copyfile(page, run.path("big.htm"))
    if from_shell:
        start_from_shell(run)
    else:
        run.start(prefix)
    for step in answer_echoed("big"):
        do_step(run, step)
    if not wait_until(lambda: size_of(run.path("big.txt")) > 65536 or run.ended_status() is not None, DEADLINE):
        raise Failure("big.txt did not grow", screen_dump(run.pane.rows()))
    return page, text


def running(run: Run) -> bool:
    """Notes, right before the case acts, whether the conversion still runs."""
    if run.ended_status() is not None:
        run.note = "the conversion had ended before the case acted; the invariants were checked"
        return False
    return True


def check_stopped_text(run: Run, text: str, line_end: bool = False, whole_requests: bool = True) -> None:
    """The text file of a conversion stopped at some moment: a prefix of the
    complete text, with no byte the program did not write. A conversion
    stopped by a signal the program acts on ends where a request ended,
    after a line's text (23 of each 25 bytes) or after its CR LF; with
    `line_end`, after a CR LF. Without `whole_requests` (SIGKILL, which can
    end a large write after the pages copied so far) it may end anywhere."""
    path = run.path("big.txt")
    if not os.path.exists(path):
        raise Failure("big.txt was not written")
    size, whole = size_of(path), size_of(text)
    if size > whole:
        raise Failure("big.txt has %d bytes, more than the %d of the complete text" % (size, whole))
    if not same_bytes(path, text, size):
        raise Failure("big.txt (%d bytes) is not a prefix of the complete text: from offset %d it differs" % (
            size, first_difference(path, text, size)))
    if size % 25 == 23 and line_end:
        raise Failure("big.txt has %d bytes: it ends after a text, before its CR LF" % size)
    if size % 25 not in (0, 23) and whole_requests:
        raise Failure("big.txt has %d bytes: it ends inside a request" % size)


def first_difference(path: str, other: str, size: int) -> int:
    """The offset of the first byte in which two files differ within their
    first `size` bytes (`size` when they do not)."""
    at = 0
    with open(path, "rb") as a, open(other, "rb") as b:
        while at < size:
            x, y = a.read(min(size - at, 1 << 20)), b.read(min(size - at, 1 << 20))
            if x != y:
                return at + next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
            if not x:
                break
            at += len(x)
    return at


def large_file_rows() -> list:
    return [Case("large_file", large_file, serial="big")]


# ===========================================================================
# The disk and the file system: no room left, and what may not be read or
# written.
# ===========================================================================


# ---------------------------------------------------------------------------
# A full disk. The page has a first line whose text has a chosen length,
# then lines of 98 text bytes in a tag; each gives 100 bytes of text file
# with its CR LF. The first line's length puts the end of the room at a
# chosen place in the lines after it.

# Where the room ends, one row a case: name, room on a tmpfs or ext2 in
# pages (blocks of the text file on ext2), room under a file-size limit in
# bytes, how far into a 100-byte line the room ends (None: at the first
# write), the call site of the write that meets the full disk, the first
# byte that does not fit.
FULL_DISK_CUTS = [
    # name            pages  bytes  cut   site  lost
    ("first_write",     0,     0,   None, 560,  b"h"),
    ("mid_line",        40, 70050,  50,   560,  b"d"),
    ("before_line_end", 2,   5000,  98,   564,  CR),
    ("inside_line_end", 3,    777,  99,   564,  LF),
    ("after_line_end",  20, 20480,  0,    560,  b"l"),
]


def page_for_room(room: int, cut: int) -> tuple:
    """page.htm for `room` bytes of room that run out `cut` bytes into one
    of the 100-byte lines (0 to 99), and its complete text file. The text
    runs on 2,000 lines (200,000 bytes) past the room, so that the room
    ends inside a large write, not near the end of the last one."""
    head = (room - 2 - cut) % 100
    if head <= 0:
        head += 100
    head = "h" * head
    fill = "d" * 88
    count = room // 100 + 2000
    numbered = range(1, count + 1)
    page = lines("<h1>%s</h1>" % head, *("<p>line %04d %s</p>" % (i, fill) for i in numbered))
    whole = lines(head, *("line %04d %s" % (i, fill) for i in numbered))
    return page, whole


def full_disk_room(run: Run, room: int, cut: int, site: int, lost: bytes) -> None:
    """Writes the page for `room` bytes of room and sets what the run must
    show and write: the report of the write that met the full disk at
    `site`, and exactly the bytes that fit. `lost` is the first byte that
    must not fit (a check of the page itself)."""
    page, whole = page_for_room(room, cut)
    if whole[room:room + 1] != lost:
        raise Failure("test page: the byte after the room is %r, not %r" % (whole[room:room + 1], lost))
    run.write("page.htm", page)
    run.report = "Error 61 at pgm-ctr: %d" % site
    run.expect["page.txt"] = whole[:room]


def full_tmpfs(pages: int, cut: int, site: int, lost: bytes):
    """The room on a tmpfs: a filler file takes all but `pages` pages."""
    def setup(run: Run) -> None:
        fs = os.statvfs(run.dir)
        room = pages * fs.f_frsize
        full_disk_room(run, room, cut, site, lost)
        fs = os.statvfs(run.dir)
        run.write("filler", bytes(fs.f_bavail * fs.f_frsize - room))
        fs = os.statvfs(run.dir)
        if fs.f_bavail * fs.f_frsize != room:
            raise Failure("the tmpfs has %d bytes free, not %d" % (fs.f_bavail * fs.f_frsize, room))
    return setup


def ext2_blocks(data: int, block: int) -> int:
    """The blocks that a file of `data` data blocks takes on ext2: its inode
    lists the first 12; an indirect block lists up to `block` / 4 more, and
    past those a double indirect block lists indirect blocks."""
    listed = block // 4
    if data <= 12:
        return data
    if data <= 12 + listed:
        return data + 1
    return data + 2 + -(-(data - 12 - listed) // listed)


def fill_ext2(run: Run, free: int) -> None:
    """A filler file that leaves exactly `free` blocks free on the ext2 over
    the case directory, for root and any other user alike. Its size comes
    from ext2_blocks; statvfs then shows what is left, and the filler grows
    or shrinks a block at a time until that is exact."""
    fs = os.statvfs(run.dir)
    block = fs.f_frsize
    spare = fs.f_bfree - free
    data = 0
    while ext2_blocks(data + 1, block) <= spare:
        data += 1
    run.write("filler", bytes(data * block))
    moves = set()
    while True:
        fs = os.statvfs(run.dir)
        if fs.f_bavail != fs.f_bfree:
            raise Failure("the ext2 keeps blocks for root: %d free, %d for users" % (fs.f_bfree, fs.f_bavail))
        if fs.f_bfree == free:
            return
        move = 1 if fs.f_bfree > free else -1
        moves.add(move)
        if len(moves) == 2 or data + move < 0:
            raise Failure("no filler leaves exactly %d blocks free on the ext2 (%d data blocks leave %d)" % (
                free, data, fs.f_bfree))
        with open(run.path("filler"), "r+b") as f:
            if move > 0:
                f.seek(data * block)
                f.write(bytes(block))
            else:
                f.truncate((data - 1) * block)
        data += move


def full_ext2(pages: int, cut: int, site: int, lost: bytes):
    """The room on ext2, which cannot reserve room ahead of the writes: a
    filler file takes all but the blocks that `pages` blocks of text take,
    with the indirect block that lists those past the 12th.

    Where the kernel fills the page cache in large folios (as the ext4
    driver does for ext2), a write ends at the first folio whose blocks
    cannot all be had, which can be a folio before the room ends, with
    blocks still free; the program then goes on in pieces within a block,
    so that every byte that fits is written."""
    def setup(run: Run) -> None:
        block = os.statvfs(run.dir).f_frsize
        full_disk_room(run, pages * block, cut, site, lost)
        fill_ext2(run, ext2_blocks(pages, block))
    return setup


def file_size_limit(room: int, cut: int, site: int, lost: bytes):
    """The room under a file-size limit of exactly `room` bytes."""
    def setup(run: Run) -> None:
        full_disk_room(run, room, cut, site, lost)
        run.runner = ["prlimit", "--fsize=%d:%d" % (room, room)]
    return setup


def full_disk_rows() -> list:
    def row(name: str, setup, **more) -> Dialogue:
        return Dialogue(name, listing=PAGE, keys=answer_echoed("page"), answer="page", setup=setup,
                        unchanged=("page.htm",), **more)

    rows = [row("full_tmpfs_" + name, full_tmpfs(pages, cut or 0, site, lost), tmpfs="1m", needs="tmpfs")
            for name, pages, _, cut, site, lost in FULL_DISK_CUTS]
    rows += [row("full_ext2_" + name, full_ext2(pages, cut or 0, site, lost), ext2="1m", needs="ext2")
             for name, pages, _, cut, site, lost in FULL_DISK_CUTS]
    # Blocks of 1 KB, four to a page of the page cache: once the disk is
    # full, what is left goes out in pieces within one block, so that the
    # last blocks that fit are written even where a page's worth is not.
    rows += [row("full_ext2_1k_blocks_" + name, full_ext2(pages, cut or 0, site, lost), ext2="1m",
                 ext2_block=1024, needs="ext2")
             for name, pages, _, cut, site, lost in FULL_DISK_CUTS]
    # Writing past the limit also sends SIGXFSZ; here the program starts
    # with it ignored.
    rows += [row("file_size_limit_" + name, file_size_limit(room, cut or 0, site, lost), prefix="trap '' XFSZ")
             for name, _, room, cut, site, lost in FULL_DISK_CUTS]
    # The same limit with SIGXFSZ at its default, as a plain "ulimit -f" in a
    # shell leaves it: the program must still see a full disk and end by itself.
    rows.append(row("file_size_limit_default_signal", file_size_limit(70050, 50, 560, b"d")))
    return rows


# ---------------------------------------------------------------------------
# The page cannot be read, or the text file cannot be opened for writing:
# nothing is created or changed.


def unreadable_page(run: Run) -> None:
    """page.htm with no read bits, for a user whom permission bits stop."""
    run.run_unprivileged("other.htm")
    os.chmod(run.path("page.htm"), 0)


def page_read_error(run: Run) -> None:
    """page.htm a link to the program's own memory, whose first bytes (the
    page at address 0, never mapped) give EIO."""
    os.symlink("/proc/self/mem", run.path("page.htm"))


def few_open_files(run: Run) -> None:
    """A limit on open files that leaves room for the terminal and the page
    (besides standard input, output and error) but not for the text file."""
    run.require_plain_build()
    run.runner = ["prlimit", "--nofile=5:5"]


def fewer_open_files(run: Run) -> None:
    """A limit on open files that leaves room for the terminal (besides
    standard input, output and error) but not for reading the directory."""
    run.require_plain_build()
    run.runner = ["prlimit", "--nofile=4:4"]


def unlistable_directory(run: Run) -> None:
    """A directory the program's user may enter but not read."""
    os.chmod(run.dir, 0o311)
    run.run_unprivileged("page.htm")


def text_file_is_full_device(run: Run) -> None:
    """page.txt a link to /dev/full, a character device that takes nothing."""
    os.symlink("/dev/full", run.path("page.txt"))


def text_file_is_own_memory(run: Run) -> None:
    """page.txt a link to the program's own memory: a write at its start
    (the page at address 0, never mapped) fails outright with EIO, whole
    blocks of lines and single lines alike, and writes nothing."""
    os.symlink("/proc/self/mem", run.path("page.txt"))


def still_memory_link(run: Run) -> None:
    if os.readlink(run.path("page.txt")) != "/proc/self/mem":
        raise Failure("page.txt is no longer the link to /proc/self/mem")


def read_only_directory(run: Run) -> None:
    """A directory the program's user may read but not write (EACCES)."""
    os.chmod(run.dir, 0o555)
    run.run_unprivileged("page.htm")


def read_only_file_system(run: Run) -> None:
    """A file system mounted read-only, which stops root too (EROFS)."""
    run.remount_read_only()


def symbolic_link(run: Run) -> None:
    os.symlink("page.htm", run.path("page.txt"))


def hard_link(run: Run) -> None:
    os.link(run.path("page.htm"), run.path("page.txt"))


def still_symbolic_link(run: Run) -> None:
    if os.readlink(run.path("page.txt")) != "page.htm":
        raise Failure("page.txt is no longer the link to page.htm")


def still_hard_link(run: Run) -> None:
    if not os.path.samefile(run.path("page.txt"), run.path("page.htm")):
        raise Failure("page.txt is no longer a link to page.htm")


def refused(name: str, files: dict, setup, report: str, after: list, check=None, listing: str = PAGE,
            unchanged: Optional[tuple] = None, **more) -> Dialogue:
    """A file cannot be opened: the report, and the directory and the files
    in it (or those of `unchanged`) as they were."""
    return Dialogue(name, files=files, listing=listing, keys=answer_echoed("page"), answer="page", report=report,
                    setup=setup, check=check, after=after,
                    unchanged=tuple(files) if unchanged is None else unchanged, **more)


def refused_rows() -> list:
    page = {"page.htm": lines("<p>a page</p>")}
    linked = {"page.htm": lines("<p>a page</p>", "second line")}
    big_page = {"page.htm": lines(*("<p>line %05d %s</p>" % (n, "w" * 60) for n in range(4000)))}
    return [
        refused("unreadable_page", dict(page, **{"other.htm": lines("readable")}), unreadable_page,
                "Error 75 at pgm-ctr: 233", ["other.htm", "page.htm"], needs="user",
                listing=entries("other", ".htm", "page", ".htm"), unchanged=("other.htm",)),
        Dialogue("page_read_error", listing=PAGE, keys=answer_echoed("page"), answer="page",
                 report="Error 72 at pgm-ctr: 233", setup=page_read_error, after=["page.htm"]),
        refused("too_many_open_files", page, few_open_files, "Error 67 at pgm-ctr: 268", ["page.htm"],
                needs="plain"),
        Dialogue("too_many_open_files_for_the_listing", files=page, setup=fewer_open_files,
                 keys=[Show(5, "Error 67 at pgm-ctr: 159")], screen=["", TITLE, "", "", "Error 67 at pgm-ctr: 159"],
                 cursor=(5, 25), after=["page.htm"], unchanged=("page.htm",), needs="plain"),
        Dialogue("unlistable_directory", files=page, setup=unlistable_directory,
                 keys=[Show(5, "Error 75 at pgm-ctr: 159")], screen=["", TITLE, "", "", "Error 75 at pgm-ctr: 159"],
                 cursor=(5, 25), after=["page.htm"], unchanged=("page.htm",), needs="user"),
        Dialogue("text_file_is_full_device", files=page, listing=PAGE, keys=answer_echoed("page"), answer="page",
                 report="Error 57 at pgm-ctr: 560", setup=text_file_is_full_device,
                 after=["page.htm", "page.txt"], unchanged=("page.htm",)),
        # A write that fails with an input/output error is a media error,
        # not a full disk; the page is long enough to be written in whole
        # blocks of lines.
        Dialogue("text_file_write_fails_outright", files=big_page, listing=PAGE, keys=answer_echoed("page"),
                 answer="page", report="Error 72 at pgm-ctr: 560", setup=text_file_is_own_memory,
                 after=["page.htm", "page.txt"], unchanged=("page.htm",), check=still_memory_link),
        refused("read_only_directory", page, read_only_directory, "Error 75 at pgm-ctr: 268", ["page.htm"],
                needs="user"),
        # With no text file yet, and with an old one that must stay as it is.
        refused("read_only_file_system", page, read_only_file_system, "Error 70 at pgm-ctr: 268", ["page.htm"],
                tmpfs="64k", needs="tmpfs"),
        refused("read_only_file_system_old_text", dict(page, **{"page.txt": lines("an older text")}),
                read_only_file_system, "Error 70 at pgm-ctr: 268", ["page.htm", "page.txt"],
                tmpfs="64k", needs="tmpfs"),
        # The output name leads to the input file.
        refused("text_file_links_to_page", linked, symbolic_link, "Error 75 at pgm-ctr: 268",
                ["page.htm", "page.txt"], check=still_symbolic_link),
        refused("text_file_is_hard_link_to_page", linked, hard_link, "Error 75 at pgm-ctr: 268",
                ["page.htm", "page.txt"], check=still_hard_link),
    ]


# ===========================================================================
# Pages that change while they are read, pages that are pipes, and two runs
# on one text file.
# ===========================================================================


# ---------------------------------------------------------------------------
# A page removed or cut short while the conversion reads it.


def removed_while_read(run: Run) -> None:
    """Linux keeps a removed file readable while it is open: the conversion
    runs to its end."""
    _, text = start_big_conversion(run)
    running(run)
    os.remove(run.path("big.htm"))
    run.wait_exit(0, 120)
    run.check_screen(CLOSING)
    check_big_file(run, "big.txt", text)
    run.check_listing(["big.txt"])


def truncated_while_read(run: Run) -> None:
    """Cut to half its length (whole pages) while it is read: the conversion
    ends at the new end of the data like at any end, with every line before
    it; when the program had read past the cut already, it ends further on."""
    page, text = start_big_conversion(run)
    cut = size_of(run.path("big.htm")) // 2 // 4096 * 4096
    still_running = running(run)
    os.truncate(run.path("big.htm"), cut)
    run.wait_exit(0, 120)
    run.check_screen(CLOSING)
    check_stopped_text(run, text, line_end=True)
    kept = size_of(run.path("big.txt")) // 25
    if still_running and kept != cut // 32:
        if kept < cut // 32:
            raise Failure("big.txt has %d lines; the %d lines before the cut were there to read" % (kept, cut // 32))
        run.note = "the program had read past the cut before it was made; big.txt is a longer prefix"
    if size_of(run.path("big.htm")) != cut or not same_bytes(run.path("big.htm"), page, cut):
        raise Failure("big.htm changed beyond the cut")


def changing_file_rows() -> list:
    return [Case("removed_while_read", removed_while_read, serial="big"),
            Case("truncated_while_read", truncated_while_read, serial="big")]


# ---------------------------------------------------------------------------
# A page that is a pipe (a FIFO), fed 1,000 lines and then held open: while
# the program waits for more, page.txt holds every line it has converted;
# once the pipe is closed, the conversion ends as at the end of any page.

PIPE_PAGE = lines(*("<p>line %04d</p>" % n for n in range(1, 1001)))
PIPE_TEXT = lines(*("line %04d" % n for n in range(1, 1001)))


class PipeFeeder:
    """Opens a FIFO for writing as soon as a reader has it open, writes
    `data` and holds the pipe open until close(); it gives up after 30 s."""

    def __init__(self, path: str, data: bytes):
        self.closed = threading.Event()
        self.thread = threading.Thread(target=self._feed, args=(path, data), daemon=True)
        self.thread.start()

    def _feed(self, path: str, data: bytes) -> None:
        deadline = time.monotonic() + 30
        while True:
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:  # ENXIO: no reader yet
                if time.monotonic() > deadline or self.closed.is_set():
                    return
                time.sleep(0.02)
        try:
            os.set_blocking(fd, True)
            os.write(fd, data)
            self.closed.wait(30)
        finally:
            os.close(fd)

    def close(self) -> None:
        self.closed.set()
        self.thread.join()


def fed_pipe(run: Run) -> None:
    os.mkfifo(run.path("page.htm"))
    run.feeder = PipeFeeder(run.path("page.htm"), PIPE_PAGE)
    run.closers.append(run.feeder.close)


def converted_while_waiting(run: Run) -> None:
    """page.txt holds every line of the pipe while the program waits for
    more; then the pipe is closed."""
    try:
        if not wait_until(lambda: run.read("page.txt") == PIPE_TEXT, DEADLINE):
            got = run.read("page.txt") or b""
            raise Failure("while the pipe is held open page.txt holds %d of the %d bytes converted" % (
                len(got), len(PIPE_TEXT)))
    finally:
        run.feeder.close()


def pipe_rows() -> list:
    return [Dialogue("page_is_a_held_pipe", listing=PAGE, setup=fed_pipe,
                     keys=answer_echoed("page") + [converted_while_waiting],
                     expect={"page.txt": PIPE_TEXT})]


# ---------------------------------------------------------------------------
# Two runs on one text file. twin.htm and TWIN.HTM both write twin.txt (a
# text file is found without regard to letter case). The first run converts
# twin.htm, a FIFO fed half its lines and held open, so that it waits with
# twin.txt open; a second run, on TWIN.HTM, must then find twin.txt in use:
# the report of a file locked by another program, and twin.txt as the first
# run left it, the same bytes and times. Fed the rest, the first run ends
# with its own whole text; a run after it writes twin.txt as usual.

TWIN_LISTING = entries("TWIN", ".HTM", "twin", ".htm")
TWIN_FIRST = ["<p>first %04d %s</p>" % (n, "f" * 40) for n in range(1, 2001)]
TWIN_SECOND = lines(*("<b>second %04d</b>" % n for n in range(1, 3001)))
TWIN_SECOND_TEXT = lines(*("second %04d" % n for n in range(1, 3001)))
PIPE_WAITS = ("pipe_read", "anon_pipe_read")


def untag(line: str) -> str:
    return re.sub(r"<[^>]*>", "", line)


def file_state(path: str) -> tuple:
    """A file's bytes, size and times: what a run that leaves it alone keeps."""
    st = os.stat(path)
    with open(path, "rb") as f:
        return f.read(), st.st_size, st.st_mtime_ns, st.st_ctime_ns


def other_run(run: Run, suffix: str, answer: str, end) -> None:
    """Another run of the program in the case's directory, in a terminal of
    its own: `answer` typed, then `end(other)` checks how it ended; then
    its terminal must be given back, and no process of it left."""
    other = Run(run.harness, run.name + suffix)
    own = other.dir
    other.dir = run.dir
    try:
        other.start()
        for step in answer_echoed(answer):
            do_step(other, step)
        end(other)
        other.check_terminal_back()
    finally:
        other.dir = own
        left = other.close()
    if left:
        raise Failure("the run on %s left processes running, now killed: %s" % (
            answer, describe_processes(left)))


def twin_runs(run: Run) -> None:
    fifo = run.path("twin.htm")
    os.mkfifo(fifo)
    run.write("TWIN.HTM", TWIN_SECOND)
    half = len(TWIN_FIRST) // 2
    first_half = lines(*map(untag, TWIN_FIRST[:half]))
    run.start()
    for step in answer_echoed("twin"):
        do_step(run, step)
    pid = run.program_pid()
    wait_in(pid, ("wait_for_partner",), "a writer of the FIFO twin.htm")
    feed = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    feed_open = [True]

    def close_feed() -> None:
        if feed_open[0]:
            feed_open[0] = False
            os.close(feed)

    run.closers.append(close_feed)
    os.set_blocking(feed, True)
    os.write(feed, lines(*TWIN_FIRST[:half]))
    if not wait_until(lambda: run.read("twin.txt") == first_half and wait_point(pid) in PIPE_WAITS, DEADLINE):
        raise Failure("the first run never waited on the FIFO with its first %d lines in twin.txt "
                      "(it holds %d bytes of %d)" % (half, len(run.read("twin.txt") or b""), len(first_half)))
    before = file_state(run.path("twin.txt"))

    def refused(other: Run) -> None:
        expect_report(other, report_screen(TWIN_LISTING, "TWIN", "Error 70 at pgm-ctr: 268"))
        if file_state(run.path("twin.txt")) != before:
            raise Failure("the second run changed twin.txt while the first run wrote it",
                          bytes_diff("twin.txt", run.read("twin.txt") or b"", before[0]))

    other_run(run, "-second", "TWIN", refused)
    os.write(feed, lines(*TWIN_FIRST[half:]))
    close_feed()
    run.wait_row(17, UPGRADES)
    run.wait_exit()
    run.check_screen(CLOSING)
    run.check_cursor(18, 1)
    run.check_file("twin.txt", lines(*map(untag, TWIN_FIRST)))
    run.check_file("TWIN.HTM", TWIN_SECOND)

    # The first run has closed twin.txt: the lock went with it.
    def converted(other: Run) -> None:
        other.wait_row(17, UPGRADES)
        other.wait_exit()
        other.check_screen(CLOSING)
        other.check_file("twin.txt", TWIN_SECOND_TEXT)

    other_run(run, "-after", "TWIN", converted)


def twin_rows() -> list:
    return [Case("twin_pages_write_one_text_file_one_run_at_a_time", twin_runs)]


# ===========================================================================
# Signals: the requests to end, the break key, hangups, job control, the
# signals a parent blocked, and fault signals.
# ===========================================================================


# ---------------------------------------------------------------------------
# Signals that end the program. SIGHUP comes as the terminal goes away (its
# tmux session or pane is killed); the others are sent to the program: the
# requests to end, and the other signals whose default action ends a
# process (limits, timers, the user and real-time signals).

SIGNALS = ["HUP", "INT", "QUIT", "TERM", "USR1", "USR2", "XCPU", "ALRM", "VTALRM", "PROF", "IO",
           "RTMIN"]
# SIGKILL too, which no program can catch: the text file must still be a
# prefix of the complete text, with no byte the program did not write.
SIGNALS_DURING_CONVERSION = ["HUP", "INT", "TERM", "USR1", "XCPU", "KILL"]


def send_signal(name: str, pid: int, run: Run, kill_terminal) -> None:
    if name == "HUP":
        kill_terminal()
        run.pane_gone = True
        run.wait_gone(pid, "its terminal went away")
    else:
        os.kill(pid, getattr(signal, "SIG" + name))


def signal_at_prompt(name: str):
    """A termination signal while the program waits at the prompt: it ends
    with the signal, creates nothing, and gives the terminal back."""
    def step(run: Run) -> None:
        send_signal(name, run.program_pid(), run, run.pane.kill_session)
    return step


def signal_rows() -> list:
    return [
        Dialogue("sig%s_at_prompt" % name.lower(), files={"page.htm": lines("<p>a page</p>")},
                 keys=answer_echoed("page")[:-1] + [signal_at_prompt(name)],
                 status=128 + getattr(signal, "SIG" + name),
                 screen=opening(PAGE, "page"), cursor=(6, 53), after=["page.htm"], unchanged=("page.htm",))
        for name in SIGNALS]


# ---------------------------------------------------------------------------
# A signal that ends the program while it converts a large file.


def signal_during_conversion(name: str):
    """The signal while the conversion runs: the program is gone within a few
    seconds, with every line it had written in big.txt."""
    def play(run: Run) -> None:
        page, text = start_big_conversion(run)
        pid = run.program_pid()
        running(run)
        send_signal(name, pid, run, run.pane.kill_pane)
        if name != "HUP":
            wait_until(lambda: run.ended_status() is not None, DEADLINE)
            status = run.ended_status()
            if status == "exit=0":
                # It ended by itself before the signal came: a whole conversion.
                run.check_screen(CLOSING)
                check_big_file(run, "big.txt", text)
                run.note = run.note or "the conversion ended before the signal came; the invariants were checked"
            elif status is None:
                run.leftovers.append(pid)
                raise Failure("the program did not end within %d s of SIG%s" % (DEADLINE, name),
                              screen_dump(run.pane.rows()))
            else:
                want = "exit=%d" % (128 + getattr(signal, "SIG" + name))
                if status != want:
                    raise Failure("exit status: %s, expected %s" % (status, want))
                if name == "KILL":
                    # Nothing runs after it: the terminal stays as the
                    # program had set it, and is not checked.
                    run.pane_gone = True
                else:
                    run.check_screen(opening(BIG, "big"))
        # A SIGKILL can end a large write after the pages copied so far: the
        # text file is then any prefix of the complete text.
        check_stopped_text(run, text, whole_requests=name != "KILL")
        check_big_file(run, "big.htm", page)
        size, whole = size_of(run.path("big.txt")), size_of(text)
        if size == whole:
            run.note = run.note or "the conversion ran to its end before the signal took effect"
        else:
            run.note = "stopped after %d of %d lines" % (size // 25, whole // 25)
    return play


def signal_during_conversion_rows() -> list:
    return [Case("sig%s_during_conversion" % name.lower(), signal_during_conversion(name), serial="big")
            for name in SIGNALS_DURING_CONVERSION]


# ---------------------------------------------------------------------------
# The break key: outside the line editor Ctrl+C ends the program as SIGINT
# does (exit 130, files kept, terminal back, no report). The launcher traps
# SIGINT, which the line discipline sends to it too, so that it lives to
# write the status; the program starts with SIGINT at its default.

BREAK_PREFIX = "trap : INT"


def make_fifo(name: str):
    def setup(run: Run) -> None:
        os.mkfifo(run.path(name))
    return setup


def press_break(*points: str):
    """Ctrl+C once the program waits in the kernel at one of `points`: the
    open of a FIFO waits for a writer, a write to a full one for a reader."""
    def step(run: Run) -> None:
        wait_in(run.program_pid(), points, "the FIFO")
        run.pane.press("C-c")
    return step


def break_rows() -> list:
    text = lines(*("<p>%04d %s</p>" % (i, "t" * 90) for i in range(2000)))
    return [
        # NAME.htm a FIFO nobody writes: the open waits.
        Dialogue("break_in_open_of_fifo_page", setup=make_fifo("page.htm"), prefix=BREAK_PREFIX,
                 keys=answer_echoed("page") + [press_break("wait_for_partner")], status=130,
                 screen=opening(PAGE, "page"), after=["page.htm"]),
        # NAME.txt a FIFO nobody reads: the open for writing waits for a
        # reader (and were it open, the writes would wait once it is full).
        Dialogue("break_in_write_to_fifo_text", files={"page.htm": text}, setup=make_fifo("page.txt"),
                 prefix=BREAK_PREFIX, keys=answer_echoed("page") + [press_break("wait_for_partner", "pipe_write")], status=130,
                 screen=opening(PAGE, "page"), after=["page.htm", "page.txt"], unchanged=("page.htm",)),
    ]


def break_during_listing(run: Run) -> None:
    """Ctrl+C while 100,000 pages are listed: the program ends at once,
    before the prompt, with status 130."""
    for i in range(100000):
        open(os.path.join(run.dir, "p%06d.htm" % i), "wb").close()
    run.start(BREAK_PREFIX)
    run.wait_row(2, re.compile(r"HTM2TXT.*|p[0-9]{6}.*"), 20)
    run.pane.press("C-c")
    # Ctrl+C that came once the line editor had the terminal is a key: its
    # code 3 shows as a heart after the prompt, and the program goes on.
    taken_as_key = lambda: any(row.startswith(PROMPT) and "\u2665" in row for row in run.pane.rows())
    if not wait_until(lambda: run.ended_status() is not None or taken_as_key(), DEADLINE):
        raise Failure("the program did not end after Ctrl+C", screen_dump(run.pane.rows()))
    if run.ended_status() is None:
        raise Skip("the listing had ended before Ctrl+C came")
    run.wait_exit(130)
    if any(row.startswith("Enter the HTM") for row in run.pane.rows()):
        run.note = "the prompt was drawn before the break took effect"


def break_during_conversion(run: Run) -> None:
    page, text = start_big_conversion(run, BREAK_PREFIX)
    still = running(run)
    run.pane.press("C-c")
    if not wait_until(lambda: run.ended_status() is not None, DEADLINE):
        raise Failure("the program did not end within %d s of Ctrl+C" % DEADLINE, screen_dump(run.pane.rows()))
    status = run.ended_status()
    if still or status != "exit=0":
        run.wait_exit(130)
        run.check_screen(opening(BIG, "big"))
    check_stopped_text(run, text)
    check_big_file(run, "big.htm", page)


# ---------------------------------------------------------------------------
# A hangup at the prompt where SIGHUP is ignored (nohup): the program ends
# without opening a file; the half-typed name is not taken.


def hangup_ignored_at_prompt(run: Run) -> None:
    run.pane.kill_session()
    run.pane_gone = True
    run.wait_gone(run.program_pid(), "its terminal went away")


def hangup_rows() -> list:
    return [Dialogue("hangup_ignored_at_prompt",
                     files={"ind.htm": lines("<p>not this</p>"), "index.htm": lines("<p>meant</p>"),
                            "ind.txt": lines("the user's own text")},
                     prefix="trap '' HUP", keys=[echo(), "ind", echo("ind"), hangup_ignored_at_prompt],
                     screen=[], after=["ind.htm", "ind.txt", "index.htm"], unchanged=("ind.txt",))]


# ---------------------------------------------------------------------------
# Job control from an interactive shell: a stop gives the terminal back as
# it was (the shell's commands echo and run), fg takes it again and redraws
# everything, and the dialogue or the conversion goes on where it was.


def start_from_shell(run: Run) -> None:
    """An interactive shell with job control in the pane; the program is
    started from it as a command typed there."""
    if not shutil.which("bash"):
        raise Skip("no bash for an interactive shell with job control")
    run.start_shell()
    q = shell_quote
    # A stopped job's status (128 and more) goes on to the rest of the line;
    # the status and settings are written once the program has ended, here
    # or after fg (continue_from_shell).
    run.pane.type("sh -c 'echo $$ > \"$0\" && exec \"$@\"' %s %s; s=$?; [ $s -ge 128 ] || "
                  "{ echo \"exit=$s\" > %s; stty -g > %s; }" % (
                      q(run.pid_file), q(run.binary), q(run.status_file), q(run.stty_after_file)))
    run.pane.press("Enter")


def continue_from_shell(run: Run) -> None:
    run.pane.type("fg; s=$?; echo \"exit=$s\" > %s; stty -g > %s" % (
        shell_quote(run.status_file), shell_quote(run.stty_after_file)))
    run.pane.press("Enter")


def stopped_terminal_is_the_shells(run: Run) -> None:
    """While the program is stopped: the shell's commands echo and run in
    canonical mode, with the settings the terminal had before."""
    run.pane.type("stty -a | grep -ow -e '-\\?icanon' -e '-\\?echo' | tr '\\n' ' '; echo stopped-$((1+1)); "
                  "stty -g > %s" % shell_quote(run.stty_during_file))
    run.pane.press("Enter")
    run.wait_any_row("icanon echo stopped-2")
    if not wait_until(lambda: read_text(run.stty_during_file) != "", DEADLINE) or \
            read_text(run.stty_during_file) != read_text(run.stty_before_file):
        raise Failure("terminal settings while stopped: %r, before: %r" % (
            read_text(run.stty_during_file), read_text(run.stty_before_file)))


def stop_at_prompt(stop: str):
    def play(run: Run) -> None:
        run.write("page.htm", lines("<p>a page</p>"))
        start_from_shell(run)
        for step in [echo(), "pa", echo("pa")]:
            do_step(run, step)
        pid = run.program_pid()
        os.kill(pid, getattr(signal, "SIG" + stop))
        run.wait_any_row(re.compile(r".*Stopped.*"))
        stopped_terminal_is_the_shells(run)
        continue_from_shell(run)
        run.check_screen(opening(PAGE, "pa"), 10)
        run.check_cursor(6, 51)
        for step in ["ge", echo("page"), ENTER]:
            do_step(run, step)
        run.wait_row(17, UPGRADES)
        run.wait_exit()
        run.check_screen(CLOSING + ["$"])  # the shell's prompt below the closing text
        run.check_file("page.txt", lines("a page"))
    return play


def stop_during_conversion(run: Run) -> None:
    page, text = start_big_conversion(run, from_shell=True)
    running(run)
    os.kill(run.program_pid(), signal.SIGTSTP)
    stopped = re.compile(r".*Stopped.*")
    # The conversion may end between the look and the signal: then no stop.
    ok, shown = run.watch(lambda rows: any(stopped.fullmatch(row) for row in rows) or
                          run.ended_status() is not None, DEADLINE)
    if not ok:
        raise Failure("the shell never showed the program stopped", screen_dump(shown))
    if any(stopped.fullmatch(row) for row in shown):
        size = size_of(run.path("big.txt"))
        time.sleep(0.5)  # half a second in which a running conversion writes megabytes
        if size_of(run.path("big.txt")) != size:
            raise Failure("big.txt grew while the program was stopped")
        stopped_terminal_is_the_shells(run)
        continue_from_shell(run)
    else:
        run.note = "the conversion had ended before the stop came; the invariants were checked"
    run.wait_row(17, UPGRADES, 120)
    run.wait_exit(0, 120)
    run.check_screen(CLOSING + ["$"])
    check_big_file(run, "big.txt", text)
    check_big_file(run, "big.htm", page)


def job_control_rows() -> list:
    cases = [Case("stop_at_prompt_%s" % stop.lower(), stop_at_prompt(stop)) for stop in ("TSTP", "STOP")]
    cases.append(Case("stop_during_conversion", stop_during_conversion, serial="big"))
    cases.append(Case("break_during_conversion", break_during_conversion, serial="big"))
    cases.append(Case("break_during_listing", break_during_listing))
    cases.append(Case("ctrl_z_during_conversion", ctrl_z_during_conversion))
    return cases


# ---------------------------------------------------------------------------
# Ctrl+Z outside the line editor is no suspend key: pressed while the
# program, started from a shell with job control, waits on the FIFO that is
# its page, it is a byte for the keyboard (which nothing reads until the
# program ends) and the conversion goes on.


def pane_tty(run: Run) -> str:
    return run.pane.tmux("display-message", "-p", "-t", run.pane.target, "#{pane_tty}").strip()


def process_state(pid: int) -> str:
    """The state letter of a process (S, R, T for stopped...); "" once gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return ""


def ctrl_z_during_conversion(run: Run) -> None:
    os.mkfifo(run.path("page.htm"))
    start_from_shell(run)
    for step in answer_echoed("page"):
        do_step(run, step)
    pid = run.program_pid()
    wait_in(pid, ["wait_for_partner"], "the FIFO")
    run.pane.press("C-z")
    tty = os.open(pane_tty(run), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        def queued() -> int:
            count = array.array("i", [0])
            fcntl.ioctl(tty, termios.FIONREAD, count)
            return count[0]

        # Ctrl+Z reaches the keyboard's queue as its byte, or, as a suspend
        # key, stops the program.
        if not wait_until(lambda: queued() > 0 or process_state(pid) == "T", DEADLINE):
            raise Failure("Ctrl+Z never reached the terminal's input", screen_dump(run.pane.rows()))
        if process_state(pid) == "T":
            raise Failure("Ctrl+Z stopped the program during the conversion", screen_dump(run.pane.rows()))
        # The byte must not reach the shell that has the terminal after it.
        termios.tcflush(tty, termios.TCIFLUSH)
    finally:
        os.close(tty)
    with open(run.path("page.htm"), "wb") as f:
        f.write(PIPE_PAGE)
    run.wait_row(17, UPGRADES)
    run.wait_exit()
    run.check_screen(CLOSING + ["$"])  # the shell's prompt below the closing text
    run.check_file("page.txt", PIPE_TEXT)
    run.check_listing(["page.htm", "page.txt"])


# ---------------------------------------------------------------------------
# The signals a parent may have blocked: the program must act on them as
# on the same signals unblocked.
BLOCKED = ["SIGTERM", "SIGQUIT", "SIGINT", "SIGHUP", "SIGWINCH", "SIGTSTP", "SIGCONT"]


def blocked_by_parent(run: Run) -> None:
    """The program runs under a parent that blocked the signals of BLOCKED
    and then executed it."""
    run.runner = [shutil.which("python3") or "python3", "-c",
                  "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {%s}); "
                  "os.execv(sys.argv[1], sys.argv[1:])" % ", ".join("signal." + s for s in BLOCKED)]


def then(*setups):
    def setup(run: Run) -> None:
        for one in setups:
            one(run)
    return setup


def blocked_signal_rows() -> list:
    page = {"page.htm": lines("<p>a page</p>")}
    rows = [Dialogue("blocked_sig%s_at_prompt" % name.lower(), files=page, setup=blocked_by_parent,
                     keys=answer_echoed("page")[:-1] + [signal_at_prompt(name)],
                     status=128 + getattr(signal, "SIG" + name),
                     screen=opening(PAGE, "page"), cursor=(6, 53), after=["page.htm"], unchanged=("page.htm",))
            for name in ("TERM", "QUIT")]
    rows.append(Dialogue("blocked_break_in_open_of_fifo_page", setup=then(make_fifo("page.htm"), blocked_by_parent),
                         prefix=BREAK_PREFIX, keys=answer_echoed("page") + [press_break("wait_for_partner")],
                         status=130, screen=opening(PAGE, "page"), after=["page.htm"]))
    # A resize to 12 x 40 at the prompt: the view holds the cursor, in its
    # last column, after the name typed so far (as in resize_at_prompt).
    rows.append(Dialogue("blocked_sigwinch_resize_at_prompt", files=page, setup=blocked_by_parent,
                         keys=[echo(), "page", echo("page"), Resize(40, 12),
                               Show(6, PROMPT[13:] + " page"), Cursor(6, 40),
                               Resize(80, 25), Screen(opening(PAGE, "page"), wait=True), Cursor(6, 53), ENTER],
                         expect={"page.txt": lines("a page")}))
    return rows


# ---------------------------------------------------------------------------
# Fault signals sent to the program at the prompt: the terminal is given
# back as it was, and the program ends by the signal. The sanitizers' own
# handler of SIGSEGV, which would report the fault and exit, is left out.


def fault_signal_rows() -> list:
    sanitizers = {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "handle_segv=0"]))}
    return [Dialogue("sig%s_sent_at_prompt" % name.lower(), files={"page.htm": lines("<p>a page</p>")},
                     prefix="ulimit -c 0", env=sanitizers,
                     keys=answer_echoed("page")[:-1] + [signal_at_prompt(name)],
                     status=128 + getattr(signal, "SIG" + name),
                     screen=opening(PAGE, "page"), cursor=(6, 53), after=["page.htm"], unchanged=("page.htm",))
            for name in ("SEGV", "ABRT")]


# ===========================================================================
# The terminal: one that takes no output, and a paste of a million Esc
# bytes.
# ===========================================================================


# ---------------------------------------------------------------------------
# A terminal that takes no output: a pseudo-terminal whose other side
# nobody reads. Resizes make the program redraw until its writes wait; a
# termination request must still end it, with the settings back.


def signal_while_output_blocked(name: str):
    def play(run: Run) -> None:
        run.pane_gone = True  # no pane: the terminal is checked here
        run.write("page.htm", lines("<p>a page</p>"))
        # The settings the program found: a new pseudo-terminal's.
        master, slave = os.openpty()
        before = termios.tcgetattr(master)
        os.close(master)
        os.close(slave)
        program = PtyProgram([run.binary], run.dir, name=run.name, env={CASE_TAG: run.name})
        try:
            program.wait_for_text("extension!:?", DEADLINE)
            for i in range(400):
                fcntl.ioctl(program.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80 + i % 2, 0, 0))
                time.sleep(0.002)  # a pace at which the program redraws for many of them
            # Its output waits: unread on the terminal, the program asleep.
            if not wait_until(lambda: unread_output(program.master) > 0 and wait_point(program.pid) != "",
                              DEADLINE):
                raise Failure("the program's output never waited on the terminal")
            os.kill(program.pid, getattr(signal, "SIG" + name))
            program.waiter.join(DEADLINE)
            if program.waiter.is_alive():
                raise Failure("the program did not end within %d s of SIG%s while its output waited" % (
                    DEADLINE, name))
            status = program.status
            if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != getattr(signal, "SIG" + name):
                raise Failure("the program ended with wait status %d, not by SIG%s" % (status, name))
            if termios.tcgetattr(program.master) != before:
                raise Failure("terminal settings not restored")
        finally:
            program.close()
        if run.read("page.txt") is not None:
            raise Failure("page.txt was created")
    return play


def unread_output(master: int) -> int:
    """The bytes that the program wrote to the terminal and nobody read."""
    count = array.array("i", [0])
    fcntl.ioctl(master, termios.FIONREAD, count)
    return count[0]


def blocked_output_rows() -> list:
    return [Case("sig%s_while_output_blocked" % name.lower(), signal_while_output_blocked(name))
            for name in ("TERM", "INT", "HUP")]


# ---------------------------------------------------------------------------
# A paste of a million Esc bytes, also under a small stack limit; the
# limits and the check for a core serve the memory cases too.

ESC_FLOOD = 1000000
# After the flood: ESC [ cut short by a control byte, which begins a key of
# its own. So the flood ends in a known key whatever it made of the Esc
# bytes: Ctrl+A, shown as a face, after the line as the flood left it.
FLOOD_END = b"[\x01"
FACE = "\u263a"


def paste(run: Run, data: bytes) -> None:
    """Pastes bytes into the pane as one paste of the terminal, unchanged."""
    path = run._file("paste")
    with open(path, "wb") as f:
        f.write(data)
    tmux = run.pane.tmux
    tmux("load-buffer", "-b", run.name, path)
    tmux("paste-buffer", "-b", run.name, "-d", "-r", "-t", run.pane.target)


def no_core(run: Run) -> None:
    cores = [name for name in run.listing() if name.startswith("core")]
    if cores:
        raise Failure("a core file was left in the folder: %s" % " ".join(cores))


def esc_flood(run: Run) -> None:
    """A million Esc bytes pasted after "ab": each Esc followed at once by
    the next makes one key of them all, Alt on Alt, which the PC does not
    have; a pause in the paste ends a run, as Esc (the line emptied) or
    Alt+Esc (a 0 byte, shown as a blank). Then the line is emptied with Esc
    and the page's name typed."""
    paste(run, b"\x1b" * ESC_FLOOD + FLOOD_END)
    end = re.compile(re.escape(PROMPT) + r" (ab)? *\[?" + FACE)
    ok, shown = run.watch(lambda rows: row_matches((rows + [""] * 6)[5], end) or run.ended_status() is not None,
                          DEADLINE)
    if run.ended_status() is not None:
        raise Failure("the program ended during the flood (%s)" % run.ended_status(), screen_dump(shown))
    if not ok:
        raise Failure("row 6 never showed %r" % end.pattern, screen_dump(shown))
    run.pane.press("Escape")
    do_step(run, echo())


def limits(stack_kb: int = 0):
    """The program runs with core files allowed (where the hard limit
    lets them be) and, given a size, a stack limit of that many KB; the
    shells around it keep theirs."""
    def setup(run: Run) -> None:
        stack = ' && ulimit -s "$0"' if stack_kb else ""
        run.runner = ["sh", "-c", 'ulimit -c unlimited 2>/dev/null; :%s && exec "$@"' % stack, str(stack_kb)]
    return setup


def esc_flood_rows() -> list:
    return [Dialogue("esc_flood_at_prompt%s" % suffix, files={"page.htm": lines("<p>a page</p>")},
                     setup=limits(stack_kb), keys=[echo(), "ab", echo("ab"), esc_flood] + answer_echoed("page"),
                     expect={"page.txt": lines("a page")}, after=["page.htm", "page.txt"], check=no_core)
            for suffix, stack_kb in (("", 0), ("_small_stack", 64))]


# ===========================================================================
# Memory: limits on the data, the address space and the stack.
# ===========================================================================


# ---------------------------------------------------------------------------
# Memory limits. The program runs under a limit on its data (prlimit --data,
# in bytes) or on its address space (ulimit -v, in KB), swept in steps from
# below the least under which it starts at all up to the first limit under
# which it converts the page, then once without a limit. Each run ends in
# one of these, in this order as the limit grows: the loader cannot load
# the program (status 127, nothing of the program's own shown); "Program
# too big" on the standard output, with no line end, status 0, nothing
# drawn and the terminal's settings as they were; the report of error 7 at
# the call that found no memory, with the text file absent or holding whole
# lines; the closing screen with the whole text file. Never an abort, a
# "htm2txt stopped" (status 70) or another report, and every run gives the
# terminal back as it was.

TOO_BIG = b"Program too big"
REPORT_7 = re.compile(r"Error 7 at pgm-ctr: ([0-9]+)")
# The outcomes in the order in which a growing limit may pass through them.
OUTCOME_RANK = {"no load": 0, "too big": 1, "report": 2, "closing": 3}


def long_line_page() -> tuple:
    """A first line of 32,000 bytes, then a short one."""
    first = b"<p>" + b"x" * 31993 + b"</p>"
    return lines(first, "<i>second</i>"), lines(b"x" * 31993, "second")


def many_lines_page() -> tuple:
    """1,000 short lines: the first write needs the write-behind buffer."""
    numbered = ["line %04d" % n for n in range(1, 1001)]
    return lines(*("<p>%s</p>" % line for line in numbered)), lines(*numbered)


# name, page.htm and its text file, the other pages in the directory, and
# the step of the sweep for each limit.
MEMORY_SCENARIOS = [
    # name          page and text                               pages   data bytes  KB
    ("start",       (lines("<p>a page</p>"), lines("a page")),  0,      8192,       8),
    ("first_write", many_lines_page(),                          0,      16384,      16),
    ("long_line",   long_line_page(),                           0,      16384,      16),
    ("listing",     many_lines_page(),                          20000,  262144,     256),
]
MEMORY_KINDS = ["data", "address"]


def limited_by(kind: str, limit: int) -> list:
    """What the program runs under for a limit of this kind."""
    if kind == "data":
        return ["prlimit", "--data=%d" % limit]
    return ["sh", "-c", 'ulimit -v "$0" && exec "$@"', str(limit)]


def least_start(run: Run, kind: str) -> int:
    """The least limit under which the program, with no terminal, gets as
    far as to write a start-up message of its own, "Program too big" or
    that it needs a terminal (found by bisection)."""
    def starts(limit: int) -> bool:
        done = subprocess.run(["setsid", "-w", *limited_by(kind, limit), run.binary], cwd=run.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=run.environment(), timeout=60)
        return done.stdout == TOO_BIG or done.stdout.startswith(b"htm2txt needs a terminal")

    low, high = 0, 1 << 30 if kind == "data" else 1 << 20
    if not starts(high):
        raise Failure("the program does not start under a %s limit of %d" % (kind, high))
    while high - low > 1:
        middle = (low + high) // 2
        if starts(middle):
            high = middle
        else:
            low = middle
    return high


def limited_outcome(run: Run, what: str, page: bytes, text: bytes) -> str:
    """Starts the program under what run.runner sets (`what` names it), its
    standard output to a file, types the page's name at the prompt and
    classifies the end: "closing", "report at N" (the call site of error
    7), "too big" or "no load"; anything else fails the case."""
    output = run.output_file
    run.start(redirect="> " + shell_quote(output))
    prompt = lambda rows: any(row.startswith(PROMPT) for row in rows)
    if not wait_until(lambda: run.ended_status() is not None or prompt(run.pane.rows()), 60):
        raise Failure("%s the program shows no prompt and runs on" % what, screen_dump(run.pane.rows()))
    if run.ended_status() is None:
        run.pane.type("page")
        run.pane.press("Enter")
    if not wait_until(lambda: run.ended_status() is not None, 60):
        raise Failure("%s the program did not end" % what, screen_dump(run.pane.rows()))
    status = run.ended_status()
    with open(output, "rb") as f:
        said = f.read()

    def last_row(rows: list) -> str:
        return next((row for row in reversed(rows) if row), "")

    def is_closing(rows: list) -> bool:
        closing = CLOSING + [""] * (len(rows) - len(CLOSING))
        return status == "exit=0" and len(rows) == len(closing) and all(map(row_matches, rows, closing))

    def no_load(rows: list) -> bool:
        return status == "exit=127" and not any(row == TITLE or row.startswith(PROMPT) for row in rows)

    # What the program wrote before it ended may still be on its way to the
    # screen: the screen is read once it shows one of the ends. A program
    # that said it is too big drew nothing, so there is nothing to wait for.
    if said:
        shown = run.pane.rows()
    else:
        _, shown = run.watch(lambda rows: is_closing(rows) or (status == "exit=0" and REPORT_7.fullmatch(
            last_row(rows))) is not None or no_load(rows), DEADLINE)
    last = last_row(shown)
    written = run.read("page.txt")
    report = REPORT_7.fullmatch(last)
    if status == "exit=0" and said == TOO_BIG:
        if any(shown):
            raise Failure("%s the program said it is too big, but the terminal shows something" % what,
                          screen_dump(shown))
        if written is not None:
            raise Failure("%s the program said it is too big, but page.txt was made" % what)
        outcome = "too big"
    elif said:
        raise Failure("%s the program ended with %s and wrote %r to its standard output" % (
            what, status, said[:200]), screen_dump(shown))
    elif is_closing(shown):
        if written != text:
            raise Failure("%s the closing screen came, but page.txt is not the whole text" % what)
        outcome = "closing"
    elif status == "exit=0" and report:
        if written is not None and (written != text[:len(written)] or
                                    (written and not written.endswith(CRLF))):
            raise Failure("%s page.txt does not hold whole lines of the text (%d bytes)" % (
                what, len(written)), screen_dump(shown))
        outcome = "report at " + report.group(1)
    elif no_load(shown):
        outcome = "no load"
    else:
        raise Failure("%s the program ended with %s, not in the closing screen, a report of error 7 "
                      "or \"Program too big\"" % (what, status), screen_dump(shown))
    if run.read("page.htm") != page:
        raise Failure("%s page.htm changed" % what)
    return outcome


def memory_sweep(kind: str, page: bytes, text: bytes, pages: int, step: int):
    def play(run: Run) -> None:
        run.require_plain_build()
        run.write("page.htm", page)
        for n in range(pages):
            run.write("p%05d.htm" % n, lines("page %d" % n))
        least = least_start(run, kind)
        limit = max(step, least - 2 * step)
        outcomes: list = []
        while not outcomes or outcomes[-1][1] != "closing":
            if len(outcomes) == 150:
                raise Failure("no closing screen under a %s limit up to %d" % (kind, limit))
            # Each limit in a directory of its own, with the case's pages.
            limited = Run(run.harness, "%s-%d" % (run.name, len(outcomes)))
            try:
                for name in os.listdir(run.dir):
                    os.link(run.path(name), limited.path(name))
                limited.runner = limited_by(kind, limit)
                outcome = limited_outcome(limited, "under a %s limit of %d" % (kind, limit), page, text)
                limited.check_terminal_back()
            finally:
                left = limited.close()
            if left:
                raise Failure("under a %s limit of %d processes were left running, now killed: %s" % (
                    kind, limit, describe_processes(left)))
            rank = OUTCOME_RANK[outcome.split(" at ")[0]]
            if outcomes and rank < OUTCOME_RANK[outcomes[-1][1].split(" at ")[0]]:
                raise Failure("under a %s limit of %d: %s, though under %d already %s" % (
                    kind, limit, outcome, outcomes[-1][0], outcomes[-1][1]))
            outcomes.append((limit, outcome))
            limit += step
        if limited_outcome(run, "without a limit", page, text) != "closing":
            raise Failure("without a limit the program did not convert the page")

        def first(kind_of: str) -> str:
            return next(("%d" % at for at, seen in outcomes if seen.startswith(kind_of)), "none")

        reports = sorted({seen for _, seen in outcomes if seen.startswith("report")})
        run.note = "%d limits from %d: too big from %s, %s, the closing screen from %d" % (
            len(outcomes), outcomes[0][0], first("too big"), ", ".join(reports) or "no report of error 7",
            outcomes[-1][0])
    return play


def memory_rows() -> list:
    return [Case("memory_%s_%s" % (kind, name), memory_sweep(kind, page, text, pages,
                                                           data_step if kind == "data" else kb_step),
                 needs="plain")
            for name, (page, text), pages, data_step, kb_step in MEMORY_SCENARIOS for kind in MEMORY_KINDS]


def small_stack_rows() -> list:
    """A normal conversion under a small stack limit, in KB: 64, and 32,
    less than a line of 32,750 bytes."""
    page, text = long_line_page()
    return [Dialogue("stack_limit_%dk" % kb, files={"page.htm": page + lines("<p>a page</p>")},
                     setup=limits(kb), keys=answer_echoed("page"),
                     expect={"page.txt": text + lines("a page")}, after=["page.htm", "page.txt"],
                     check=no_core)
            for kb in (64, 32)]


# ---------------------------------------------------------------------------
# The table. The cases of the serial group "big" share the large files and
# run in this order: large_file first, which sizes them.


def rows() -> list:
    return ([row.case() for row in full_disk_rows() + refused_rows() + signal_rows() + pipe_rows() +
             break_rows() + hangup_rows() + esc_flood_rows() + small_stack_rows() +
             blocked_signal_rows() + fault_signal_rows()] + twin_rows() +
            large_file_rows() + changing_file_rows() + signal_during_conversion_rows() +
            memory_rows() + job_control_rows() + blocked_output_rows())
