#!/usr/bin/env python3
"""End-to-end tests of htm2txt: the built program in a terminal emulator.

Usage: e2e/run_e2e.py PATH-TO-htm2txt [--suite dialogue|faults|terminals] [--needs none|tmpfs|ext2|user|plain]
                      [-k NAME] [-j JOBS]

The tables are dialogue.py (the program as a user meets it) and faults.py
(the faults that a Linux machine can really produce); the frame is
harness.py. Prints per case "PASS name", "FAIL name: reason" (with a diff)
or "SKIP name: reason", and last "N passed, N failed, N skipped". Exits 1
when a case failed, 0 when at least one passed and none failed, 77 when no
case could run here (CTest's SKIP_RETURN_CODE).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dialogue  # noqa: E402
import faults  # noqa: E402
import harness  # noqa: E402
import terminals  # noqa: E402

if __name__ == "__main__":
    sys.exit(harness.main({"dialogue": dialogue.rows, "faults": faults.rows, "terminals": terminals.rows}))
