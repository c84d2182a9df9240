#!/usr/bin/env python3
"""Fails when an include runs against the direction in which the folders
stand on each other.

The floors, from the ground up:
  base/       text values, the two platform contracts, error numbers and
              the mapping of system codes, the old PC's vocabulary
  console/    the screen, the directory listing, the line editor
  files/      the file table and line reading and writing
  runtime/    the frame of a run: the Runtime aggregate, the error trap and
              the fatal report, start and end
  converter/  the program's own procedures
Beside them, standing on base/ alone:
  platform/           the Linux layer: what both of its rooms use (the
                      termination signals, the link from the file services
                      to the terminal)
  platform/os/        the operating-system services on Linux
  platform/terminal/  the machine services on the controlling terminal
  testing/            the simulated platform
The two rooms of the Linux layer stand on platform/ and never include each
other: the file services reach the terminal only through
platform/console_link.h.
A test beside a module, and a helper of the tests beside it
(NAME_test_helpers.h), may include what the module may, and testing/.
main.cpp, tools/, bench/ and fuzz/ stand on top of everything.

The system's own floors also include no operating-system header: only
the Linux layer talks to Linux.

Usage: check_layers.py [REPO]   (default: the folder above this script)
Prints each offending include and exits 1, or prints a summary and exits 0.
"""

import pathlib
import re
import sys

FLOORS = ["base", "console", "files", "runtime", "converter"]
BESIDE = {
    "platform": {"base", "platform"},
    "platform/os": {"base", "platform", "platform/os"},
    "platform/terminal": {"base", "platform", "platform/terminal"},
    "testing": {"base", "testing"},
}
SYSTEM_HEADERS = re.compile(
    r"(unistd|fcntl|dirent|termios|signal|poll|langinfo|pty|sys/.*)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def allowed(folder):
    if folder in FLOORS:
        return set(FLOORS[: FLOORS.index(folder) + 1])
    return BESIDE.get(folder)


def main():
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent)
    problems = []
    checked = 0
    for folder in FLOORS + list(BESIDE):
        for path in sorted((repo / folder).glob("*.[ch]*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            checked += 1
            is_test = path.stem.endswith(("_test", "_gtest", "_test_helpers"))
            may = set(allowed(folder))
            if is_test:
                may.add("testing")
            for number, line in enumerate(path.read_text().splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, target = match.groups()
                where = f"{path.relative_to(repo)}:{number}"
                if kind == '"':
                    # The folder of the header: "platform/os" for
                    # "platform/os/host_file.h", "" for one at the top.
                    home = target.rpartition("/")[0]
                    if home not in may:
                        problems.append(f"{where}: {folder}/ may not include {target}")
                elif (folder in FLOORS and not is_test
                      and SYSTEM_HEADERS.match(target)):
                    problems.append(f"{where}: {folder}/ may not include <{target}>;"
                                    " only the Linux layer talks to the operating system")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} includes against the direction")
        return 1
    print(f"every include of {checked} files runs with the direction")
    return 0


if __name__ == "__main__":
    sys.exit(main())
