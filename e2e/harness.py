"""The frame of the end-to-end tests: htm2txt as a user meets it.

The built program runs in a real terminal, a tmux pane on a private tmux
server (one server per run of the harness, its socket in the run's own
temporary directory), in a case directory with real files. Keys are typed
with send-keys, the screen is read back with capture-pane and compared row
by row, the cursor is read with display-message, and the files are compared
byte for byte.

Each case (a row of one of the tables in dialogue.py and faults.py) gets a
tmux session of its own. Its pane runs a small launcher: cd into the case's
directory, note the terminal's settings (stty -g), run the program (through
a shell that writes the program's process id first), write its exit status
and the settings after it, then hand the terminal to an interactive shell
with an empty prompt. So the screen that the program left stays to be read,
with the cursor where the program put it, and a command typed into that
shell shows whether the terminal was given back usable: echoed, run, in
canonical mode with echo, with every setting as it was before.

A case that cannot run here (no tmux, no mount, no user whom permission bits
stop, ...) raises Skip in its set-up and is reported as skipped, never as
passed. A failed check raises Failure with the reason and a readable diff.

Every process a run starts carries the run's tag in its environment, and
the case's name: a case that leaves a process of its own running once its
terminal has gone away fails, naming it, and the run checks the same for
all of its processes at its end; a watchdog kills what is left should the
harness itself be killed. GNU screen's sessions, which leave the pane's
session, run with autodetach off and are quit through their own socket.
A row waits for the condition it needs (a row of the screen, the program
asleep in the kernel at a given wait), with a deadline that only a
failing case reaches, never for a fixed time.

The module also drives the program on a bare pseudo-terminal (PtyProgram),
for the benchmark, which must not pay for a terminal emulator, and for
scripts/convert-all.
"""
from __future__ import annotations

import concurrent.futures
import ctypes
import dataclasses
import difflib
import errno
import fcntl
import itertools
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
from typing import Callable, Optional, Sequence, Union

# ---------------------------------------------------------------------------
# Bytes and texts.

CR = b"\r"
LF = b"\n"
CRLF = CR + LF


def lines(*texts: Union[str, bytes]) -> bytes:
    """Text lines as the program reads and writes them: each ended by CR LF."""
    return b"".join((t.encode() if isinstance(t, str) else t) + CRLF for t in texts)


TITLE = "HTM2TXT: HTML to plain text converter - strips all tags"
PROMPT = "Enter the HTM filename with NO HTM extension!:?"
FREE = re.compile(r" [0-9]+ Bytes free")
READY = "                   Your text file is ready..."
SEND = "If you like this program send $1.00 to:"
ADDRESS = "The htm2txt project, via its repository issue list."
UPGRADES = "Include your e-mail address so we can send you any upgrades!!"
CLOSING = [""] * 9 + [READY, "", "", SEND, "", ADDRESS, "", UPGRADES]

# A wanted screen row is the row's text, or a pattern the whole row matches.
Want = Union[str, "re.Pattern[str]"]


def entries(*names: str) -> str:
    """A row of the directory listing: entries("page", ".htm", ...), each
    18 characters (name part padded to 8, extension to 4, six blanks),
    without the blanks that capture-pane drops at the end of a row."""
    row = "".join("%-8s%-4s      " % (names[i], names[i + 1]) for i in range(0, len(names), 2))
    return row.rstrip(" ")


def opening(listing: str, answer: Optional[str] = None) -> list:
    """The opening screen up to the prompt, for a directory whose listing
    row is `listing`, with `answer` echoed after the prompt."""
    return ["", TITLE, "", listing, FREE, PROMPT + (" " + answer if answer else "")]


def report_screen(listing: str, answer: str, report: str) -> list:
    """The screen after an error report for the typed answer."""
    return opening(listing, answer) + ["", report]


def row_matches(got: str, want: Want) -> bool:
    if isinstance(want, str):
        return got == want
    return want.fullmatch(got) is not None


def shown_want(want: Want) -> str:
    return want if isinstance(want, str) else "~" + want.pattern


# ---------------------------------------------------------------------------
# Outcomes.


class Failure(Exception):
    """A check failed: the reason, and a detail (a diff, a screen dump)."""

    def __init__(self, reason: str, detail: str = ""):
        super().__init__(reason)
        self.reason = reason
        self.detail = detail


class Skip(Exception):
    """The case cannot run on this machine; the reason says why."""


def screen_diff(want: Sequence[Want], got: Sequence[str]) -> str:
    """A unified diff of the wanted and the shown rows, each row numbered
    from 1; a row that matches its pattern shows as the same on both sides."""
    height = max(len(want), len(got))
    got = list(got) + [""] * (height - len(got))
    want = list(want) + [""] * (height - len(want))
    left = ["%2d:%s" % (r + 1, got[r] if row_matches(got[r], want[r]) else shown_want(want[r]))
            for r in range(height)]
    right = ["%2d:%s" % (r + 1, got[r]) for r in range(height)]
    return "\n".join(difflib.unified_diff(left, right, "expected", "shown", lineterm="", n=2))


def screen_dump(got: Sequence[str]) -> str:
    """The rows of a screen that are not empty, numbered from 1."""
    return "screen:\n" + "\n".join("%2d:%s" % (r + 1, row) for r, row in enumerate(got) if row)


def bytes_diff(name: str, got: bytes, want: bytes) -> str:
    """Where a file differs from its expected bytes, and for small files
    both contents, line by line."""
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    out = ["%s: %d bytes, expected %d; first difference at offset %d" % (name, len(got), len(want), at)]
    if len(got) <= 512 and len(want) <= 512:
        split = lambda data: [repr(line) for line in data.splitlines(keepends=True)]
        out += difflib.unified_diff(split(want), split(got), "expected", "written", lineterm="")
    else:
        out.append("expected %r" % want[max(0, at - 16):at + 16])
        out.append("written  %r" % got[max(0, at - 16):at + 16])
    return "\n".join(out)


# ---------------------------------------------------------------------------
# The terminal emulator.


class Tmux:
    """A tmux server of the harness's own, on a socket in `work`. Its first
    session only keeps it alive; panes stay after their program has ended
    (remain-on-exit), with no status line and no history."""

    def __init__(self, work: str):
        self.work = work
        self.socket = os.path.join(work, "tmux.sock")
        self.env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        SHELL="/bin/sh")
        self.env.pop("TMUX", None)
        self.started = False

    @staticmethod
    def available() -> bool:
        return shutil.which("tmux") is not None

    def __call__(self, *args: str, check: bool = True) -> str:
        done = subprocess.run(["tmux", "-u", "-S", self.socket, "-f", "/dev/null", *args],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.env, timeout=30)
        if check and done.returncode != 0:
            raise Failure("tmux %s: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
        return done.stdout.decode(errors="replace")

    def start(self) -> None:
        self.started = True
        self("new-session", "-d", "-s", "keeper", "-x", "80", "-y", "25", ";",
             "set", "-g", "status", "off", ";", "set", "-g", "remain-on-exit", "on", ";",
             "set", "-g", "history-limit", "0")

    def kill(self) -> None:
        if self.started:
            self("kill-server", check=False)


class Pane:
    """The one pane of a tmux session named after its case."""

    def __init__(self, tmux: Tmux, name: str):
        self.tmux = tmux
        self.target = "=%s:" % name
        self.name = name

    @staticmethod
    def available() -> bool:
        return Tmux.available()

    def start(self, command: str, columns: int, rows: int, env: Optional[dict] = None) -> None:
        """Starts the session; its processes carry the case's tag (and `env`)."""
        env = dict(env or {}, **{CASE_TAG: self.name})
        self.tmux("new-session", "-d", "-s", self.name, "-x", str(columns), "-y", str(rows),
                  *["-e%s=%s" % item for item in env.items()], command)

    def rows(self) -> list:
        """The rows of the pane, without the blanks at their ends."""
        text = self.tmux("capture-pane", "-p", "-t", self.target)
        return [row.rstrip(" ") for row in text.split("\n")[:-1]]

    def cursor(self) -> tuple:
        """(row, column, shown), rows and columns from 1."""
        y, x, shown = self.tmux("display-message", "-p", "-t", self.target,
                                "#{cursor_y} #{cursor_x} #{cursor_flag}").split()
        return int(y) + 1, int(x) + 1, shown == "1"

    def type(self, text: str) -> None:
        """Types text literally."""
        self.tmux("send-keys", "-t", self.target, "-l", "--", text)

    def press(self, *keys: str) -> None:
        """Presses keys by tmux's names: Enter, Escape, BSpace, Left, F1, C-c..."""
        self.tmux("send-keys", "-t", self.target, *keys)

    def send_bytes(self, data: bytes) -> None:
        """Sends bytes as the terminal's keyboard would, unchanged."""
        self.tmux("send-keys", "-t", self.target, "-H", *["%02x" % b for b in data])

    def paste(self, path: str) -> None:
        """Pastes the bytes of a file as tmux pastes a buffer: written to
        the program as fast as it reads them, unchanged (no LF made CR)."""
        buffer = "paste-" + self.name
        self.tmux("load-buffer", "-b", buffer, path, ";",
                  "paste-buffer", "-d", "-r", "-b", buffer, "-t", self.target)

    def resize(self, columns: int, rows: int) -> None:
        self.tmux("resize-window", "-t", self.target, "-x", str(columns), "-y", str(rows))

    def kill_session(self) -> None:
        self.tmux("kill-session", "-t", "=" + self.name, check=False)

    def kill_pane(self) -> None:
        self.tmux("kill-pane", "-t", self.target, check=False)


class ScreenPane(Pane):
    """GNU screen in a tmux pane: the program draws into screen's emulation,
    which screen shows in the pane; keys go through screen to the program.
    No status line, no start-up message, no command key.

    screen's session runs in a process of its own, which leaves the pane's
    session, and by default it detaches and lives on when its terminal goes
    away. Here it does not (autodetach off), its socket is in a directory of
    the case's own, and close() quits the session through that socket."""

    numbers = itertools.count(1)

    def start(self, command: str, columns: int, rows: int, env: Optional[dict] = None) -> None:
        work = self.tmux.work
        config = os.path.join(work, "screenrc")
        if not os.path.exists(config):
            with open(config + "." + self.name, "w") as f:
                f.write("startup_message off\nescape ''\ndefscrollback 0\nhardstatus off\n"
                        "vbell off\ndefutf8 on\nautodetach off\n")
            os.replace(config + "." + self.name, config)
        # Short: the path of screen's socket in it has room for 107 bytes.
        self.screendir = os.path.join(work, "screen%d" % next(ScreenPane.numbers))
        os.mkdir(self.screendir, 0o700)
        super().start("screen -U -c %s -S case %s" % (shell_quote(config), command),
                      columns, rows, dict(env or {}, SCREENDIR=self.screendir))

    def kill_session(self) -> None:
        if getattr(self, "screendir", None):
            try:
                subprocess.run(["screen", "-S", "case", "-X", "quit"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(self.tmux.env, SCREENDIR=self.screendir), timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                pass  # what is left of it is ended by its tag
        super().kill_session()

    kill_pane = kill_session

    @staticmethod
    def available() -> bool:
        return shutil.which("screen") is not None


# tmux's names of the keys the cases press, as a terminal of the xterm kind
# sends them.
KEY_BYTES = {"Enter": b"\r", "Escape": b"\x1b", "BSpace": b"\x7f", "Left": b"\x1b[D",
             "F1": b"\x1bOP", "Home": b"\x1b[1~", "DC": b"\x1b[3~", "PPage": b"\x1b[5~",
             "C-c": b"\x03", "C-j": b"\n", "C-z": b"\x1a",
             # in application keypad mode, which the program sets while the line is edited
             "KPEnter": b"\x1bOM"}


class PytePane:
    """An independent emulator (pyte) fed the raw bytes of a pseudo-terminal
    that runs the command; the same calls as Pane."""

    def __init__(self, tmux: Tmux, name: str):
        self.name = name
        self.pid = 0
        self.master = -1
        self.lock = threading.Lock()
        self.reader: Optional[threading.Thread] = None

    # Rows run in threads: the first to ask settles whether pyte is there,
    # while the others wait, so that none sees the search path half made.
    availability = threading.Lock()

    @staticmethod
    def available() -> bool:
        with PytePane.availability:
            return PytePane.find_pyte()

    @staticmethod
    def find_pyte() -> bool:
        try:
            __import__("pyte")
        except ImportError:
            # Debian's package, when this Python is not the system's own.
            if "/usr/lib/python3/dist-packages" in sys.path:
                return False
            sys.path.append("/usr/lib/python3/dist-packages")
            try:
                __import__("pyte")
            except ImportError:
                return False
        return True

    def start(self, command: str, columns: int, rows: int) -> None:
        import pyte
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", SHELL="/bin/sh",
                   **{CASE_TAG: self.name})
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.execve("/bin/sh", ["sh", "-c", command], env)
            finally:
                os._exit(127)
        self.done = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self) -> None:
        # The descriptor is closed only once this thread has ended, so that
        # its number, taken by another case, is never read here.
        while not self.done.is_set():
            try:
                ready, _, _ = select.select([self.master], [], [], POLL)
                if not ready:
                    continue
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.stream.feed(data)

    def rows(self) -> list:
        with self.lock:
            return [row.rstrip(" ") for row in self.screen.display]

    def cursor(self) -> tuple:
        with self.lock:
            return self.screen.cursor.y + 1, self.screen.cursor.x + 1, not self.screen.cursor.hidden

    def send_bytes(self, data: bytes) -> None:
        # A write to the master takes what the terminal's input queue has
        # room for: the rest goes as the program reads.
        view = memoryview(data)
        while view:
            view = view[os.write(self.master, view):]

    def paste(self, path: str) -> None:
        """Pastes the bytes of a file: written to the program as fast as it
        reads them, unchanged."""
        with open(path, "rb") as f:
            self.send_bytes(f.read())

    def type(self, text: str) -> None:
        self.send_bytes(text.encode())

    def press(self, *keys: str) -> None:
        for key in keys:
            self.send_bytes(KEY_BYTES[key])

    def resize(self, columns: int, rows: int) -> None:
        with self.lock:
            self.screen.resize(rows, columns)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def kill_session(self) -> None:
        """The terminal goes away: its master side is closed (a hangup), and
        the shell that ran in it is waited for (killed if it lives on)."""
        if self.reader:
            self.done.set()
            self.reader.join()
            self.reader = None
        if self.master >= 0:
            os.close(self.master)
            self.master = -1
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGHUP)
                if not settle(lambda: os.waitpid(self.pid, os.WNOHANG)[0] == self.pid, DEADLINE):
                    os.killpg(self.pid, signal.SIGKILL)
                    os.waitpid(self.pid, 0)
            except OSError:
                pass
            self.pid = 0

    kill_pane = kill_session


EMULATORS = {"tmux": Pane, "screen": ScreenPane, "pyte": PytePane}


# ---------------------------------------------------------------------------
# Waiting.

POLL = 0.05
# How long a case waits for a condition before it fails: generous, since a
# machine under load may be slow, and only a case that fails waits so long.
DEADLINE = 30
STOPPED = threading.Event()  # set when the whole run is stopped: every wait ends


def wait_until(done: Callable[[], bool], seconds: float) -> bool:
    """Whether done() came true within `seconds` (0: at once)."""
    deadline = time.monotonic() + seconds
    while not done():
        if STOPPED.is_set():
            raise Failure("the run was stopped")
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL)
    return True


def wait_point(pid: int) -> str:
    """Where in the kernel the process sleeps (its wchan): a function name,
    or "" while it runs or once it has ended."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            point = f.read().strip()
    except OSError:
        return ""
    return "" if point == "0" else point


def wait_in(pid: int, points: Sequence[str], what: str, seconds: float = DEADLINE) -> None:
    """Waits until the process sleeps at one of the kernel's wait `points`
    (what the wait is for: `what`)."""
    seen: list = []

    def there() -> bool:
        seen.append(wait_point(pid))
        return seen[-1] in points

    if not wait_until(there, seconds):
        raise Failure("the program (process %d) never waited for %s: it %s" % (
            pid, what, "sleeps in %s" % seen[-1] if seen[-1] else "runs, or has ended"))


def settle(done: Callable[[], bool], seconds: float) -> bool:
    """Whether done() came true within `seconds`; unlike wait_until it goes
    on when the run is stopped, for taking down what a case set up."""
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(POLL)
    return True


def process_gone(pid: int) -> bool:
    """Whether the process has ended: reaped, or left as a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


# ---------------------------------------------------------------------------
# The processes a run starts. Each run of the harness puts a tag of its own
# (its work directory) into the environment of every process it starts, and
# each case its name; so the processes of a run or a case are found, and
# only they, also while other runs go on at the same time.

RUN_TAG = "HTM2TXT_TEST_RUN"
CASE_TAG = "HTM2TXT_TEST_CASE"


def tagged_processes(run: str, case: Optional[str] = None) -> dict:
    """The live processes (not zombies) whose environment carries the run's
    tag and, when given, the case's: their command lines by process id. The
    harness itself and its watchdog are not among them."""
    tags = [("%s=%s" % (RUN_TAG, run)).encode()]
    if case is not None:
        tags.append(("%s=%s" % (CASE_TAG, case)).encode())
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in (os.getpid(), Watchdog.pid):
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
            if not all(tag in environment for tag in tags) or process_gone(int(entry)):
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                found[int(entry)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:  # it has ended since the listing
            continue
    return found


def kill_tagged(pid: int, tags: list) -> None:
    """SIGKILL for the process, if it still carries the tags (a process id
    may have been taken by another process since it was seen)."""
    try:
        handle = os.pidfd_open(pid)
    except OSError:
        return
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            environment = f.read().split(b"\0")
        if all(tag in environment for tag in tags):
            signal.pidfd_send_signal(handle, signal.SIGKILL)
    except OSError:
        pass
    finally:
        os.close(handle)


def end_processes(run: str, case: Optional[str], seconds: float) -> dict:
    """Waits up to `seconds` for the processes of the run (or of the case)
    to end, kills those still there, and gives what they were (command
    lines by process id); empty when none was left."""
    left: dict = {}

    def none_left() -> bool:
        left.clear()
        left.update(tagged_processes(run, case))
        return not left

    if settle(none_left, seconds):
        return {}
    tags = [("%s=%s" % (RUN_TAG, run)).encode()] + (
        [("%s=%s" % (CASE_TAG, case)).encode()] if case is not None else [])
    for pid in left:
        kill_tagged(pid, tags)
    settle(lambda: all(process_gone(pid) for pid in left), DEADLINE)
    return left


def describe_processes(processes: dict) -> str:
    return "; ".join("%d %s" % (pid, command) for pid, command in sorted(processes.items()))


class Watchdog:
    """A process in a session of its own that outlives the harness: when the
    harness ends, also by SIGKILL (which CTest sends at its time-out), the
    pipe that is its standard input reads end-of-file, and the watchdog
    kills every process that still carries the run's tag, takes down the
    mounts left in the work directory and removes it. It is started before
    the tag is set, so that it carries none itself."""

    pid = 0

    def __init__(self, run: str, work: str):
        read, self.write = os.pipe()
        self.process = subprocess.Popen(
            [sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import harness; "
             "harness.Watchdog.watch(*sys.argv[2:])", os.path.dirname(os.path.abspath(__file__)), run, work],
            stdin=read, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(read)
        Watchdog.pid = self.process.pid

    @staticmethod
    def watch(run: str, work: str) -> None:
        """The watchdog's own work, once its standard input has ended."""
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        while os.read(0, 1):
            pass
        Watchdog.pid = os.getpid()
        end_processes(run, None, 0)
        if not os.path.isdir(work):
            return
        with open("/proc/self/mounts") as f:
            mounts = [line.split()[1] for line in f]
        for mount in reversed(mounts):
            if mount.startswith(work + "/"):
                subprocess.run(["umount", "-l", mount], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if shutil.which("chattr"):
            subprocess.run(["chattr", "-R", "-i", work], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)

    def close(self) -> None:
        """The harness is done: the watchdog finds nothing left, and ends."""
        os.close(self.write)
        try:
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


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


def shell_quote(text: str) -> str:
    return "'" + text.replace("'", "'\\''") + "'"


# ---------------------------------------------------------------------------
# The cases and their runner.


# ---------------------------------------------------------------------------
# The steps of a dialogue: a text is typed literally; the others are these.


class Key:
    """Keys pressed, by tmux's names (Enter, Escape, BSpace, Left, F1, C-c...)."""

    def __init__(self, *names: str):
        self.names = names

    def __repr__(self) -> str:
        return "Key%r" % (self.names,)

    def __call__(self, run: Run) -> None:
        run.pane.press(*self.names)


ENTER = Key("Enter")


@dataclasses.dataclass
class Paste:
    """Pastes bytes into the terminal (see Pane.paste)."""
    data: bytes

    def __repr__(self) -> str:
        return "Paste(%d bytes)" % len(self.data)

    def __call__(self, run: Run) -> None:
        path = os.path.join(run.work, run.name + ".paste")
        with open(path, "wb") as f:
            f.write(self.data)
        run.pane.paste(path)


@dataclasses.dataclass
class Show:
    """Waits until a row (from 1) shows a text."""
    row: int
    want: Want

    def __call__(self, run: Run) -> None:
        run.wait_row(self.row, self.want)


def echo(text: str = "") -> Show:
    """Waits until the prompt row shows the prompt and `text` after it."""
    return Show(6, PROMPT + (" " + text if text else ""))


@dataclasses.dataclass
class Screen:
    """Checks the whole screen as it is; with `wait`, waits for it."""
    rows: list
    wait: bool = False

    def __call__(self, run: Run) -> None:
        run.check_screen(self.rows, DEADLINE if self.wait else 0)


@dataclasses.dataclass
class Cursor:
    """Waits for the cursor at a row and column, shown."""
    row: int
    column: int

    def __call__(self, run: Run) -> None:
        run.check_cursor(self.row, self.column)


@dataclasses.dataclass
class Resize:
    """Resizes the terminal."""
    columns: int
    rows: int

    def __call__(self, run: Run) -> None:
        run.pane.resize(self.columns, self.rows)
        run.columns, run.rows_count = self.columns, self.rows


def answer(text: str) -> list:
    """The answer typed once the prompt is there, then Enter."""
    return [echo(), text, ENTER]


def answer_echoed(text: str) -> list:
    """The same, waiting for the echo of the answer before the Enter."""
    return [echo(), text, echo(text), ENTER]


DIRECTORY = None  # a value of Dialogue.files: an empty directory


@dataclasses.dataclass
class Dialogue:
    """A case that drives the program through its dialogue: a row of files,
    keys, the expected end (a report, the closing screen or a screen of its
    own), the expected files, and the hooks of a set-up or a fault.

    The run: a terminal of `columns` x `rows`, an optional tmpfs or ext2
    file system over the case directory (the ext2 with blocks of
    `ext2_block` bytes), the files, the set-up hook (which
    may raise Skip, or set run.report, run.expect, run.prefix for what it
    measured), the program started (with `arguments` on its command line),
    the `ahead` steps typed before it starts (the launcher holds it until
    then), the `keys` steps, then the end:
    - with a report: row 8 shows it, the program ends with status 0, the
      screen is the opening screen with `answer` echoed and the report, the
      cursor stands after the report;
    - with a `screen`: the program ends with `status` within `within`
      seconds (unless its terminal was taken away), then the screen, and
      the `cursor` if given;
    - else the closing screen, with the cursor on row 18.
    Then the files of `expect` byte for byte, the names of `after`, the
    files of `unchanged` as they were before the program, the `check` hook;
    and last (in Harness.run_case) the terminal handed back."""
    name: str
    files: dict = dataclasses.field(default_factory=dict)
    keys: list = dataclasses.field(default_factory=list)
    listing: str = ""
    answer: str = ""
    report: Optional[str] = None
    screen: Optional[list] = None
    cursor: Optional[tuple] = None
    status: int = 0
    within: float = DEADLINE
    expect: dict = dataclasses.field(default_factory=dict)
    after: Optional[list] = None
    unchanged: tuple = ()
    columns: int = 80
    rows: int = 25
    arguments: tuple = ()
    env: dict = dataclasses.field(default_factory=dict)
    prefix: str = ""
    redirect: bool = False
    ahead: list = dataclasses.field(default_factory=list)
    tmpfs: str = ""
    ext2: str = ""
    ext2_block: int = 4096
    setup: Optional[Callable[[Run], None]] = None
    check: Optional[Callable[[Run], None]] = None
    needs: str = ""
    emulator: str = "tmux"

    def case(self) -> "Case":
        return Case(self.name, self.play, needs=self.needs, emulator=self.emulator)

    def play(self, run: Run) -> None:
        run.columns, run.rows_count = self.columns, self.rows
        run.report, run.expect, run.prefix = self.report, dict(self.expect), self.prefix
        if self.tmpfs:
            run.mount_tmpfs(self.tmpfs)
        if self.ext2:
            run.mount_ext2(self.ext2, self.ext2_block)
        for name, data in self.files.items():
            if data is DIRECTORY:
                os.makedirs(run.path(name))
            else:
                run.write(name, data)
        if self.setup:
            self.setup(run)
        kept = {name: run.read(name) for name in self.unchanged}
        run.start(run.prefix, "> " + shell_quote(run.output_file) if self.redirect else "", self.env,
                  hold=bool(self.ahead), arguments=self.arguments)
        for step in self.ahead:
            do_step(run, step)
        if self.ahead:
            run.release()
        for step in self.keys:
            do_step(run, step)
        self.check_end(run)
        for name, data in run.expect.items():
            run.check_file(name, data)
        if self.after is not None:
            run.check_listing(self.after)
        for name, data in kept.items():
            run.check_file(name, data)
        if self.check:
            self.check(run)

    def check_end(self, run: Run) -> None:
        if run.report:
            expect_report(run, report_screen(self.listing, self.answer, run.report))
        elif self.screen is not None:
            if not run.pane_gone:
                run.wait_exit(self.status, self.within)
                run.check_screen(self.screen)
                if self.cursor:
                    run.check_cursor(*self.cursor)
        else:
            run.wait_row(17, UPGRADES)
            run.wait_exit()
            run.check_screen(CLOSING)
            run.check_cursor(18, 1)


def do_step(run: Run, step) -> None:
    if isinstance(step, str):
        run.pane.type(step)
    else:
        step(run)


def expect_report(run: Run, screen: list) -> None:
    """The end of a run stopped by a report on row 8: the report, the exit
    status 0, the screen, the cursor after the report. What the program
    wrote before it ended may still be on its way to the screen: the report
    is waited for also once the program has ended."""
    report = screen[7]
    ok, rows = run.watch(lambda rows: row_matches((rows + [""] * 8)[7], report), DEADLINE)
    if not ok:
        raise Failure("row 8 never showed %r (%s)" % (
            report, run.ended_status() or "the program still runs"), screen_dump(rows))
    run.wait_exit()
    run.check_screen(screen)
    run.check_cursor(8, len(report) + 1)


@dataclasses.dataclass
class Case:
    """A row of a table: a name and what runs it. `play` sets up, drives
    and checks, raising Failure or Skip; it may note how a case that
    depends on timing ran in run.note. Cases of the same `serial` group run
    one after the other in their table order (they share large files);
    all others may run at the same time. `needs` names the means that the
    case needs and a machine may lack, so that the cases of one means can
    run as a test of their own, which shows as skipped where the means is
    missing: "tmpfs" (root, to mount one), "ext2" (root, mke2fs and a loop
    device, to mount an ext2 image), "user" (a user whom permission
    bits stop: any but root; for root, nobody through setpriv or runuser,
    or the immutable attribute), "plain" (a build without the sanitizers,
    whose run-time needs open files of its own)."""
    name: str
    play: Callable[[Run], None]
    serial: str = ""
    needs: str = ""
    emulator: str = "tmux"  # a key of EMULATORS: tmux, screen (in tmux), pyte


class Harness:
    """Runs cases, prints one line a case and the totals."""

    def __init__(self, binary: str, suite: str):
        self.repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.work = tempfile.mkdtemp(prefix="htm2txt-%s." % suite)
        os.chmod(self.work, 0o755)  # an unprivileged user must reach the case directories
        # Every process the run starts carries its tag; the watchdog ends
        # them should the harness itself be killed.
        self.watchdog = Watchdog(self.work, self.work)
        os.environ[RUN_TAG] = self.work
        # A copy of the program, which an unprivileged user can run also when
        # the build lies in a folder that only its owner may enter (/root).
        self.binary = os.path.join(self.work, "htm2txt")
        shutil.copyfile(os.path.realpath(binary), self.binary)
        os.chmod(self.binary, 0o755)
        self.tmux = Tmux(self.work)
        self.print_lock = threading.Lock()
        self.shared: dict = {}  # what the cases of a serial group hand on
        self.counts = {"passed": 0, "failed": 0, "skipped": 0}

    def run_all(self, cases: Sequence[Case], jobs: int) -> int:
        """Runs the cases and gives the exit status: 1 when one failed, 0
        when at least one passed and none failed, 77 (skipped) when none
        could run."""
        try:
            if not Tmux.available():
                for case in cases:
                    self.report(case.name, "SKIP", "tmux is not installed (./test.sh installs it)")
            else:
                self.tmux.start()
                groups: dict = {}
                for case in cases:
                    groups.setdefault(case.serial or case.name, []).append(case)
                pool = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs))
                try:
                    for future in [pool.submit(self.run_group, g) for g in groups.values()]:
                        future.result()
                except BaseException:
                    # Stopped (a termination request): the cases that run end
                    # their waits and take down what they set up.
                    STOPPED.set()
                    raise
                finally:
                    pool.shutdown(wait=True, cancel_futures=True)
        finally:
            self.close()
        # The report of the run's own leftovers counts as a failed case.
        print("%d passed, %d failed, %d skipped" % (
            self.counts["passed"], self.counts["failed"], self.counts["skipped"]), flush=True)
        if self.counts["failed"]:
            return 1
        return 0 if self.counts["passed"] else 77

    def run_group(self, group: Sequence[Case]) -> None:
        for case in group:
            if STOPPED.is_set():
                return
            self.run_case(case)

    def run_case(self, case: Case) -> None:
        if not EMULATORS[case.emulator].available():
            self.report(case.name, "SKIP", "%s is not installed (./test.sh installs it)" % case.emulator)
            return
        run = Run(self, case.name, case.emulator)
        outcome, text, detail = "PASS", "", ""
        try:
            case.play(run)
            if not run.pane_gone:
                run.check_terminal_back()
            text = run.note
        except Skip as e:
            outcome, text = "SKIP", str(e)
        except Failure as e:
            outcome, text, detail = "FAIL", e.reason, e.detail
        except Exception as e:  # a fault of the harness itself: that case fails
            outcome, text = "FAIL", "%s: %s" % (type(e).__name__, e)
        finally:
            left = run.close()
        if left:
            # A case leaves no process of its own running.
            leftover = "processes left running, now killed: " + describe_processes(left)
            if outcome == "FAIL":
                detail = (detail + "\n" if detail else "") + leftover
            else:
                outcome, text, detail = "FAIL", leftover, ""
        self.report(case.name, outcome, text, detail)

    def report(self, name: str, outcome: str, text: str = "", detail: str = "") -> None:
        key = {"PASS": "passed", "FAIL": "failed", "SKIP": "skipped"}[outcome]
        if outcome == "PASS":
            line = "PASS %s%s" % (name, " (%s)" % text if text else "")
        else:
            line = "%s %s: %s" % (outcome, name, text)
        with self.print_lock:
            self.counts[key] += 1
            print(line, flush=True)
            if detail:
                print("\n".join("     | " + l for l in detail.split("\n")), flush=True)

    def close(self) -> None:
        """Ends the terminal emulator, checks that no process of the run is
        left (a case that left one failed already; this finds what no case
        owns), and removes the work directory."""
        self.tmux.kill()
        left = end_processes(self.work, None, DEADLINE)
        if left:
            self.report("(the run)", "FAIL", "processes left running, now killed: " + describe_processes(left))
        shutil.rmtree(self.work, ignore_errors=True)
        self.watchdog.close()


def main(tables: dict, argv: Optional[Sequence[str]] = None) -> int:
    """The entry point: PATH-TO-htm2txt [--suite NAME] [--needs none|tmpfs|ext2|user|plain] [-k TEXT] [-j N]."""
    import argparse

    parser = argparse.ArgumentParser(description="End-to-end tests of htm2txt in a terminal emulator.")
    parser.add_argument("binary", help="the htm2txt executable")
    parser.add_argument("--suite", choices=sorted(tables), action="append",
                        help="the table to run (may be given twice; default: all)")
    parser.add_argument("--needs", choices=("none", "tmpfs", "ext2", "user", "plain"),
                        help="only the cases that need this means (none: that need none)")
    parser.add_argument("-k", dest="keyword", action="append",
                        help="only the cases whose name contains this text (may be given twice)")
    parser.add_argument("-j", dest="jobs", type=int, default=min(8, os.cpu_count() or 1),
                        help="cases run at the same time (default: up to 8)")
    args = parser.parse_args(argv)
    if not os.access(args.binary, os.X_OK):
        parser.error("not an executable: %s" % args.binary)
    suites = args.suite or sorted(tables)
    cases = [c for s in suites for c in tables[s]()]
    if args.needs:
        cases = [c for c in cases if c.needs == ("" if args.needs == "none" else args.needs)]
    if args.keyword:
        cases = [c for c in cases if any(k in c.name for k in args.keyword)]
    if not cases:
        parser.error("no case is selected")
    harness = Harness(args.binary, "-".join(suites))
    # A termination request still takes the mounts and processes down; a
    # second one does not break off that work.
    def stop(status: int):
        def handler(*_) -> None:
            for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                signal.signal(number, signal.SIG_IGN)
            sys.exit(status)
        return handler

    signal.signal(signal.SIGTERM, stop(143))
    signal.signal(signal.SIGHUP, stop(129))
    return harness.run_all(cases, args.jobs)


# ---------------------------------------------------------------------------
# A bare pseudo-terminal.


ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[@-Z\\-_])")


def shown_text(data: bytes) -> bytes:
    """Terminal output with every escape sequence and every blank taken
    out: the screen is drawn by difference, with cursor moves between the
    words, so a text is looked for in what this leaves."""
    return ESCAPE.sub(b"", data).replace(b" ", b"")


class PtyProgram:
    """A program on a pseudo-terminal of its own, `rows` x `columns`, in the
    folder `cwd`. A thread blocked in wait4 notes the moment the kernel
    reports the exit, while the caller reads the terminal output, so that
    the program never blocks on a full terminal."""

    def __init__(self, argv: Sequence[str], cwd: str, rows: int = 25, columns: int = 80,
                 env: Optional[dict] = None, name: str = ""):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.chdir(cwd)
                os.environ.update(env or {})
                os.execv(argv[0], list(argv))
            finally:
                os._exit(127)
        self.name = name or os.path.basename(argv[0])
        self.end: Optional[float] = None
        self.status: Optional[int] = None
        self.waiter = threading.Thread(target=self._wait)
        self.waiter.start()

    def _wait(self) -> None:
        _, status, _ = os.wait4(self.pid, 0)
        self.end = time.perf_counter()
        self.status = status

    def read(self, deadline: float) -> Optional[bytes]:
        """The next output; b"" when there is none for now; None once every
        slave descriptor is closed."""
        if time.monotonic() > deadline:
            raise Failure("%s did not finish in time" % self.name)
        ready, _, _ = select.select([self.master], [], [], 0.5)
        if not ready:
            return None if not self.waiter.is_alive() else b""
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: every slave descriptor is closed
            return None
        return data or None

    def wait_for_text(self, text: str, seconds: float) -> None:
        """Reads the output until `text` (without its blanks) has been shown."""
        deadline = time.monotonic() + seconds
        wanted = text.replace(" ", "").encode()
        seen = b""
        while wanted not in shown_text(seen):
            data = self.read(deadline)
            if data is None:
                raise Failure("%s ended before %r appeared" % (self.name, text))
            seen += data

    def type(self, data: bytes) -> float:
        """Types bytes; gives the moment right before they were written."""
        start = time.perf_counter()
        os.write(self.master, data)
        return start

    def wait_exit(self, seconds: float) -> tuple:
        """Drains the output until the program has ended: (wait status, the
        moment the exit was reported)."""
        deadline = time.monotonic() + seconds
        while self.read(deadline) is not None:
            pass
        self.waiter.join()
        return self.status, self.end

    def close(self) -> None:
        """Ends the program if it still runs, and closes the terminal."""
        if self.waiter.is_alive():
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass  # it ended, and the waiter reaped it, since the look
            self.waiter.join()
        os.close(self.master)
