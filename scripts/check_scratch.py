#!/usr/bin/env python3
"""Checks that the set-up keeps its scratch files out of the checkout.

Usage: check_scratch.py REPO

With TMPDIR naming a directory that does not exist, and one that is a
plain file, ./run.sh stops in its needs step with one line on standard
error that names that directory, prints nothing else, and leaves the
checkout as it was (`git status` shows nothing); so does the probe of the
fuzzing runtime, where clang++ is there to be probed. The probes that need
a scratch directory (GoogleTest through CMake, clang's fuzzer) run first
thing in those steps, so nothing is built; apt-get and sudo are replaced by
programs that fail, so that nothing is installed either.

They run in a clone of REPO (its commit, with REPO's uncommitted changes
and new files that git would add), in a directory of this test's own, so that a
set-up that writes into its checkout again spoils only the clone. Exits 77
(skipped) where git is missing or REPO is no git checkout.
"""
import os
import shutil
import subprocess
import sys
import tempfile

GIT_IDENTITY = ["-c", "user.name=check_scratch", "-c", "user.email=check_scratch@localhost"]


def fail(reason: str) -> None:
    print("FAIL: " + reason)
    sys.exit(1)


def git(*argv: str, cwd: str, stdin: bytes = None) -> bytes:
    done = subprocess.run(["git", *argv], cwd=cwd, input=stdin if stdin is not None else b"",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        fail("git %s: exit %d\n%s" % (" ".join(argv), done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout


def clone(repo: str, into: str) -> str:
    """A clone of repo with repo's uncommitted changes and new files committed in it."""
    checkout = os.path.join(into, "checkout")
    git("clone", "--quiet", "--shared", repo, checkout, cwd=into)
    diff = git("diff", "--binary", "HEAD", cwd=repo)
    if diff:
        git("apply", "--index", cwd=checkout, stdin=diff)
    new = [n for n in git("ls-files", "-z", "--others", "--exclude-standard", cwd=repo).decode().split("\0") if n]
    for name in new:
        os.makedirs(os.path.dirname(os.path.join(checkout, name)), exist_ok=True)
        shutil.copy2(os.path.join(repo, name), os.path.join(checkout, name))
    if diff or new:
        git("add", "--all", cwd=checkout)
        git(*GIT_IDENTITY, "commit", "--quiet", "--no-verify", "-m", "uncommitted changes", cwd=checkout)
    return checkout


def is_checkout(repo: str) -> bool:
    """Whether repo is a git work tree, and git is here to clone it."""
    return shutil.which("git") is not None and subprocess.run(
        ["git", "-C", repo, "rev-parse", "--is-inside-work-tree"], stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def status(checkout: str) -> str:
    return git("status", "--porcelain", "--untracked-files=all", cwd=checkout).decode()


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    repo = os.path.abspath(sys.argv[1])
    if not is_checkout(repo):
        print("SKIP: %s is no git checkout, or there is no git" % repo)
        return 77
    own = tempfile.mkdtemp(prefix="htm2txt-check-scratch.")
    try:
        checkout = clone(repo, own)
        if status(checkout):
            fail("the clone is not clean to start with:\n" + status(checkout))
        missing = os.path.join(own, "no-such-directory")
        plain_file = os.path.join(own, "a-file")
        with open(plain_file, "w"):
            pass
        steps = [("./run.sh", ["./run.sh"])]
        if shutil.which("clang++"):
            steps.append(("the fuzzer probe", ["bash", "-c", "source scripts/dependencies.sh; ensure_needs fuzzer"]))
        # Whatever a step would install stays uninstalled: apt-get and sudo
        # fail at once here.
        refusing = os.path.join(own, "refusing")
        os.mkdir(refusing)
        for tool in ("apt-get", "sudo"):
            with open(os.path.join(refusing, tool), "w") as f:
                f.write("#!/bin/sh\nexit 1\n")
            os.chmod(os.path.join(refusing, tool), 0o755)
        failures = []
        for name, argv in steps:
            for tmpdir in (missing, plain_file):
                env = dict(os.environ, TMPDIR=tmpdir, PATH=refusing + os.pathsep + os.environ.get("PATH", ""))
                try:
                    done = subprocess.run(argv, cwd=checkout, env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
                except subprocess.TimeoutExpired:
                    failures.append("%s with TMPDIR=%s went on for 300 s" % (name, tmpdir))
                    continue
                err = done.stderr.decode(errors="replace")
                what = "%s with TMPDIR=%s: exit %d, stdout %r, stderr %r" % (
                    name, tmpdir, done.returncode, done.stdout.decode(errors="replace"), err)
                changed = status(checkout)
                problems = []
                if done.returncode == 0 or done.stdout or len(err.splitlines()) != 1 or tmpdir not in err:
                    problems.append(what + ": not one line that names TMPDIR")
                if changed:
                    problems.append(what + ": the checkout changed:\n" + changed)
                if not problems:
                    print("%s stops: %s" % (name, err.strip()))
                failures += problems
                if changed:
                    # The next case starts from a clean checkout again.
                    git("reset", "--quiet", "--hard", cwd=checkout)
                    git("clean", "--quiet", "-fdx", cwd=checkout)
        if failures:
            fail("\n".join(failures))
    finally:
        shutil.rmtree(own, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
