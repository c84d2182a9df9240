"""Waiting and the processes a run starts: waits for a condition with a
deadline that only a failing case reaches, the kernel wait a process
sleeps in, the tags that find the processes of a run or a case, their
end, and the watchdog that cleans up after a harness that was killed."""
from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from typing import Callable, Optional, Sequence

from outcomes import Failure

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
            [sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import processes; "
             "processes.Watchdog.watch(*sys.argv[2:])", os.path.dirname(os.path.abspath(__file__)), run, work],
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


def shell_quote(text: str) -> str:
    return "'" + text.replace("'", "'\\''") + "'"
