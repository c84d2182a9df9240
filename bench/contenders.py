"""Runs one contender of the benchmark once and measures it.

htm2txt is started on a pseudo-terminal of 80 x 25 in the folder of the
file: once its prompt has appeared, the name is typed with Enter, and the
time runs from the moment the Enter is written to the master side to the
moment the kernel reports the exit (wait4 in a thread of its own, while the
main thread drains the terminal output so that the program never blocks on
a full terminal). The start-up and the opening dialogue are not timed.

cat and sed are started without a shell; their standard output is the
output file, as "> out" would make it. Their time runs from just before the
start to the reported exit, so it includes starting the process (about a
millisecond).

Every contender runs under /usr/bin/time, which reports its peak resident
set: the kernel's figure for a process includes what its parent occupied
before the exec, and that is Python's 10 MB or so here but only time's 1 MB
there. The exit is seen when time ends, a fraction of a millisecond after
the contender.

Every run gives (wall seconds, peak resident set in KB).
"""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import termios
import threading
import time

# The screen is drawn by difference, with cursor moves between the words,
# so the prompt is looked for in the output with every escape sequence and
# every blank taken out.
PROMPT = b"EntertheHTMfilenamewithNOHTMextension!:?"
ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[@-Z\\-_])")


def _shown(data):
    return ESCAPE.sub(b"", data).replace(b" ", b"")


class Failure(Exception):
    pass


TIME = "/usr/bin/time"


def _timed(argv, rss_file):
    return [TIME, "-f", "%M", "-o", rss_file] + list(argv)


def _peak(rss_file):
    with open(rss_file) as f:
        return int(f.read().split()[-1])


def _wait_in_thread(pid, result):
    _, status, _ = os.wait4(pid, 0)
    result["end"] = time.perf_counter()
    result["status"] = status


def run_htm2txt(binary, folder, name, rss_file, timeout=600.0):
    """Converts folder/name.htm with htm2txt on a pseudo-terminal."""
    argv = _timed([binary], rss_file)
    pid, master = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(folder)
            os.environ["TERM"] = "xterm"
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    result = {}
    waiter = None
    seen = b""
    typed = False
    deadline = time.monotonic() + timeout
    try:
        while True:
            if time.monotonic() > deadline:
                raise Failure("htm2txt did not finish in %d s" % timeout)
            ready, _, _ = select.select([master], [], [], 0.5)
            if not ready:
                if waiter is not None and not waiter.is_alive():
                    break
                continue
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every slave descriptor is closed
                break
            if not data:
                break
            if not typed:
                seen += data
                # The answer is typed once the prompt and its "?" are shown.
                if PROMPT in _shown(seen):
                    waiter = threading.Thread(target=_wait_in_thread, args=(pid, result))
                    start = time.perf_counter()
                    os.write(master, name.encode() + b"\r")
                    waiter.start()
                    typed = True
                    seen = b""
    finally:
        if waiter is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        else:
            waiter.join()
        os.close(master)
    if not typed:
        raise Failure("htm2txt ended before its prompt appeared")
    if result["status"] != 0:
        raise Failure("htm2txt ended with status %d" % result["status"])
    return result["end"] - start, _peak(rss_file)


def run_command(argv, output, rss_file, env=None):
    """Runs argv with its standard output going to the file output."""
    with open(output, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen(_timed(argv, rss_file), stdout=out, env=env)
        _, status, _ = os.wait4(child.pid, 0)
        end = time.perf_counter()
        child.returncode = status
    if status != 0:
        raise Failure("%s ended with status %d" % (argv[0], status))
    return end - start, _peak(rss_file)
