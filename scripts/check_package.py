#!/usr/bin/env python3
"""Checks what a build installs.

Usage: check_package.py install BUILD-DIR
       check_package.py deb BUILD-DIR

install: `cmake --install BUILD-DIR --prefix DIR` puts exactly the program
(bin/htm2txt) and its manual page (share/man/man1/htm2txt.1) under DIR.
deb: `cpack -G DEB` makes a package htm2txt that holds exactly those two
under /usr, with dependencies that dpkg-shlibdeps derived (libc6 and
libstdc++6 at least). Exits 77 (skipped) where dpkg-deb, dpkg-shlibdeps or
file is missing.

In both, the installed program is run without a terminal and must say so,
and the installed page must be the repository's htm2txt.1.
"""
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = "bin/htm2txt"
PAGE = "share/man/man1/htm2txt.1"


def fail(reason: str) -> None:
    print("FAIL: " + reason)
    sys.exit(1)


def run(*argv: str, cwd: str = None) -> str:
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        fail("%s: exit %d\n%s" % (" ".join(argv), done.returncode, done.stdout.decode(errors="replace")))
    return done.stdout.decode(errors="replace")


def files_under(root: str) -> list:
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names)


def check_tree(root: str) -> None:
    """root holds the program and the page and nothing else."""
    got = files_under(root)
    if got != sorted([PROGRAM, PAGE]):
        fail("installed files: %s, expected %s and %s" % (" ".join(got) or "none", PROGRAM, PAGE))
    with open(os.path.join(root, PAGE), "rb") as a, open(os.path.join(REPO, "htm2txt.1"), "rb") as b:
        if a.read() != b.read():
            fail("the installed manual page is not htm2txt.1")
    done = subprocess.run(["setsid", "-w", os.path.join(root, PROGRAM)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.stdout != b"htm2txt needs a terminal: no /dev/tty" or done.returncode != 0:
        fail("the installed program said %r (exit %d)" % (done.stdout, done.returncode))


def check_install(build: str, scratch: str) -> None:
    run("cmake", "--install", build, "--prefix", scratch)
    check_tree(scratch)
    print("cmake --install puts %s and %s under the prefix" % (PROGRAM, PAGE))


def check_deb(build: str, scratch: str) -> None:
    missing = [t for t in ("dpkg-deb", "dpkg-shlibdeps", "file") if shutil.which(t) is None]
    if missing:
        print("SKIP: no %s to build a Debian package with" % ", ".join(missing))
        sys.exit(77)
    run("cpack", "-G", "DEB", "-B", scratch, "--config", os.path.join(build, "CPackConfig.cmake"), cwd=build)
    debs = [f for f in os.listdir(scratch) if f.endswith(".deb")]
    if len(debs) != 1:
        fail("cpack made %s, not one .deb" % (" ".join(debs) or "nothing"))
    deb = os.path.join(scratch, debs[0])
    if run("dpkg-deb", "-f", deb, "Package").strip() != "htm2txt":
        fail("the package is not named htm2txt")
    depends = run("dpkg-deb", "-f", deb, "Depends").strip()
    names = {d.strip().split()[0] for d in depends.split(",") if d.strip()}
    if not {"libc6", "libstdc++6"} <= names:
        fail("Depends is %r: dpkg-shlibdeps did not derive libc6 and libstdc++6" % depends)
    unpacked = os.path.join(scratch, "unpacked")
    run("dpkg-deb", "-x", deb, unpacked)
    check_tree(os.path.join(unpacked, "usr"))
    print("%s: %s and %s under /usr, Depends: %s" % (debs[0], PROGRAM, PAGE, depends))


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in ("install", "deb"):
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[2])
    scratch = tempfile.mkdtemp(prefix="htm2txt-package.")
    try:
        (check_install if sys.argv[1] == "install" else check_deb)(build, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
