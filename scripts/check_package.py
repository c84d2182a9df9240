#!/usr/bin/env python3
"""Checks what a build installs.

Usage: check_package.py install BUILD-DIR
       check_package.py deb BUILD-DIR
       check_package.py lintian BUILD-DIR

install: `cmake --install BUILD-DIR --prefix DIR` puts exactly the program
(bin/htm2txt), the folder converter (bin/htm2txt-convert-all) and its helper
(libexec/htm2txt/htm2txt-batch), their manual pages (share/man/man1/), the
changelog and the copyright file (share/doc/htm2txt/) and lintian's
overrides (share/lintian/overrides/htm2txt) under DIR.
deb: `cpack -G DEB` makes a package htm2txt that holds exactly those under
/usr, with dependencies that dpkg-shlibdeps derived (libc6 and libstdc++6
at least), a maintainer in Debian's form "Name <address>", and the version
of the changelog's latest entry.
lintian: lintian finds no error and no warning in that package (and shows
any note it has). It runs as it does on a fresh Debian machine: as root
there, with --allow-root.
deb and lintian exit 77 (skipped) where dpkg-deb, dpkg-shlibdeps, file or
lintian is missing.

In all, the installed program is run without a terminal and must say so,
the installed folder converter must convert the examples, the installed
pages must be the repository's htm2txt.1 and htm2txt-convert-all.1 and the changelog
packaging/changelog, both compressed with gzip at the highest level and
without a name or time, and the copyright file must name the licence of
LICENSE.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = "bin/htm2txt"
FOLDER_CONVERTER = "bin/htm2txt-convert-all"
HELPER = "libexec/htm2txt/htm2txt-batch"
PAGE = "share/man/man1/htm2txt.1.gz"
FOLDER_PAGE = "share/man/man1/htm2txt-convert-all.1.gz"
CHANGELOG = "share/doc/htm2txt/changelog.gz"
COPYRIGHT = "share/doc/htm2txt/copyright"
OVERRIDES = "share/lintian/overrides/htm2txt"
INSTALLED = sorted([PROGRAM, FOLDER_CONVERTER, HELPER, PAGE, FOLDER_PAGE, CHANGELOG, COPYRIGHT, OVERRIDES])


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


def check_compressed(root: str, path: str, source: str) -> None:
    """root/path is the repository's source, compressed by gzip -9n."""
    with open(os.path.join(root, path), "rb") as f:
        packed = f.read()
    # The header: gzip's magic, deflate, no flags (no name), no time, and
    # "slowest" (level 9) in the extra flags.
    if packed[:8] != b"\x1f\x8b\x08\x00\x00\x00\x00\x00" or packed[8] != 2:
        fail("%s is not compressed by gzip -9n (header %s)" % (path, packed[:10].hex()))
    with open(os.path.join(REPO, source), "rb") as f:
        if gzip.decompress(packed) != f.read():
            fail("the installed %s is not %s" % (path, source))


def check_tree(root: str) -> None:
    """root holds the program, its page and documents and nothing else."""
    got = files_under(root)
    if got != INSTALLED:
        fail("installed files: %s, expected %s" % (" ".join(got) or "none", " ".join(INSTALLED)))
    check_compressed(root, PAGE, "htm2txt.1")
    check_compressed(root, FOLDER_PAGE, "htm2txt-convert-all.1")
    check_compressed(root, CHANGELOG, "packaging/changelog")
    with open(os.path.join(root, COPYRIGHT)) as f:
        copyright = f.read()
    with open(os.path.join(REPO, "LICENSE")) as f:
        license = f.read()
    holder = re.search(r"^Copyright \(c\) (.+)$", license, re.M).group(1)
    text = license[license.index("Permission"):].rstrip("\n")
    indented = "\n".join(" " + line if line else " ." for line in text.split("\n"))
    if ("\nCopyright: %s\n" % holder) not in copyright or (
            "\nLicense: Expat\n%s\n" % indented) not in copyright:
        fail("the copyright file does not hold LICENSE's holder and text:\n" + copyright)
    done = subprocess.run(["setsid", "-w", os.path.join(root, PROGRAM)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.stdout != b"htm2txt needs a terminal: no /dev/tty" or done.returncode != 0:
        fail("the installed program said %r (exit %d)" % (done.stdout, done.returncode))
    # The folder converter, as installed, finds its helper and converts the
    # examples.
    with open(os.path.join(root, FOLDER_CONVERTER)) as f:
        if f.readline() != "#!/usr/bin/python3\n":
            fail("%s is not run by /usr/bin/python3" % FOLDER_CONVERTER)
    examples = os.path.join(os.path.dirname(root.rstrip("/")), "examples")
    shutil.copytree(os.path.join(REPO, "examples"), examples)
    env = {k: v for k, v in os.environ.items() if k not in ("HTM2TXT", "HTM2TXT_BATCH")}
    done = subprocess.run([os.path.join(root, FOLDER_CONVERTER), examples], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    if done.stdout != b"index.htm: converted\ntea.htm: converted\n2 of 2 pages converted\n" or done.returncode:
        fail("the installed folder converter said %r (exit %d)" % (done.stdout, done.returncode))
    shutil.rmtree(examples)


def check_install(build: str, scratch: str) -> None:
    run("cmake", "--install", build, "--prefix", scratch)
    check_tree(scratch)
    print("cmake --install puts %s under the prefix" % " ".join(INSTALLED))


def skip_without(*tools: str) -> None:
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("SKIP: no %s here" % ", ".join(missing))
        sys.exit(77)


def make_deb(build: str, scratch: str) -> str:
    """The path of the package that cpack makes from build."""
    run("cpack", "-G", "DEB", "-B", scratch, "--config", os.path.join(build, "CPackConfig.cmake"), cwd=build)
    debs = [f for f in os.listdir(scratch) if f.endswith(".deb")]
    if len(debs) != 1:
        fail("cpack made %s, not one .deb" % (" ".join(debs) or "nothing"))
    return os.path.join(scratch, debs[0])


def check_deb(build: str, scratch: str) -> None:
    skip_without("dpkg-deb", "dpkg-shlibdeps", "file")
    deb = make_deb(build, scratch)
    if run("dpkg-deb", "-f", deb, "Package").strip() != "htm2txt":
        fail("the package is not named htm2txt")
    maintainer = run("dpkg-deb", "-f", deb, "Maintainer").strip()
    if not re.fullmatch(r"[^<>@,]*[^<>@,\s] <[^<>@\s]+@[^<>@\s]+\.[^<>@\s]+>", maintainer):
        fail("Maintainer is %r, not \"Name <address>\"" % maintainer)
    version = run("dpkg-deb", "-f", deb, "Version").strip()
    with open(os.path.join(REPO, "packaging/changelog")) as f:
        latest = f.readline().rstrip("\n")
    if not latest.startswith("htm2txt (%s) " % version):
        fail("the changelog's latest entry is %r, not of version %s" % (latest, version))
    depends = run("dpkg-deb", "-f", deb, "Depends").strip()
    names = {d.strip().split()[0] for d in depends.split(",") if d.strip()}
    if not {"libc6", "libstdc++6", "python3"} <= names:
        fail("Depends is %r: not python3, and libc6 and libstdc++6 as dpkg-shlibdeps derives them" % depends)
    unpacked = os.path.join(scratch, "unpacked")
    run("dpkg-deb", "-x", deb, unpacked)
    check_tree(os.path.join(unpacked, "usr"))
    print("%s: %s under /usr, Maintainer: %s, Depends: %s"
          % (os.path.basename(deb), " ".join(INSTALLED), maintainer, depends))


def check_lintian(build: str, scratch: str) -> None:
    skip_without("dpkg-deb", "dpkg-shlibdeps", "file", "lintian")
    deb = make_deb(build, scratch)
    # Errors and warnings fail the test; notes (I:) are shown. Exit 2 is
    # lintian's for a tag that fails it, anything else but 0 its own fault.
    done = subprocess.run(["lintian", "--allow-root", "--display-info", "--fail-on", "error,warning", deb],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    said = done.stdout.decode(errors="replace")
    tags = [line for line in said.splitlines() if re.match(r"[EW]: ", line)]
    if done.returncode != 0 or tags:
        fail("lintian %s (exit %d):\n%s" % (os.path.basename(deb), done.returncode, said))
    print("lintian %s: no error, no warning%s" % (os.path.basename(deb), (":\n" + said) if said else ""))


def main() -> int:
    checks = {"install": check_install, "deb": check_deb, "lintian": check_lintian}
    if len(sys.argv) != 3 or sys.argv[1] not in checks:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[2])
    scratch = tempfile.mkdtemp(prefix="htm2txt-package.")
    try:
        checks[sys.argv[1]](build, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
