"""How an end-to-end case ends other than by passing: Failure, with the
reason and a readable diff of screens or bytes, and Skip, for a case that
cannot run here."""
from __future__ import annotations

import difflib
from typing import Sequence

from texts import Want, row_matches, shown_want

# ---------------------------------------------------------------------------
# Outcomes.


class Failure(Exception):
    """A check failed: the reason, and a detail (a diff, a screen dump)."""

    def __init__(self, reason: str, detail: str = ""):
        super().__init__(reason)
        self.reason = reason
        self.detail = detail


class Skip(Exception):
    """The case cannot run on this machine; the reason says why."""


def screen_diff(want: Sequence[Want], got: Sequence[str]) -> str:
    """A unified diff of the wanted and the shown rows, each row numbered
    from 1; a row that matches its pattern shows as the same on both sides."""
    height = max(len(want), len(got))
    got = list(got) + [""] * (height - len(got))
    want = list(want) + [""] * (height - len(want))
    left = ["%2d:%s" % (r + 1, got[r] if row_matches(got[r], want[r]) else shown_want(want[r]))
            for r in range(height)]
    right = ["%2d:%s" % (r + 1, got[r]) for r in range(height)]
    return "\n".join(difflib.unified_diff(left, right, "expected", "shown", lineterm="", n=2))


def screen_dump(got: Sequence[str]) -> str:
    """The rows of a screen that are not empty, numbered from 1."""
    return "screen:\n" + "\n".join("%2d:%s" % (r + 1, row) for r, row in enumerate(got) if row)


def bytes_diff(name: str, got: bytes, want: bytes) -> str:
    """Where a file differs from its expected bytes, and for small files
    both contents, line by line."""
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    out = ["%s: %d bytes, expected %d; first difference at offset %d" % (name, len(got), len(want), at)]
    if len(got) <= 512 and len(want) <= 512:
        split = lambda data: [repr(line) for line in data.splitlines(keepends=True)]
        out += difflib.unified_diff(split(want), split(got), "expected", "written", lineterm="")
    else:
        out.append("expected %r" % want[max(0, at - 16):at + 16])
        out.append("written  %r" % got[max(0, at - 16):at + 16])
    return "\n".join(out)
