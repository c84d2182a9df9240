"""The run of one case: its directory, its terminal, the launcher that
runs the program and notes its status and the terminal's settings, and
the checks of the screen, the cursor, the files and the terminal given
back."""
from __future__ import annotations

import ctypes
import errno
import os
import shutil
import signal
import subprocess
from typing import TYPE_CHECKING, Callable, Optional, Sequence

from texts import Want, row_matches, shown_want
from outcomes import Failure, Skip, bytes_diff, screen_diff, screen_dump
from emulators import EMULATORS
from processes import CASE_TAG, DEADLINE, end_processes, process_gone, settle, shell_quote, wait_until

if TYPE_CHECKING:
    from runner import Harness

# ---------------------------------------------------------------------------
# One case's run.


class Run:
    """The run of one case: its directory, its pane, the launcher's files
    and the checks. Whatever the case set up that outlives a process (a
    mount, an immutable file, a program it could not see end) is noted and
    taken down by close()."""

    def __init__(self, harness: "Harness", name: str, emulator: str = "tmux"):
        self.harness = harness
        self.binary = harness.binary
        self.name = name
        self.work = harness.work
        self.dir = os.path.join(self.work, name)
        self.status_file = self._file("status")
        self.pid_file = self._file("pid")
        self.output_file = self._file("out")
        self.go_file = self._file("go")
        self.pane = EMULATORS[emulator](harness.tmux, name)
        self.columns = 80
        self.rows_count = 25
        self.runner: list = []  # what the program runs under (setpriv, prlimit...)
        self.prefix = ""  # the launcher's shell line before the program
        self.report: Optional[str] = None  # the report the run must end with
        self.expect: dict = {}  # the files it must leave, byte for byte
        self.pane_gone = False
        self.note = ""
        self.mounts: list = []
        self.images: list = []  # the image files of the mounts, removed once they are down
        self.immutable: list = []
        self.leftovers: list = []
        self.closers: list = []  # what close() calls first (a helper thread's end)
        os.makedirs(self.dir)
        os.chmod(self.dir, 0o755)

    def _file(self, suffix: str) -> str:
        return os.path.join(self.work, "%s.%s" % (self.name, suffix))

    def path(self, name: str) -> str:
        return os.path.join(self.dir, name)

    def environment(self, **more: str) -> dict:
        """The environment for a helper process of the case: it carries the
        case's tag, so that close() ends it if it is left."""
        return dict(os.environ, **{CASE_TAG: self.name}, **more)

    # --- set-up

    def write(self, name: str, data: bytes) -> None:
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, name: str) -> Optional[bytes]:
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def listing(self) -> list:
        """The names in the case directory, sorted by their bytes."""
        return sorted(os.listdir(self.dir), key=os.fsencode)

    def mount_tmpfs(self, size: str) -> None:
        """A tmpfs of `size` (mount's units) over the case directory."""
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=755" % size, "tmpfs", self.dir],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            raise Skip("cannot mount a tmpfs")
        self.mounts.append(self.dir)

    def mount_ext2(self, size: str, block: int = 4096) -> None:
        """An ext2 file system of `size` (mke2fs's units) over the case
        directory, made in an image file beside it (never inside it) and
        mounted through a loop device, with blocks of `block` bytes and none kept
        for root, so that root and any other user see the same room. The
        directory starts empty, as on a tmpfs: lost+found is removed. ext2
        cannot reserve room ahead of the writes (fallocate fails there), and
        a probe file checks that it really cannot: a driver that can would
        not give the case what it is for."""
        if os.geteuid() != 0:
            raise Skip("only root can mount an ext2 image")
        if shutil.which("mke2fs") is None:
            raise Skip("no mke2fs to make an ext2 image")
        image = self._file("ext2")
        self.images.append(image)
        made = subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", "-b", str(block), "-m", "0", image, size],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if made.returncode != 0:
            raise Skip("mke2fs cannot make an ext2 image: %s" % made.stderr.decode(errors="replace").strip())
        done = subprocess.run(["mount", "-t", "ext2", "-o", "loop", image, self.dir], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise Skip("cannot mount an ext2 image through a loop device: %s" % (
                done.stderr.decode(errors="replace").strip()))
        self.mounts.append(self.dir)
        os.rmdir(self.path("lost+found"))
        error = reserve_error(self.path("probe"))
        if error == 0:
            raise Skip("fallocate reserves room on ext2 here, and the case needs a file system that cannot")
        if error != errno.EOPNOTSUPP:
            raise Skip("fallocate on ext2 fails here with %s, not EOPNOTSUPP" % errno.errorcode.get(error, error))

    def remount_read_only(self) -> None:
        """Makes the tmpfs over the case directory read-only. A file written
        there may for a moment still be open for writing in a process that
        another case's thread forked, and the remount waits for that."""
        if not wait_until(lambda: subprocess.run(
                ["mount", "-o", "remount,ro", self.dir], stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0, DEADLINE):
            raise Skip("cannot make the tmpfs read-only")

    def make_immutable(self, name: str) -> bool:
        """Sets the immutable attribute (which stops root too); False where
        this user or file system cannot."""
        path = self.path(name)
        if os.geteuid() != 0 or shutil.which("chattr") is None:
            return False
        done = subprocess.run(["chattr", "+i", path], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            return False
        self.immutable.append(path)
        return True

    def require_plain_build(self) -> None:
        """Skip for a program built with the sanitizers: their run-time opens
        files (a pipe to test memory) while it checks the program."""
        with open(self.binary, "rb") as f:
            program = f.read()
        if b"__asan_init" in program or b"__ubsan_handle" in program:
            raise Skip("a build with the sanitizers needs open files of its own")

    def run_unprivileged(self, readable: str) -> None:
        """Runs the program as a user whom permission bits stop: itself for
        any user but root; for root, nobody through setpriv or runuser,
        whichever lets nobody run the program and read the file `readable`.
        Skip when neither does."""
        if os.geteuid() != 0:
            self.runner = []
            return
        probe = ["test", "-x", self.binary, "-a", "-r", self.path(readable)]
        for runner in (["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"],
                       ["runuser", "-u", "nobody", "--"]):
            if shutil.which(runner[0]) and subprocess.run(
                    runner + probe, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode == 0:
                self.runner = runner
                return
        raise Skip("no unprivileged user to run the program as")

    # --- the program

    def start(self, prefix: str = "", redirect: str = "", env: Optional[dict] = None,
              hold: bool = False, arguments: Sequence[str] = ()) -> None:
        """Starts the program in the case's pane, with `arguments` on its
        command line. `prefix` runs before it in the launcher's shell (a
        trap, a ulimit); `redirect` applies to the program's standard
        output; `env` is exported for it; with `hold` the
        launcher waits for release() before it starts the program, so that
        keys can be typed ahead. The program's standard error is the
        terminal; the launcher's own is not, so that a program ended by a
        signal leaves the screen as the program left it (the shell's report
        of the signal goes nowhere)."""
        q = shell_quote
        exports = "".join("export %s=%s\n" % (k, q(v)) for k, v in (env or {}).items())
        wait = "while [ ! -e %s ]; do sleep 0.02; done\n" % q(self.go_file) if hold else ""
        runner = " ".join(q(a) for a in self.runner)
        program = " ".join(q(a) for a in [self.binary, *arguments])
        launcher = self._file("launch")
        with open(launcher, "w") as f:
            f.write("cd %s || exit 1\n" % q(self.dir) +
                    "stty -g > %s\n" % q(self._file("stty-before")) +
                    exports + prefix + "\n" + wait +
                    "sh -c 'echo $$ > \"$0\" && exec \"$@\" 2>&3 3>&-' %s %s %s %s 3>&2 2>/dev/null\n"
                    % (q(self.pid_file), runner, program, redirect) +
                    "echo \"exit=$?\" > %s\n" % q(self.status_file) +
                    "stty -g > %s\n" % q(self._file("stty-after")) +
                    "PS1= ENV= exec sh -i\n")
        # Run by sh, not executed itself: a process forked by another case's
        # thread while the file was open for writing may still hold it open,
        # and executing it would then fail (ETXTBSY).
        self.pane.start("sh " + q(launcher), self.columns, self.rows_count)

    @property
    def stty_before_file(self) -> str:
        return self._file("stty-before")

    @property
    def stty_after_file(self) -> str:
        return self._file("stty-after")

    @property
    def stty_during_file(self) -> str:
        return self._file("stty-during")

    def start_shell(self) -> None:
        """An interactive shell with job control in the case's pane, in the
        case's directory, its prompt "$ ", the terminal's settings noted
        first; the case types the commands."""
        launcher = self._file("launch")
        with open(launcher, "w") as f:
            f.write("cd %s || exit 1\n" % shell_quote(self.dir) +
                    "stty -g > %s\n" % shell_quote(self.stty_before_file) +
                    "PS1='$ ' exec bash --norc --noprofile -i\n")
        self.pane.start("sh " + shell_quote(launcher), self.columns, self.rows_count)

    def release(self) -> None:
        """Lets a held launcher start the program."""
        open(self.go_file, "w").close()

    def program_pid(self) -> int:
        """The program's process id, once the launcher has written it."""
        wait_until(lambda: read_text(self.pid_file).strip() != "", DEADLINE)
        try:
            return int(read_text(self.pid_file))
        except ValueError:
            raise Failure("no process id of the program")

    def ended_status(self) -> Optional[str]:
        """The launcher's "exit=N" once the program has ended, else None."""
        return read_text(self.status_file).strip() or None

    def wait_exit(self, status: int = 0, seconds: float = DEADLINE) -> None:
        """Waits for the program to end and checks its exit status."""
        if not wait_until(lambda: self.ended_status() is not None, seconds):
            raise Failure("the program did not end", screen_dump(self.pane.rows()))
        got = self.ended_status()
        if got != "exit=%d" % status:
            raise Failure("exit status: %s, expected exit=%d" % (got, status))

    def wait_gone(self, pid: int, after: str, seconds: float = DEADLINE) -> None:
        if not wait_until(lambda: process_gone(pid), seconds):
            self.leftovers.append(pid)
            raise Failure("the program (process %d) was still running %g s after %s" % (pid, seconds, after))

    # --- the screen

    def watch(self, holds: Callable[[list], bool], seconds: float) -> tuple:
        """Reads the screen until holds(rows) is true, for up to `seconds`
        (0: once): whether it came true, and the rows read last."""
        shown: list = []

        def check() -> bool:
            shown[:] = self.pane.rows()
            return holds(shown)

        return wait_until(check, seconds), shown

    def wait_row(self, row: int, want: Want, seconds: float = DEADLINE) -> None:
        """Waits until row `row` (from 1) shows `want`."""
        ok, shown = self.watch(lambda rows: row_matches((rows + [""] * row)[row - 1], want), seconds)
        if not ok:
            raise Failure("row %d never showed %r" % (row, shown_want(want)), screen_dump(shown))

    def wait_any_row(self, want: Want, seconds: float = DEADLINE) -> None:
        ok, shown = self.watch(lambda rows: any(row_matches(r, want) for r in rows), seconds)
        if not ok:
            raise Failure("no row showed %r" % shown_want(want), screen_dump(shown))

    def check_screen(self, want: Sequence[Want], seconds: float = DEADLINE) -> None:
        """Compares the whole screen; rows not given must be empty. Waits up
        to `seconds` for the screen to come right (0: looks once): what the
        program wrote before it ended may still be on its way to the
        emulator's screen."""
        padded = list(want) + [""] * (self.rows_count - len(want))
        ok, shown = self.watch(lambda rows: len(rows) == len(padded) and all(map(row_matches, rows, padded)),
                                seconds)
        if not ok:
            height = max(len(shown), len(padded))
            got = shown + ["(no row)"] * (height - len(shown))
            wanted = padded + ["(no row)"] * (height - len(padded))
            bad = next(r for r in range(height) if not row_matches(got[r], wanted[r]))
            raise Failure("row %d is %r, expected %r" % (bad + 1, got[bad], shown_want(wanted[bad])),
                          screen_diff(padded, shown))

    def check_cursor(self, row: int, column: int, shown: bool = True, seconds: float = DEADLINE) -> None:
        """Waits up to `seconds` for the cursor at a row and column (from 1)."""
        if wait_until(lambda: self.pane.cursor() == (row, column, shown), seconds):
            return
        got = self.pane.cursor()
        if got != (row, column, shown):
            raise Failure("cursor at row/column %d %d (%s), expected %d %d (%s)" % (
                got[0], got[1], "shown" if got[2] else "hidden", row, column, "shown" if shown else "hidden"))

    # --- files

    def check_file(self, name: str, want: bytes) -> None:
        """Compares a file of the case directory with the expected bytes."""
        got = self.read(name)
        if got is None:
            raise Failure("%s was not written" % name)
        if got != want:
            raise Failure("%s differs from the expected bytes" % name, bytes_diff(name, got, want))

    def check_listing(self, want: Sequence[str]) -> None:
        got = self.listing()
        if got != list(want):
            raise Failure("files after the run: %s, expected %s" % (" ".join(got), " ".join(want)))

    # --- the end

    def check_terminal_back(self) -> None:
        """After the program has ended: a command typed into the shell must be
        echoed and run, with the line discipline back in canonical mode with
        echo, and every setting as it was before the program ran."""
        self.pane.type("stty -a | grep -ow -e '-\\?icanon' -e '-\\?echo' | tr '\\n' ' '; echo back-$((1+1))")
        self.pane.press("Enter")
        try:
            self.wait_any_row("icanon echo back-2")
        except Failure as e:
            raise Failure("terminal not given back: " + e.reason, e.detail)
        before = read_text(self._file("stty-before"))
        after = read_text(self._file("stty-after"))
        if not before or before != after:
            raise Failure("terminal settings not restored: stty -g was %r before, %r after" % (before, after))

    def close(self) -> dict:
        """Takes down what the case set up. Gives the processes of the case
        that were still there after its terminal went away, which it killed
        (command lines by process id)."""
        for closer in reversed(self.closers):
            closer()
        self.pane.kill_session()
        for pid in self.leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        left = end_processes(self.work, self.name, DEADLINE)
        for path in self.immutable:
            subprocess.run(["chattr", "-i", path], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for mount in reversed(self.mounts):
            # The shell of the killed pane may still be leaving the directory.
            if not settle(lambda: subprocess.run(["umount", mount], stdin=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL).returncode == 0, DEADLINE):
                subprocess.run(["umount", "-l", mount], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A loop device mounted with -o loop is let go by the umount; its
        # image can go then (and a device still held keeps the file open).
        for image in self.images:
            try:
                os.remove(image)
            except OSError:
                pass
        if os.path.isdir(self.dir):
            os.chmod(self.dir, 0o755)  # a case may have taken the write bits away
        shutil.rmtree(self.dir, ignore_errors=True)
        return left


def reserve_error(path: str) -> int:
    """Tries to reserve a block for a new file at `path`, as the program
    reserves room ahead of its writes (fallocate, keeping the size), and
    removes the file: 0 when it could, else the errno value. It calls the
    system's fallocate itself: os.posix_fallocate goes through the C
    library, which writes zeros where the file system cannot reserve."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int64, ctypes.c_int64]
    keep_size = 1  # FALLOC_FL_KEEP_SIZE
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        return 0 if libc.fallocate(fd, keep_size, 0, 4096) == 0 else ctypes.get_errno()
    finally:
        os.close(fd)
        os.remove(path)


def read_text(path: str) -> str:
    """What a file of the launcher holds; empty while it is not there."""
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""

