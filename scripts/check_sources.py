#!/usr/bin/env python3
"""Checks the repository's scripts with the linters of their languages.

Usage: check_sources.py shellcheck REPO
       check_sources.py pyflakes REPO

shellcheck: every shell script (by its .sh name or a #! line that runs a
shell) passes shellcheck, which follows the files they source.
pyflakes: every Python file (by its .py name or a #! line that runs
python) passes pyflakes.

The files are those git knows of or would add (tracked, and untracked but
not ignored), or every file outside build directories where REPO is no git
checkout or git is missing; the fuzzers' corpora are data, not scripts. Exits 1 on any
finding, and 77 (skipped) where the linter is missing.
"""
import os
import shutil
import subprocess
import sys

# Directories that hold no script of the project's.
SKIPPED_DIRS = ("fuzz/corpus",)


def repository_files(repo: str) -> list:
    done = None
    if shutil.which("git"):
        done = subprocess.run(["git", "-C", repo, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if done and done.returncode == 0:
        names = [n for n in done.stdout.decode().split("\0") if n]
    else:
        names = []
        for top, dirs, files in os.walk(repo):
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build") and d != "__pycache__"]
            names += [os.path.relpath(os.path.join(top, f), repo) for f in files]
    return sorted(n for n in names if not n.startswith(tuple(d + "/" for d in SKIPPED_DIRS))
                  and os.path.isfile(os.path.join(repo, n)))


def language(repo: str, name: str) -> str:
    """"shell", "python" or "" for the file repo/name."""
    if name.endswith(".sh"):
        return "shell"
    if name.endswith(".py"):
        return "python"
    with open(os.path.join(repo, name), "rb") as f:
        first = f.readline(200)
    if not first.startswith(b"#!"):
        return ""
    words = first[2:].decode(errors="replace").split()
    # "#!/usr/bin/env bash" names the program after env.
    if words and os.path.basename(words[0]) == "env" and len(words) > 1:
        words = words[1:]
    program = os.path.basename(words[0]) if words else ""
    if program in ("sh", "bash", "dash", "ksh"):
        return "shell"
    if program.startswith("python"):
        return "python"
    return ""


def pyflakes_command() -> list:
    """Debian's pyflakes3, another install's pyflakes, or the module."""
    for name in ("pyflakes3", "pyflakes"):
        if shutil.which(name):
            return [name]
    done = subprocess.run([sys.executable, "-m", "pyflakes", "--version"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return [sys.executable, "-m", "pyflakes"] if done.returncode == 0 else []


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in ("shellcheck", "pyflakes"):
        print(__doc__)
        return 2
    linter, repo = sys.argv[1], os.path.abspath(sys.argv[2])
    wanted = "shell" if linter == "shellcheck" else "python"
    files = [n for n in repository_files(repo) if language(repo, n) == wanted]
    if not files:
        print("FAIL: no %s file found under %s" % (wanted, repo))
        return 1
    if linter == "shellcheck":
        command = ["shellcheck", "--external-sources"] if shutil.which("shellcheck") else []
    else:
        command = pyflakes_command()
    if not command:
        print("SKIP: no %s here" % linter)
        return 77
    # From the top of the repository, where the scripts' "source" paths start.
    done = subprocess.run(command + files, cwd=repo, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    said = done.stdout.decode(errors="replace")
    if done.returncode != 0 or said.strip():
        print("FAIL: %s (exit %d):\n%s" % (linter, done.returncode, said))
        return 1
    print("%s: nothing found in %d files: %s" % (linter, len(files), " ".join(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
