"""The rows of the tables: the steps of a dialogue (a text typed
literally, keys, a paste, a screen or cursor expected, a resize), the
Dialogue that drives the program through them, and the Case that a row
becomes."""
from __future__ import annotations

import dataclasses
import os
from typing import Callable, Optional

from texts import CLOSING, PROMPT, UPGRADES, Want, report_screen, row_matches
from outcomes import Failure, screen_dump
from processes import DEADLINE, shell_quote
from case_run import Run

# ---------------------------------------------------------------------------
# The steps of a dialogue: a text is typed literally; the others are these.


class Key:
    """Keys pressed, by tmux's names (Enter, Escape, BSpace, Left, F1, C-c...)."""

    def __init__(self, *names: str):
        self.names = names

    def __repr__(self) -> str:
        return "Key%r" % (self.names,)

    def __call__(self, run: Run) -> None:
        run.pane.press(*self.names)


ENTER = Key("Enter")


@dataclasses.dataclass
class Paste:
    """Pastes bytes into the terminal (see Pane.paste)."""
    data: bytes

    def __repr__(self) -> str:
        return "Paste(%d bytes)" % len(self.data)

    def __call__(self, run: Run) -> None:
        path = os.path.join(run.work, run.name + ".paste")
        with open(path, "wb") as f:
            f.write(self.data)
        run.pane.paste(path)


@dataclasses.dataclass
class Show:
    """Waits until a row (from 1) shows a text."""
    row: int
    want: Want

    def __call__(self, run: Run) -> None:
        run.wait_row(self.row, self.want)


def echo(text: str = "") -> Show:
    """Waits until the prompt row shows the prompt and `text` after it."""
    return Show(6, PROMPT + (" " + text if text else ""))


@dataclasses.dataclass
class Screen:
    """Checks the whole screen as it is; with `wait`, waits for it."""
    rows: list
    wait: bool = False

    def __call__(self, run: Run) -> None:
        run.check_screen(self.rows, DEADLINE if self.wait else 0)


@dataclasses.dataclass
class Cursor:
    """Waits for the cursor at a row and column, shown."""
    row: int
    column: int

    def __call__(self, run: Run) -> None:
        run.check_cursor(self.row, self.column)


@dataclasses.dataclass
class Resize:
    """Resizes the terminal."""
    columns: int
    rows: int

    def __call__(self, run: Run) -> None:
        run.pane.resize(self.columns, self.rows)
        run.columns, run.rows_count = self.columns, self.rows


def answer(text: str) -> list:
    """The answer typed once the prompt is there, then Enter."""
    return [echo(), text, ENTER]


def answer_echoed(text: str) -> list:
    """The same, waiting for the echo of the answer before the Enter."""
    return [echo(), text, echo(text), ENTER]


DIRECTORY = None  # a value of Dialogue.files: an empty directory


@dataclasses.dataclass
class Dialogue:
    """A case that drives the program through its dialogue: a row of files,
    keys, the expected end (a report, the closing screen or a screen of its
    own), the expected files, and the hooks of a set-up or a fault.

    The run: a terminal of `columns` x `rows`, an optional tmpfs or ext2
    file system over the case directory (the ext2 with blocks of
    `ext2_block` bytes), the files, the set-up hook (which
    may raise Skip, or set run.report, run.expect, run.prefix for what it
    measured), the program started (with `arguments` on its command line),
    the `ahead` steps typed before it starts (the launcher holds it until
    then), the `keys` steps, then the end:
    - with a report: row 8 shows it, the program ends with status 0, the
      screen is the opening screen with `answer` echoed and the report, the
      cursor stands after the report;
    - with a `screen`: the program ends with `status` within `within`
      seconds (unless its terminal was taken away), then the screen, and
      the `cursor` if given;
    - else the closing screen, with the cursor on row 18.
    Then the files of `expect` byte for byte, the names of `after`, the
    files of `unchanged` as they were before the program, the `check` hook;
    and last (in Harness.run_case) the terminal handed back."""
    name: str
    files: dict = dataclasses.field(default_factory=dict)
    keys: list = dataclasses.field(default_factory=list)
    listing: str = ""
    answer: str = ""
    report: Optional[str] = None
    screen: Optional[list] = None
    cursor: Optional[tuple] = None
    status: int = 0
    within: float = DEADLINE
    expect: dict = dataclasses.field(default_factory=dict)
    after: Optional[list] = None
    unchanged: tuple = ()
    columns: int = 80
    rows: int = 25
    arguments: tuple = ()
    env: dict = dataclasses.field(default_factory=dict)
    prefix: str = ""
    redirect: bool = False
    ahead: list = dataclasses.field(default_factory=list)
    tmpfs: str = ""
    ext2: str = ""
    ext2_block: int = 4096
    setup: Optional[Callable[[Run], None]] = None
    check: Optional[Callable[[Run], None]] = None
    needs: str = ""
    emulator: str = "tmux"

    def case(self) -> "Case":
        return Case(self.name, self.play, needs=self.needs, emulator=self.emulator)

    def play(self, run: Run) -> None:
        run.columns, run.rows_count = self.columns, self.rows
        run.report, run.expect, run.prefix = self.report, dict(self.expect), self.prefix
        if self.tmpfs:
            run.mount_tmpfs(self.tmpfs)
        if self.ext2:
            run.mount_ext2(self.ext2, self.ext2_block)
        for name, data in self.files.items():
            if data is DIRECTORY:
                os.makedirs(run.path(name))
            else:
                run.write(name, data)
        if self.setup:
            self.setup(run)
        kept = {name: run.read(name) for name in self.unchanged}
        run.start(run.prefix, "> " + shell_quote(run.output_file) if self.redirect else "", self.env,
                  hold=bool(self.ahead), arguments=self.arguments)
        for step in self.ahead:
            do_step(run, step)
        if self.ahead:
            run.release()
        for step in self.keys:
            do_step(run, step)
        self.check_end(run)
        for name, data in run.expect.items():
            run.check_file(name, data)
        if self.after is not None:
            run.check_listing(self.after)
        for name, data in kept.items():
            run.check_file(name, data)
        if self.check:
            self.check(run)

    def check_end(self, run: Run) -> None:
        if run.report:
            expect_report(run, report_screen(self.listing, self.answer, run.report))
        elif self.screen is not None:
            if not run.pane_gone:
                run.wait_exit(self.status, self.within)
                run.check_screen(self.screen)
                if self.cursor:
                    run.check_cursor(*self.cursor)
        else:
            run.wait_row(17, UPGRADES)
            run.wait_exit()
            run.check_screen(CLOSING)
            run.check_cursor(18, 1)


def do_step(run: Run, step) -> None:
    if isinstance(step, str):
        run.pane.type(step)
    else:
        step(run)


def expect_report(run: Run, screen: list) -> None:
    """The end of a run stopped by a report on row 8: the report, the exit
    status 0, the screen, the cursor after the report. What the program
    wrote before it ended may still be on its way to the screen: the report
    is waited for also once the program has ended."""
    report = screen[7]
    ok, rows = run.watch(lambda rows: row_matches((rows + [""] * 8)[7], report), DEADLINE)
    if not ok:
        raise Failure("row 8 never showed %r (%s)" % (
            report, run.ended_status() or "the program still runs"), screen_dump(rows))
    run.wait_exit()
    run.check_screen(screen)
    run.check_cursor(8, len(report) + 1)


@dataclasses.dataclass
class Case:
    """A row of a table: a name and what runs it. `play` sets up, drives
    and checks, raising Failure or Skip; it may note how a case that
    depends on timing ran in run.note. Cases of the same `serial` group run
    one after the other in their table order (they share large files);
    all others may run at the same time. `needs` names the means that the
    case needs and a machine may lack, so that the cases of one means can
    run as a test of their own, which shows as skipped where the means is
    missing: "tmpfs" (root, to mount one), "ext2" (root, mke2fs and a loop
    device, to mount an ext2 image), "user" (a user whom permission
    bits stop: any but root; for root, nobody through setpriv or runuser,
    or the immutable attribute), "plain" (a build without the sanitizers,
    whose run-time needs open files of its own)."""
    name: str
    play: Callable[[Run], None]
    serial: str = ""
    needs: str = ""
    emulator: str = "tmux"  # a key of EMULATORS: tmux, screen (in tmux), pyte
