#!/usr/bin/env python3
"""Fails when the README's table of error reports and the manual page's
DIAGNOSTICS list different reports.

Usage: check_docs.py [REPO]   (default: the folder above this script)
"""
import pathlib
import re
import sys

REPORT = re.compile(r"Error (\d+) at pgm-ctr: (\d+|M)")


def readme_reports(text: str) -> list:
    return [REPORT.search(line).groups() for line in text.splitlines() if line.startswith("| `Error ")]


def manual_reports(text: str) -> list:
    section = text.split("\n.SH DIAGNOSTICS\n", 1)[1].split("\n.SH ", 1)[0]
    rows = [line.replace("\\-", "-").replace("\\fI", "").replace("\\fB", "").replace("\\fR", "")
            for line in section.splitlines() if line.startswith(".B Error ")]
    return [REPORT.search(row).groups() for row in rows]


def main() -> int:
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    readme = readme_reports((repo / "README.md").read_text(encoding="utf-8"))
    manual = manual_reports((repo / "htm2txt.1").read_text(encoding="utf-8"))
    shown = lambda reports: ", ".join("%s at %s" % r for r in reports) or "none"
    if not readme or sorted(readme) != sorted(manual):
        print("README.md lists %s\nhtm2txt.1 lists %s" % (shown(readme), shown(manual)))
        return 1
    print("README.md and htm2txt.1 list the same %d reports" % len(readme))
    return 0


if __name__ == "__main__":
    sys.exit(main())
