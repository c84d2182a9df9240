#include "platform/signals_linux.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "testing/process_waits.h"

namespace htm2txt {
namespace {

// Handlers and cleanups are process-wide, so every case runs in a child of
// its own. The child reports through a pipe; the result is what it wrote
// and how it ended.
struct ChildResult {
  std::string report;
  int status = 0;
};

int reportFd = -1;

void report(const std::string& text) {
  ssize_t ignored = write(reportFd, text.data(), text.size());
  (void)ignored;
}

ChildResult runChild(const std::function<void()>& body,
                     const std::function<void(pid_t, int)>& parent = nullptr) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    reportFd = fds[1];
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    body();
    _exit(0);
  }
  close(fds[1]);
  if (parent) parent(pid, fds[0]);
  ChildResult result;
  char buffer[256];
  // A child that hangs is killed after ten seconds (the program's own
  // handlers take every timer signal it could set for itself).
  pollfd ready{fds[0], POLLIN, 0};
  while (poll(&ready, 1, 10000) > 0) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.report.append(buffer, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  close(fds[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

void recordA(void*) { report("A"); }
void recordB(void*) { report("B"); }
void recordContext(void* context) { report(static_cast<const char*>(context)); }

TEST(TerminationSignals, CleanupsRunNewestFirstThenTheSignalEndsTheProgram) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},     {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"},
      {SIGXCPU, "SIGXCPU"},     {SIGUSR1, "SIGUSR1"},   {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},   {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},
      {SIGRTMIN, "SIGRTMIN"},   {SIGRTMAX, "SIGRTMAX"},
  };
  for (const auto& c : cases) {
    static const char kThird[] = "C";
    const ChildResult result = runChild([&] {
      installTerminationHandlers();
      registerTerminationCleanup(recordA, nullptr);
      registerTerminationCleanup(recordB, nullptr);
      registerTerminationCleanup(recordContext, const_cast<char*>(kThird));
      unregisterTerminationCleanup(recordB, nullptr);
      report(terminationPending() ? "pending " : "none ");
      raise(c.signal);
      // The handler only took note; the program goes on until it acts.
      report(terminationPending() ? "pending " : "none ");
      actOnTermination();
      report(" survived");
    });
    EXPECT_EQ(result.report, "none pending CA") << c.name;
    EXPECT_TRUE(WIFSIGNALED(result.status)) << c.name;
    if (WIFSIGNALED(result.status)) {
      EXPECT_EQ(WTERMSIG(result.status), c.signal) << c.name;
    }
  }
}

TEST(TerminationSignals, NothingNotedMeansActingReturns) {
  const ChildResult result = runChild([] {
    installTerminationHandlers();
    installTerminationHandlers();
    registerTerminationCleanup(recordA, nullptr);
    actOnTermination();
    report(terminationPending() ? "pending" : "none");
  });
  EXPECT_EQ(result.report, "none");
  EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0);
}

void actAgain(void*) {
  report("X");
  actOnTermination();
  report("Y");
}

TEST(TerminationSignals, ACleanupThatMakesServiceCallsDoesNotRecurse) {
  const ChildResult result = runChild([] {
    installTerminationHandlers();
    registerTerminationCleanup(recordA, nullptr);
    registerTerminationCleanup(actAgain, nullptr);
    raise(SIGTERM);
    actOnTermination();
  });
  EXPECT_EQ(result.report, "XYA");
  EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGTERM);
}

TEST(TerminationSignals, ABlockingReadReturnsInterrupted) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const ChildResult result = runChild(
      [&] {
        close(input[1]);
        installTerminationHandlers();
        registerTerminationCleanup(recordA, nullptr);
        report("ready ");
        char byte;
        const ssize_t n = read(input[0], &byte, 1);
        report(n < 0 && errno == EINTR ? "interrupted " : "read ");
        actOnTermination();
      },
      [&](pid_t pid, int reports) {
        close(input[0]);
        char ready[6];
        ASSERT_EQ(read(reports, ready, sizeof ready), 6);
        EXPECT_TRUE(waitsIn(pid, SYS_read)) << "the child never waited in its read";
        kill(pid, SIGINT);
      });
  close(input[1]);
  EXPECT_EQ(result.report, "interrupted A");
  EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGINT);
}

// A write into a pipe whose reader left, and one past the file-size
// limit: each fails with its errno, and the program lives on to report it.
TEST(TerminationSignals, WritesThatWouldRaiseASignalFailInstead) {
  const struct {
    const char* name;
    std::function<int()> write;  // the errno of the failed write, or 0
    const char* expected;
  } cases[] = {
      {"a pipe without a reader",
       [] {
         int fds[2];
         if (pipe(fds) != 0) return -1;
         close(fds[0]);
         const ssize_t n = write(fds[1], "x", 1);
         return n < 0 ? errno : 0;
       },
       "EPIPE"},
      {"past the file-size limit",
       [] {
         char path[] = "/tmp/htm2txt-limit-XXXXXX";
         const int fd = mkstemp(path);
         if (fd < 0) return -1;
         unlink(path);
         const rlimit limit{1, RLIM_INFINITY};
         setrlimit(RLIMIT_FSIZE, &limit);
         const ssize_t n = write(fd, "xy", 2) == 1 ? write(fd, "z", 1) : 0;
         return n < 0 ? errno : 0;
       },
       "EFBIG"},
  };
  for (const auto& c : cases) {
    const ChildResult result = runChild([&] {
      installTerminationHandlers();
      const int error = c.write();
      report(error == EPIPE ? "EPIPE" : error == EFBIG ? "EFBIG" : std::to_string(error));
      report(" lives");
    });
    EXPECT_EQ(result.report, std::string(c.expected) + " lives") << c.name;
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
        << c.name << ": died of signal "
        << (WIFSIGNALED(result.status) ? WTERMSIG(result.status) : 0);
  }
}

TEST(TerminationSignals, ASignalIgnoredAtStartStaysIgnored) {
  const ChildResult result = runChild([] {
    signal(SIGHUP, SIG_IGN);
    installTerminationHandlers();
    raise(SIGHUP);
    report(terminationPending() ? "pending" : "none");
    raise(SIGTERM);
    report(terminationPending() ? " pending" : " none");
    _exit(0);
  });
  EXPECT_EQ(result.report, "none pending");
  EXPECT_TRUE(WIFEXITED(result.status));
}

// A mask inherited from the parent survives exec: the signals the program
// catches are unblocked at start, and one that came while blocked is noted
// then. A signal ignored at start keeps its mask as it was.
TEST(TerminationSignals, SignalsBlockedAtStartAreUnblocked) {
  const int caught[] = {SIGTERM, SIGQUIT, SIGINT,  SIGUSR1,  SIGRTMIN, SIGTSTP,
                        SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH, SIGSEGV,  SIGABRT};
  const ChildResult result = runChild([&] {
    signal(SIGHUP, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : caught) sigaddset(&blocked, signal);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    raise(SIGTERM);
    report(terminationPending() ? "pending" : "none");
    installTerminationHandlers();
    report(notedTerminationSignal == SIGTERM ? " noted" : " not noted");
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    for (const int signal : caught) {
      if (sigismember(&now, signal)) report(" still blocked: " + std::to_string(signal));
    }
    report(sigismember(&now, SIGHUP) ? " ignored one kept" : " ignored one unblocked");
    _exit(0);
  });
  EXPECT_EQ(result.report, "none noted ignored one kept");
  EXPECT_TRUE(WIFEXITED(result.status));
}

void restoreA(void*) { report("a"); }
void restoreB(void*) { report("b"); }

// Faults cannot wait for a service call: the restorers run in the handler,
// newest first, and the fault then ends the program as it would have.
TEST(FaultSignals, RestorersRunAtOnceThenTheFaultEndsTheProgram) {
  const struct {
    int signal;
    const char* name;
    void (*fault)();
  } cases[] = {
      {SIGSEGV, "SIGSEGV", [] { raise(SIGSEGV); }}, {SIGBUS, "SIGBUS", [] { raise(SIGBUS); }},
      {SIGFPE, "SIGFPE", [] { raise(SIGFPE); }},    {SIGILL, "SIGILL", [] { raise(SIGILL); }},
      {SIGABRT, "abort()", [] { std::abort(); }},
  };
  for (const auto& c : cases) {
    const ChildResult result = runChild([&] {
      // The sanitizers' own fault handlers are not what is tested here.
      signal(c.signal, SIG_DFL);
      installTerminationHandlers();
      registerTerminationCleanup(recordA, nullptr);
      registerFaultRestorer(restoreA, nullptr);
      registerFaultRestorer(restoreB, nullptr);
      c.fault();
      report(" survived");
    });
    EXPECT_EQ(result.report, "ba") << c.name << ": the restorers, not the cleanups";
    EXPECT_TRUE(WIFSIGNALED(result.status)) << c.name;
    if (WIFSIGNALED(result.status)) {
      EXPECT_EQ(WTERMSIG(result.status), c.signal) << c.name;
    }
  }
}

// Each call takes a kilobyte of stack and makes the next, far beyond any
// stack: a stack that runs out.
volatile int gDeepest = 1 << 30;

int useUpTheStack(int depth) {
  volatile char room[1024];
  room[0] = static_cast<char>(depth);
  if (depth == gDeepest) return room[0];
  return useUpTheStack(depth + 1) + room[0];
}

// A fault that is the stack running out: the restorers still run (on a
// stack of their own), and the fault ends the program.
TEST(FaultSignals, RestorersRunAlsoWhenTheStackRanOut) {
  const ChildResult result = runChild([] {
    signal(SIGSEGV, SIG_DFL);
    installTerminationHandlers();
    registerFaultRestorer(restoreA, nullptr);
    const rlimit small{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_STACK, &small);
    report(std::to_string(useUpTheStack(0)));
  });
  EXPECT_EQ(result.report, "a");
  EXPECT_TRUE(WIFSIGNALED(result.status));
  if (WIFSIGNALED(result.status)) {
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
  }
}

// std::terminate with the failure being handled, as when one is thrown
// where none may be.
template <class Failure>
[[noreturn]] void terminateWith(const Failure& failure) {
  try {
    throw failure;
  } catch (...) {
    std::terminate();
  }
}

TEST(UncaughtFailures, CleanupsRunThenTheProgramSaysSoAndEndsWithoutACore) {
  const struct {
    const char* name;
    void (*fail)();
    const char* expected;
  } cases[] = {
      {"no memory", [] { terminateWith(std::bad_alloc()); }, "BAhtm2txt stopped: no memory left\n"},
      {"another failure", [] { terminateWith(std::runtime_error("a broken promise")); },
       "BAhtm2txt stopped: a broken promise\n"},
      {"something else", [] { terminateWith(42); }, "BAhtm2txt stopped: an unexpected failure\n"},
      {"no exception", [] { std::terminate(); }, "BAhtm2txt stopped: an unexpected failure\n"},
  };
  for (const auto& c : cases) {
    const ChildResult result = runChild([&] {
      std::set_terminate(endOnUncaughtFailure);
      installTerminationHandlers();
      registerTerminationCleanup(recordA, nullptr);
      registerTerminationCleanup(recordB, nullptr);
      dup2(reportFd, STDERR_FILENO);
      c.fail();
      report(" survived");
    });
    EXPECT_EQ(result.report, c.expected) << c.name;
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 70)
        << c.name << ": status " << result.status;
  }
}

}  // namespace
}  // namespace htm2txt
