"""The program's bytes and texts as the end-to-end tests expect them: line
ends, the title, the prompt and the closing screen, the rows of the
opening screen and how a wanted row matches the row shown."""
from __future__ import annotations

import re
from typing import Optional, Union


# ---------------------------------------------------------------------------
# Bytes and texts.

CR = b"\r"
LF = b"\n"
CRLF = CR + LF


def lines(*texts: Union[str, bytes]) -> bytes:
    """Text lines as the program reads and writes them: each ended by CR LF."""
    return b"".join((t.encode() if isinstance(t, str) else t) + CRLF for t in texts)


TITLE = "HTM2TXT: HTML to plain text converter - strips all tags"
PROMPT = "Enter the HTM filename with NO HTM extension!:?"
FREE = re.compile(r" [0-9]+ Bytes free")
READY = "                   Your text file is ready..."
SEND = "If you like this program send $1.00 to:"
ADDRESS = "The htm2txt project, via its repository issue list."
UPGRADES = "Include your e-mail address so we can send you any upgrades!!"
CLOSING = [""] * 9 + [READY, "", "", SEND, "", ADDRESS, "", UPGRADES]

# A wanted screen row is the row's text, or a pattern the whole row matches.
Want = Union[str, "re.Pattern[str]"]


def entries(*names: str) -> str:
    """A row of the directory listing: entries("page", ".htm", ...), each
    18 characters (name part padded to 8, extension to 4, six blanks),
    without the blanks that capture-pane drops at the end of a row."""
    row = "".join("%-8s%-4s      " % (names[i], names[i + 1]) for i in range(0, len(names), 2))
    return row.rstrip(" ")


def opening(listing: str, answer: Optional[str] = None) -> list:
    """The opening screen up to the prompt, for a directory whose listing
    row is `listing`, with `answer` echoed after the prompt."""
    return ["", TITLE, "", listing, FREE, PROMPT + (" " + answer if answer else "")]


def report_screen(listing: str, answer: str, report: str) -> list:
    """The screen after an error report for the typed answer."""
    return opening(listing, answer) + ["", report]


def row_matches(got: str, want: Want) -> bool:
    if isinstance(want, str):
        return got == want
    return want.fullmatch(got) is not None


def shown_want(want: Want) -> str:
    return want if isinstance(want, str) else "~" + want.pattern
