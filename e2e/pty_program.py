"""A program on a bare pseudo-terminal (PtyProgram), for the benchmarks,
which must not pay for a terminal emulator, and for scripts/convert-all."""
from __future__ import annotations

import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import threading
import time
from typing import Optional, Sequence

from outcomes import Failure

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
