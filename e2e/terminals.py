"""The terminal table: htm2txt on the terminals people have, in three
emulators (tmux, GNU screen inside tmux, and pyte fed the raw bytes of a
pseudo-terminal): sizes from 30 x 10 to 200 x 60, each after earlier
output and with modes an earlier program left set; a resize at the
prompt; a paste at the prompt; the key sequences of xterm, GNU screen, the
Linux console and rxvt for the same keys, sent as raw bytes.

A terminal smaller than the grid shows the grid rows and columns that hold
the cursor; the expected screens are made by cutting the grid to that view.
"""
from __future__ import annotations

import re

from harness import (
    FREE, PROMPT, SEND, TITLE, UPGRADES, ADDRESS, DEADLINE, Case, Failure, Run, entries, lines,
    screen_dump, wait_until)

EMULATORS = ("tmux", "screen", "pyte")
SIZES = [(80, 25), (80, 24), (80, 20), (60, 25), (30, 25), (30, 10), (120, 40), (200, 60)]
PAGE = entries("page", ".htm")

# Earlier output on every row and past the right edge of the grid, then the
# modes an earlier program may leave: origin mode with a scroll region,
# insert mode, the line-drawing set as G0.
EARLIER = ("i=0; while [ $i -lt 70 ]; do printf 'earlier output %s\\n' "
           "\"$i $(printf '%0250d' 0 | tr 0 x)\"; i=$((i+1)); done; "
           "printf '\\033[?6h\\033[3;8r\\033[4h\\033(0'")

FREE_MARK = "\0free"


def grid_opening(width: int, typed: str) -> tuple:
    """The grid at the prompt with one page listed: its rows and the cursor
    (row, column from 0)."""
    if width == 80:
        rows = ["", TITLE, "", PAGE, FREE_MARK, PROMPT + " " + typed]
        return rows, (5, len(PROMPT) + 1 + len(typed))
    rows = ["", TITLE[:40], TITLE[40:].lstrip(" "), "", PAGE, FREE_MARK, PROMPT[:40],
            PROMPT[40:] + " " + typed]
    return rows, (7, len(PROMPT) - 40 + 1 + len(typed))


def grid_closing(width: int) -> tuple:
    if width == 80:
        rows = [""] * 9 + [" " * 19 + "Your text file is ready...", "", "", SEND, "", ADDRESS, "", UPGRADES]
        return rows, (17, 0)
    rows = [""] * 10 + ["Your text file is ready...", "", "", SEND, "", ADDRESS[:40], ADDRESS[40:],
                        "", UPGRADES[:40], UPGRADES[40:]]
    return rows, (20, 0)


def view(grid: tuple, columns: int, rows: int, width: int) -> tuple:
    """What a terminal of columns x rows shows of a grid `width` wide (its
    rows, its cursor): the rows and columns that hold the cursor; the
    cursor from 1."""
    cells, (row, column) = grid
    height = min(rows, 25)
    shown = min(columns, width)
    top = max(0, min(row - height + 1, 25 - height))
    left = max(0, min(column - shown + 1, width - shown))
    cells = cells + [""] * (25 - len(cells))
    out = []
    for text in cells[top:top + height]:
        if text == FREE_MARK:
            out.append(FREE if left == 0 else re.compile(r".*"))
        else:
            out.append(text[left:left + shown].rstrip(" "))
    while out and out[-1] == "":
        out.pop()
    return out, (row - top + 1, column - left + 1)


def expect_view(run: Run, grid: tuple, columns: int, rows: int, width: int = 0,
                seconds: float = 10) -> None:
    """The view of the grid (by default as wide as the terminal's width
    chooses at start), and the cursor in it."""
    want, (row, column) = view(grid, columns, rows, width or (80 if columns >= 80 else 40))
    run.check_screen(want, seconds)
    if not wait_until(lambda: run.pane.cursor() == (row, column, True), seconds):
        run.check_cursor(row, column)


def modes_back(run: Run) -> None:
    """After the end: a row written at the top left with a carriage return
    inside shows that origin mode, the scroll region and insert mode are at
    their defaults, and that G0 is ASCII."""
    run.pane.type("printf '\\033[1;1H\\033[2Kmodes-ok\\rX\\n'")
    run.pane.press("Enter")
    if not wait_until(lambda: run.pane.rows()[0] == "Xodes-ok", 10):
        raise Failure("row 1 is %r, expected 'Xodes-ok' (modes left set)" % run.pane.rows()[0],
                      screen_dump(run.pane.rows()))


def size_case(columns: int, rows: int):
    """One page, after earlier output and with modes left set: the whole
    terminal cleared, the view of the opening screen, the typed name, the
    view of the closing screen, the text file, the terminal back."""
    width = 80 if columns >= 80 else 40

    def play(run: Run) -> None:
        run.columns, run.rows_count = columns, rows
        run.write("page.htm", lines("<p>a page</p>"))
        run.start(EARLIER)
        expect_view(run, grid_opening(width, ""), columns, rows)
        run.pane.type("page")
        expect_view(run, grid_opening(width, "page"), columns, rows)
        run.pane.press("Enter")
        run.wait_exit()
        expect_view(run, grid_closing(width), columns, rows)
        run.check_file("page.txt", lines("a page"))
        run.check_terminal_back()
        modes_back(run)
    return play


def many_pages_case(columns: int, rows: int):
    """150 pages on a terminal lower than the grid: the prompt and what is
    typed show on the terminal's last row, then the report does, with the
    prompt row above it."""
    width = 80 if columns >= 80 else 40
    prompt_row = (PROMPT if width == 80 else PROMPT[40:]) + " nothere"
    report = "Error 53 at pgm-ctr: 233"

    def play(run: Run) -> None:
        run.columns, run.rows_count = columns, rows
        for i in range(150):
            run.write("p%03d.htm" % i, lines("page %d" % i))
        run.start()
        run.wait_row(rows, (PROMPT if width == 80 else PROMPT[40:])[:columns].rstrip(" "))
        run.pane.type("nothere")
        run.wait_row(rows, prompt_row[:columns])
        run.pane.press("Enter")
        run.wait_row(rows, report)
        run.wait_exit()
        shown = run.pane.rows()
        if shown[rows - 3:rows - 1] != [prompt_row[:columns], ""]:
            raise Failure("rows %d and %d are %r, expected the prompt row %r and an empty one" % (
                rows - 2, rows - 1, shown[rows - 3:rows - 1], prompt_row), screen_dump(shown))
        run.check_cursor(rows, len(report) + 1)
    return play


def grid_typed(width: int, typed: str) -> tuple:
    """The grid at the prompt with a line typed that may wrap over rows."""
    rows, _ = grid_opening(width, "")
    first = 5 if width == 80 else 6
    line = (PROMPT if width == 80 else PROMPT[40:]) + " " + typed
    if width != 80:
        line = PROMPT[:40] + line
    wrapped = [line[at:at + width] for at in range(0, len(line), width)]
    return rows[:first] + wrapped, (first + len(line) // width, len(line) % width)


def paste_case(columns: int, rows: int, size: int):
    """A paste of size bytes at the prompt, after earlier output and with
    modes left set: once it has drained, the view of the full line of 255
    bytes; Backspace over all of them and the name typed, the view of the
    name alone (every blanked cell drawn), then the conversion."""
    width = 80 if columns >= 80 else 40
    pasted = "".join(chr(ord("a") + i % 26) for i in range(size))

    def play(run: Run) -> None:
        run.columns, run.rows_count = columns, rows
        run.write("page.htm", lines("<p>a page</p>"))
        run.write("paste.bin", pasted.encode())
        run.start(EARLIER)
        expect_view(run, grid_opening(width, ""), columns, rows)
        run.pane.paste(run.path("paste.bin"))
        expect_view(run, grid_typed(width, pasted[:255]), columns, rows)
        # A Backspace after the paste shows once every pasted byte was
        # taken: the paste has drained, however long that took.
        run.pane.send_bytes(b"\x7f")
        expect_view(run, grid_typed(width, pasted[:254]), columns, rows, seconds=DEADLINE)
        run.pane.send_bytes(b"\x7f" * 254 + b"page")
        expect_view(run, grid_opening(width, "page"), columns, rows)
        run.pane.press("Enter")
        run.wait_exit()
        expect_view(run, grid_closing(width), columns, rows)
        run.check_file("page.txt", lines("a page"))
        run.check_terminal_back()
        modes_back(run)
    return play


def resize_case(run: Run) -> None:
    """A resize at the prompt to 30 x 10 and back: the view holds the
    cursor and moves with the typing; back at 80 x 25 the whole grid."""
    run.write("page.htm", lines("<p>a page</p>"))
    run.start()
    expect_view(run, grid_opening(80, ""), 80, 25)
    run.pane.resize(30, 10)
    run.columns, run.rows_count = 30, 10
    expect_view(run, grid_opening(80, ""), 30, 10, 80)
    run.pane.type("pa")
    expect_view(run, grid_opening(80, "pa"), 30, 10, 80)
    run.pane.resize(80, 25)
    run.columns, run.rows_count = 80, 25
    expect_view(run, grid_opening(80, "pa"), 80, 25)
    run.pane.type("ge")
    expect_view(run, grid_opening(80, "page"), 80, 25)
    run.pane.press("Enter")
    run.wait_exit()
    expect_view(run, grid_closing(80), 80, 25)
    run.check_file("page.txt", lines("a page"))


ESC = b"\x1b"
# Keys with no character, in the forms of xterm, GNU screen, the Linux
# console and rxvt: each appends a code 0, shown as a blank. The names say
# whose form it is.
ZERO_KEYS = [
    ("F1 xterm, screen", ESC + b"OP"), ("F1 Linux console", ESC + b"[[A"), ("F1 rxvt", ESC + b"[11~"),
    ("Home xterm", ESC + b"[H"), ("Home screen, Linux console", ESC + b"[1~"), ("Home rxvt", ESC + b"[7~"),
    ("Delete", ESC + b"[3~"), ("Ctrl+Left xterm", ESC + b"[1;5D"), ("Alt+Left xterm", ESC + b"[1;3D"),
    ("Ctrl+Left rxvt", ESC + b"Od"), ("Shift+F1 Linux console", ESC + b"[25~"),
    ("Shift+Home rxvt", ESC + b"[7$"), ("Ctrl+Delete rxvt", ESC + b"[3^"), ("Alt+Enter", ESC + b"\r"),
    ("Alt+Backspace", ESC + b"\x7f"), ("Alt+Up rxvt", ESC + ESC + b"[A"),
]
# Keys that remove the last byte, in each form.
REMOVING_KEYS = [b"\x7f", b"\x08", ESC + b"[D", ESC + b"OD"]


def keys_case(run: Run) -> None:
    run.write("page.htm", lines("<p>a page</p>"))
    run.start()
    run.wait_row(6, PROMPT)
    run.pane.send_bytes(b"pa")
    run.wait_row(6, PROMPT + " pa")
    for name, key in ZERO_KEYS:
        run.pane.send_bytes(key)
    # One blank each; a letter right after rxvt's $ form is kept.
    count = len(ZERO_KEYS)
    column = len(PROMPT) + 2 + 2 + count
    if not wait_until(lambda: run.pane.cursor() == (6, column, True), 10):
        raise Failure("after the %d keys without a character the cursor is at %r, expected column %d" % (
            count, run.pane.cursor(), column), screen_dump(run.pane.rows()))
    run.pane.send_bytes(ESC + b"[7$" + b"z")
    run.wait_row(6, PROMPT + " pa" + " " * (count + 1) + "z")
    for i in range(count + 2):
        run.pane.send_bytes(REMOVING_KEYS[i % len(REMOVING_KEYS)])
    # The code 0 bytes show as blanks: the cursor tells when all are gone.
    if not wait_until(lambda: run.pane.cursor() == (6, len(PROMPT) + 4, True), 10):
        run.check_cursor(6, len(PROMPT) + 4)
    run.wait_row(6, PROMPT + " pa")
    run.pane.send_bytes(b"ge")
    run.wait_row(6, PROMPT + " page")
    # Keypad Enter: the terminal's keypad is in application mode while the
    # line is edited, so it sends ESC O M.
    run.pane.press("KPEnter")
    run.wait_exit()
    expect_view(run, grid_closing(80), 80, 25)
    run.check_file("page.txt", lines("a page"))


def rows() -> list:
    cases = []
    for emulator in EMULATORS:
        for columns, rows_ in SIZES:
            cases.append(Case("size_%dx%d_%s" % (columns, rows_, emulator), size_case(columns, rows_),
                              emulator=emulator))
        for columns, rows_ in ((80, 20), (30, 10)):
            cases.append(Case("many_pages_%dx%d_%s" % (columns, rows_, emulator),
                              many_pages_case(columns, rows_), emulator=emulator))
        # GNU screen throws away what is typed into a window while its own
        # buffer of what the program has not read yet is full, so a paste
        # larger than that buffer loses bytes there, and so may the keys
        # after it; a paste of 1,000 bytes is within it.
        paste_size = 1000 if emulator == "screen" else 100000
        for columns, rows_ in ((80, 20), (60, 25), (120, 40)):
            cases.append(Case("paste_%dx%d_%s" % (columns, rows_, emulator),
                              paste_case(columns, rows_, paste_size), emulator=emulator))
        cases.append(Case("resize_at_prompt_%s" % emulator, resize_case, emulator=emulator))
        cases.append(Case("key_forms_%s" % emulator, keys_case, emulator=emulator))
    return cases
