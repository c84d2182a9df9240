#!/usr/bin/env python3
"""Checks that the README's install steps work as written in a clean clone.

Usage: check_install_steps.py REPO

In a clone of REPO (its commit, with REPO's uncommitted changes and new
files that git would add, as scripts/check_scratch.py makes it), with HOME
a directory of this test's own:

1. ./run.sh runs on a pseudo-terminal, as a newcomer starts it: it builds
   and starts the program in examples/, the test types `index` and Enter at
   the prompt, and the program must show its closing text and end with
   status 0.
2. Then every command of the fenced blocks in the README's section
   "Installing" runs as written, one after the other, in the clone's top
   folder (with bash, so that `~` is HOME and `cd` holds for the rest of its
   line), and must end with status 0; a comment after `#` is no part of it.
   A command that starts with `sudo` installs into the system and is not
   run: the package it names must be there, and hold what the package must.
3. What `cmake --install` put under its prefix, and what the package holds
   under /usr, is exactly what scripts/check_package.py requires of an
   install, and the clone's `git status` shows nothing.

Exits 77 (skipped) where git is missing or REPO is no git checkout, and
after step 1 and the install where the package cannot be made here (no
dpkg-deb, dpkg-shlibdeps or file).
"""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from check_package import check_tree, fail  # noqa: E402
from check_scratch import clone, is_checkout, status  # noqa: E402
from harness import PROMPT, READY, Failure, PtyProgram  # noqa: E402

# ./run.sh configures and builds the Release program from nothing.
BUILD_SECONDS = 900
PACKAGE_TOOLS = ("dpkg-deb", "dpkg-shlibdeps", "file")


def install_commands(readme: str) -> list:
    """The command lines of the fenced blocks in the section Installing."""
    parts = re.split(r"^## Installing\n", readme, maxsplit=1, flags=re.M)
    if len(parts) != 2:
        fail("README.md has no section \"## Installing\"")
    section = re.split(r"^## ", parts[1], maxsplit=1, flags=re.M)[0]
    commands = []
    for block in re.findall(r"^```[^\n]*\n(.*?)^```$", section, flags=re.M | re.S):
        for line in block.splitlines():
            command = re.sub(r"\s+#.*$", "", line).strip()
            if command:
                commands.append(command)
    if not any(c.startswith("cmake --install ") for c in commands) or not any("cpack" in c for c in commands):
        fail("the section Installing gives no `cmake --install` or no `cpack` command: %r" % commands)
    return commands


def start_and_convert(checkout: str, env: dict) -> None:
    """./run.sh on a pseudo-terminal converts examples/index.htm."""
    program = PtyProgram([os.path.join(checkout, "run.sh")], checkout, env=env, name="./run.sh")
    try:
        program.wait_for_text(PROMPT, BUILD_SECONDS)
        program.type(b"index\r")
        program.wait_for_text(READY, 60)
        wait_status, _ = program.wait_exit(60)
    except Failure as failure:
        fail("./run.sh: %s" % failure)
    finally:
        program.close()
    code = os.waitstatus_to_exitcode(wait_status)
    if code != 0:
        fail("./run.sh ended with status %d after the closing text" % code)
    if not os.path.isfile(os.path.join(checkout, "examples", "index.txt")):
        fail("./run.sh showed the closing text, but examples/index.txt is not there")
    print("./run.sh built the program and converted examples/index.htm")


def check_package(command: str, checkout: str, scratch: str) -> None:
    """The package that a `sudo` command names holds what it must."""
    named = [w for w in shlex.split(command) if w.endswith(".deb")]
    found = [p for w in named for p in glob.glob(os.path.join(checkout, w))]
    if len(named) != 1 or len(found) != 1:
        fail("%r: names %s, which is %s here" % (command, named, found or "nothing"))
    unpacked = os.path.join(scratch, "unpacked")
    done = subprocess.run(["dpkg-deb", "-x", found[0], unpacked], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        fail("dpkg-deb -x %s: %s" % (found[0], done.stdout.decode(errors="replace")))
    check_tree(os.path.join(unpacked, "usr"))
    print("%s (not run): %s holds what a package must" % (command, os.path.relpath(found[0], checkout)))


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    repo = os.path.abspath(sys.argv[1])
    if not is_checkout(repo):
        print("SKIP: %s is no git checkout, or there is no git" % repo)
        return 77
    own = tempfile.mkdtemp(prefix="htm2txt-check-install.")
    try:
        checkout = clone(repo, own)
        home = os.path.join(own, "home")
        os.mkdir(home)
        env = dict(os.environ, HOME=home)
        with open(os.path.join(checkout, "README.md"), encoding="utf-8") as f:
            commands = install_commands(f.read())
        start_and_convert(checkout, env)
        package_tools = [t for t in PACKAGE_TOOLS if shutil.which(t) is None]
        for command in commands:
            if command.startswith("sudo "):
                if not package_tools:
                    check_package(command, checkout, own)
                continue
            if "cpack" in command and package_tools:
                print("SKIP: %r needs %s, which is not here" % (command, ", ".join(package_tools)))
                return 77
            done = subprocess.run(["bash", "-c", command], cwd=checkout, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                fail("%r: exit %d\n%s" % (command, done.returncode, done.stdout.decode(errors="replace")))
            prefix = re.match(r"cmake --install \S+ --prefix (\S+)$", command)
            if prefix:
                where = prefix.group(1)
                check_tree(home + where[1:] if where == "~" or where.startswith("~/") else
                           os.path.join(checkout, where))
            print("%s: done" % command)
        changed = status(checkout)
        if changed:
            fail("the steps changed the checkout:\n" + changed)
    finally:
        shutil.rmtree(own, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
