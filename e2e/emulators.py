"""The terminal emulators a case runs the program in: a tmux server of the
harness's own with a pane a case (Pane), GNU screen inside such a pane
(ScreenPane), and pyte fed the raw bytes of a pseudo-terminal (PytePane).
Each types keys and text, reads the screen back row by row and tells
where the cursor is."""
from __future__ import annotations

import fcntl
import itertools
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
from typing import Optional

from outcomes import Failure
from processes import CASE_TAG, DEADLINE, POLL, settle, shell_quote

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
