#!/usr/bin/env python3
"""Fails when the README's table of error reports and the manual page's
DIAGNOSTICS list different reports, or when the program reads an
environment variable (getenv in its sources, tests aside) that the manual
page's ENVIRONMENT does not name.

Usage: check_docs.py [REPO]   (default: the folder above this script)
"""
import pathlib
import re
import sys

REPORT = re.compile(r"Error (\d+) at pgm-ctr: (\d+|M)")


def readme_reports(text: str) -> list:
    return [REPORT.search(line).groups() for line in text.splitlines() if line.startswith("| `Error ")]


GETENV = re.compile(r'getenv\("([A-Za-z_][A-Za-z0-9_]*)"\)')
# The folders of the program's own sources, with main.cpp above them.
PROGRAM_FOLDERS = ("base", "console", "files", "runtime", "converter", "platform")


def manual_section(text: str, name: str) -> str:
    return text.split("\n.SH %s\n" % name, 1)[1].split("\n.SH ", 1)[0]


def manual_reports(text: str) -> list:
    section = manual_section(text, "DIAGNOSTICS")
    rows = [line.replace("\\-", "-").replace("\\fI", "").replace("\\fB", "").replace("\\fR", "")
            for line in section.splitlines() if line.startswith(".B Error ")]
    return [REPORT.search(row).groups() for row in rows]


def main() -> int:
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    readme = readme_reports((repo / "README.md").read_text(encoding="utf-8"))
    manual_text = (repo / "htm2txt.1").read_text(encoding="utf-8")
    manual = manual_reports(manual_text)
    shown = lambda reports: ", ".join("%s at %s" % r for r in reports) or "none"
    if not readme or sorted(readme) != sorted(manual):
        print("README.md lists %s\nhtm2txt.1 lists %s" % (shown(readme), shown(manual)))
        return 1
    print("README.md and htm2txt.1 list the same %d reports" % len(readme))
    sources = [repo / "main.cpp"] + [f for d in PROGRAM_FOLDERS for f in sorted((repo / d).glob("*.[ch]*"))
                                     if not f.stem.endswith("_test")]
    read = sorted({name for f in sources for name in GETENV.findall(f.read_text(encoding="utf-8"))})
    named = set(re.findall(r"^\.B ([A-Za-z_][A-Za-z0-9_]*)$", manual_section(manual_text, "ENVIRONMENT"), re.M))
    missing = [name for name in read if name not in named]
    if missing:
        print("the program reads %s, which htm2txt.1's ENVIRONMENT does not name" % ", ".join(missing))
        return 1
    print("htm2txt.1's ENVIRONMENT names every variable the program reads: %s" % ", ".join(read))
    return 0


if __name__ == "__main__":
    sys.exit(main())
