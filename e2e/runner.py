"""The table runner: runs the cases of the tables asked for, at the same
time where they may, prints one line a case and the totals, and exits
as CTest expects (77 when no case could run here)."""
from __future__ import annotations

import concurrent.futures
import os
import shutil
import signal
import sys
import tempfile
import threading
from typing import Optional, Sequence

from outcomes import Failure, Skip
from emulators import EMULATORS, Tmux
from processes import DEADLINE, RUN_TAG, STOPPED, Watchdog, describe_processes, end_processes
from case_run import Run
from cases import Case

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
