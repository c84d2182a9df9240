"""Runs one contender of the benchmark once and measures it.

htm2txt is started on a pseudo-terminal of 80 x 25 in the folder of the
file, by the driver that the end-to-end harness holds (PtyProgram in
e2e/pty_program.py). Its output is played onto a model of the screen
(screen_model.py), since the program sends only the cells that changed:
once the prompt stands on the screen with the cursor after it, the name is
typed with Enter, and the time runs from the moment the Enter is written to the
master side to the moment the kernel reports the exit (wait4 in a thread of
its own, while the main thread drains the terminal output so that the
program never blocks on a full terminal). The start-up and the opening
dialogue are not timed.

cat, sed and perl are started without a shell; their standard output is the
output file, as "> out" would make it. Their time runs from just before the
start to the reported exit, so it includes starting the process (about a
millisecond).

Every contender runs under /usr/bin/time, which reports its peak resident
set: the kernel's figure for a process includes what its parent occupied
before the exec, and that is Python's 10 MB or so here but only time's 1 MB
there. The exit is seen when time ends, a fraction of a millisecond after
the contender.

time also gives the CPU seconds in user space and in the kernel (at a
hundredth of a second).

Every run gives (wall seconds, (peak resident set in KB, (user, system)
CPU seconds)).
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import PROMPT, Failure, PtyProgram  # noqa: E402

from screen_model import Screen  # noqa: E402

TIME = "/usr/bin/time"


def _timed(argv, rss_file):
    return [TIME, "-f", "%M %U %S", "-o", rss_file] + list(argv)


def _peak(rss_file):
    """(peak resident set in KB, (user, system) seconds of CPU)."""
    with open(rss_file) as f:
        peak, user, system = f.read().split()[-3:]
    return int(peak), (float(user), float(system))


def wait_for_prompt(program, seconds):
    """Reads the output onto a screen until the prompt is shown with the
    cursor right after it (where the answer goes)."""
    deadline = time.monotonic() + seconds
    screen = Screen()
    while True:
        data = program.read(deadline)
        if data is None:
            raise Failure("htm2txt ended before its prompt appeared")
        screen.feed(data)
        row = screen.text(screen.row)
        if row.startswith(PROMPT) and screen.column >= len(PROMPT):
            return


def converse(argv, folder, name, timeout=600.0, env=None):
    """Runs argv (htm2txt, or htm2txt under a tool) on a pseudo-terminal in
    folder, with the variables env besides TERM, and types name when asked:
    (start, end) of the conversion, from the Enter to the reported exit."""
    program = PtyProgram(argv, folder, env=dict(env or {}, TERM="xterm"), name="htm2txt")
    try:
        wait_for_prompt(program, timeout)
        start = program.type(name.encode() + b"\r")
        status, end = program.wait_exit(timeout)
    finally:
        program.close()
    if status != 0:
        raise Failure("%s ended with status %d" % (" ".join(argv), status))
    return start, end


def run_htm2txt(binary, folder, name, rss_file, timeout=600.0, env=None):
    """Converts folder/name.htm with htm2txt on a pseudo-terminal."""
    start, end = converse(_timed([binary], rss_file), folder, name, timeout, env)
    return end - start, _peak(rss_file)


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
