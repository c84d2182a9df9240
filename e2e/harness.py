"""The frame of the end-to-end tests: htm2txt as a user meets it.

The built program runs in a real terminal, a tmux pane on a private tmux
server (one server per run of the harness, its socket in the run's own
temporary directory), in a case directory with real files. Keys are typed
with send-keys, the screen is read back with capture-pane and compared row
by row, the cursor is read with display-message, and the files are compared
byte for byte.

Each case (a row of one of the tables in dialogue.py and faults.py) gets a
tmux session of its own. Its pane runs a small launcher: cd into the case's
directory, note the terminal's settings (stty -g), run the program (through
a shell that writes the program's process id first), write its exit status
and the settings after it, then hand the terminal to an interactive shell
with an empty prompt. So the screen that the program left stays to be read,
with the cursor where the program put it, and a command typed into that
shell shows whether the terminal was given back usable: echoed, run, in
canonical mode with echo, with every setting as it was before.

A case that cannot run here (no tmux, no mount, no user whom permission bits
stop, ...) raises Skip in its set-up and is reported as skipped, never as
passed. A failed check raises Failure with the reason and a readable diff.

Every process a run starts carries the run's tag in its environment, and
the case's name: a case that leaves a process of its own running once its
terminal has gone away fails, naming it, and the run checks the same for
all of its processes at its end; a watchdog kills what is left should the
harness itself be killed. GNU screen's sessions, which leave the pane's
session, run with autodetach off and are quit through their own socket.
A row waits for the condition it needs (a row of the screen, the program
asleep in the kernel at a given wait), with a deadline that only a
failing case reaches, never for a fixed time.

The program is also driven on a bare pseudo-terminal (PtyProgram), for the
benchmark, which must not pay for a terminal emulator, and for
scripts/convert-all.

The frame is a module a concern, each standing on those before it:
  texts.py        the program's bytes and texts, the rows of its screens
  outcomes.py     Failure and Skip, with their diffs
  processes.py    waits with a deadline, the kernel wait a process sleeps
                  in, the processes' tags, their end, the watchdog
  emulators.py    the terminal drivers: tmux, GNU screen in tmux, pyte
  case_run.py     the run of one case: directory, launcher, checks
  cases.py        the steps of a dialogue, Dialogue and Case
  runner.py       the table runner and main
  pty_program.py  a program on a bare pseudo-terminal
This module gathers them: the tables and the scripts import from here.
"""
from __future__ import annotations

from texts import (
    ADDRESS, CLOSING, CR, CRLF, entries, FREE, LF, lines, opening, PROMPT, READY, report_screen,
    row_matches, SEND, shown_want, TITLE, UPGRADES, Want
)
from outcomes import bytes_diff, Failure, screen_diff, screen_dump, Skip
from processes import (
    CASE_TAG, DEADLINE, describe_processes, end_processes, kill_tagged, POLL, process_gone, RUN_TAG,
    settle, shell_quote, STOPPED, tagged_processes, wait_in, wait_point, wait_until, Watchdog
)
from emulators import EMULATORS, KEY_BYTES, Pane, PytePane, ScreenPane, Tmux
from case_run import read_text, reserve_error, Run
from cases import (
    answer, answer_echoed, Case, Cursor, Dialogue, DIRECTORY, do_step, echo, ENTER, expect_report,
    Key, Paste, Resize, Screen, Show
)
from runner import Harness, main
from pty_program import ESCAPE, PtyProgram, shown_text

__all__ = [
    "ADDRESS", "CLOSING", "CR", "CRLF", "entries", "FREE", "LF", "lines", "opening", "PROMPT",
    "READY", "report_screen", "row_matches", "SEND", "shown_want", "TITLE", "UPGRADES", "Want",
    "bytes_diff", "Failure", "screen_diff", "screen_dump", "Skip", "CASE_TAG", "DEADLINE",
    "describe_processes", "end_processes", "kill_tagged", "POLL", "process_gone", "RUN_TAG",
    "settle", "shell_quote", "STOPPED", "tagged_processes", "wait_in", "wait_point", "wait_until",
    "Watchdog", "EMULATORS", "KEY_BYTES", "Pane", "PytePane", "ScreenPane", "Tmux", "read_text",
    "reserve_error", "Run", "answer", "answer_echoed", "Case", "Cursor", "Dialogue", "DIRECTORY",
    "do_step", "echo", "ENTER", "expect_report", "Key", "Paste", "Resize", "Screen", "Show",
    "Harness", "main", "ESCAPE", "PtyProgram", "shown_text"
]
