#include "platform/signals_linux.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

namespace htm2txt {

namespace {

// The signals whose default action ends a process without a fault: noted,
// and acted on at the next service call. The real-time signals follow.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGTERM, SIGQUIT, SIGXCPU, SIGUSR1,  SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// The stops, noted and acted on at the next service call; SIGCONT last.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kJobControlSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

constexpr size_t kMaxNoted = std::size(kEndingSignals) + 64;
int noted[kMaxNoted];
size_t notedCount = 0;

struct Cleanup {
  void (*run)(void* context) = nullptr;
  void* context = nullptr;
};

// Registration happens at start-up, so a few places are plenty.
constexpr int kMaxCleanups = 16;

// A registry of callbacks with their contexts, newest last.
struct Registry {
  Cleanup entries[kMaxCleanups];
  int count = 0;

  void add(void (*run)(void*), void* context) {
    if (count == kMaxCleanups) std::abort();
    entries[count++] = Cleanup{run, context};
  }
  void remove(void (*run)(void*), void* context) {
    for (int i = count - 1; i >= 0; --i) {
      if (entries[i].run == run && entries[i].context == context) {
        for (int j = i; j + 1 < count; ++j) entries[j] = entries[j + 1];
        --count;
        return;
      }
    }
  }
  void runNewestFirst() const {
    for (int i = count - 1; i >= 0; --i) entries[i].run(entries[i].context);
  }
};

Registry cleanups;
Registry faultRestorers;
Registry stoppingHooks;
Registry continuedHooks;
// The actions the fault signals had before, which they go on to.
struct sigaction previousFaultActions[std::size(kFaultSignals)];

bool installed = false;
bool acting = false;

volatile sig_atomic_t notedStop = 0;      // the stop signal, 0 when none
volatile sig_atomic_t notedContinue = 0;  // 1 after a SIGCONT

void noteSignal(int signal) {
  if (notedTerminationSignal == 0) notedTerminationSignal = signal;
}

void noteStop(int signal) {
  if (notedStop == 0) notedStop = signal;
  notedJobControl = 1;
}

void noteContinue(int) {
  notedContinue = 1;
  notedJobControl = 1;
}

void catchStop(int signal) {
  struct sigaction action {};
  action.sa_handler = noteStop;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Raises a signal with its default action, unblocked.
void raiseWithDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

// Stops the program with the default action of a stop signal; returns once
// it is continued. The signal is caught again from then on.
void stopWith(int signal) {
  raiseWithDefaultAction(signal);
  catchStop(signal);
}

// The stack the fault handlers run on, so that they run also when the
// program's own stack is used up: room for the frame the kernel writes
// (sized by the machine's register state) and for the restorers. Mapped
// apart from the heap, which it would otherwise cut in two for good.
constexpr size_t kFaultStackRoom = 16 * 1024;

void setUpFaultStack() {
  const long frame = sysconf(_SC_SIGSTKSZ);
  const size_t size = kFaultStackRoom + (frame > 0 ? static_cast<size_t>(frame) : SIGSTKSZ);
  // Without the room the handlers run on the program's stack, as before.
  void* room = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = room;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) munmap(room, size);
}

void onFault(int signal) {
  // A fault inside a restorer must not come back here.
  static volatile sig_atomic_t restoring = 0;
  if (restoring == 0) {
    restoring = 1;
    faultRestorers.runNewestFirst();
  }
  for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &previousFaultActions[i], nullptr);
  }
  // A fault of an instruction happens again on return, now with the
  // previous action; a signal that was sent is sent again.
  raise(signal);
}

}  // namespace

// sig_atomic_t is int here; the header names it without the signal header.
static_assert(std::is_same_v<sig_atomic_t, int>);
volatile int notedTerminationSignal = 0;
volatile int notedJobControl = 0;

const int* jobControlSignalsBegin() { return kJobControlSignals; }
const int* jobControlSignalsEnd() { return kJobControlSignals + std::size(kJobControlSignals); }

const int* notedSignalsBegin() {
  if (notedCount == 0) {
    for (const int signal : kEndingSignals) noted[notedCount++] = signal;
    for (int signal = SIGRTMIN; signal <= SIGRTMAX && notedCount < kMaxNoted; ++signal) {
      noted[notedCount++] = signal;
    }
  }
  return noted;
}

const int* notedSignalsEnd() { return notedSignalsBegin() + notedCount; }

void installTerminationHandlers() {
  if (installed) return;
  installed = true;
  // The signals whose handlers the program relies on, which a mask
  // inherited from the parent (it survives exec) must not hold back.
  sigset_t relied;
  sigemptyset(&relied);
  for (const int* signal = notedSignalsBegin(); signal != notedSignalsEnd(); ++signal) {
    struct sigaction old {};
    sigaction(*signal, nullptr, &old);
    // A signal the program was started with ignored (a hangup under nohup,
    // an interrupt for a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read returns with EINTR, so the caller gets
    // to act on the signal.
    action.sa_flags = 0;
    sigaction(*signal, &action, nullptr);
    sigaddset(&relied, *signal);
  }
  setUpFaultStack();
  for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = onFault;
    sigemptyset(&action.sa_mask);
    // The handler may run on a fault of its own restorers, and runs on a
    // stack of its own: a fault may be that the program's stack ran out.
    action.sa_flags = SA_NODEFER | SA_ONSTACK;
    sigaction(kFaultSignals[i], &action, &previousFaultActions[i]);
    sigaddset(&relied, kFaultSignals[i]);
  }
  for (const int stop : kStopSignals) {
    struct sigaction old {};
    sigaction(stop, nullptr, &old);
    // Stops ignored at start (a shell without job control) stay ignored.
    if (old.sa_handler != SIG_IGN) {
      catchStop(stop);
      sigaddset(&relied, stop);
    }
  }
  {
    struct sigaction action {};
    action.sa_handler = noteContinue;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, nullptr);
    sigaddset(&relied, SIGCONT);
  }
  // The terminal catches the resizes.
  sigaddset(&relied, SIGWINCH);
  // A signal ignored at start stays as it was, blocked or not. One that
  // came while blocked is acted on now, through its handler.
  sigprocmask(SIG_UNBLOCK, &relied, nullptr);
  // A write past the file-size limit fails with EFBIG, which the file
  // services report as a full disk, and a write to a closed pipe fails with
  // EPIPE; left at their default, these signals would end the program at
  // once, with its terminal still raw.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

void registerTerminationCleanup(void (*cleanup)(void* context), void* context) {
  cleanups.add(cleanup, context);
}

void unregisterTerminationCleanup(void (*cleanup)(void* context), void* context) {
  cleanups.remove(cleanup, context);
}

void registerFaultRestorer(void (*restore)(void* context), void* context) {
  faultRestorers.add(restore, context);
}

void unregisterFaultRestorer(void (*restore)(void* context), void* context) {
  faultRestorers.remove(restore, context);
}

void endAsOnSignal(int signal) {
  notedTerminationSignal = signal;
  actOnNotedTermination();
  _exit(128 + signal);
}

void registerJobControl(void (*stopping)(void* context), void (*continued)(void* context),
                        void* context) {
  stoppingHooks.add(stopping, context);
  continuedHooks.add(continued, context);
}

void unregisterJobControl(void (*stopping)(void* context), void (*continued)(void* context),
                          void* context) {
  stoppingHooks.remove(stopping, context);
  continuedHooks.remove(continued, context);
}

void actOnNotedTermination() {
  // A cleanup or hook that makes service calls comes back here; it must
  // finish its work rather than start the cleanups or hooks again.
  if (acting) return;
  if (notedJobControl != 0 && notedTerminationSignal == 0) {
    acting = true;
    notedJobControl = 0;
    const int stop = notedStop;
    notedStop = 0;
    if (stop != 0) {
      stoppingHooks.runNewestFirst();
      stopWith(stop);
      // Stops noted while stopping (the terminal's settings put back from
      // the background) are done with, and so is the SIGCONT that ended it.
      notedStop = 0;
      notedJobControl = 0;
    }
    notedContinue = 0;
    // The hooks take the terminal again, which may stop the program again
    // (still in the background) or end it: they run as any other code.
    acting = false;
    continuedHooks.runNewestFirst();
  }
  if (notedTerminationSignal == 0) return;
  acting = true;
  const int signal = notedTerminationSignal;
  cleanups.runNewestFirst();
  raiseWithDefaultAction(signal);
  // The default action of these signals ends the program; should it ever
  // not, end it the way a shell reports a death by signal.
  _exit(128 + signal);
}

void endOnUncaughtFailure() {
  // A failure inside a cleanup comes back here, and the cleanups of a
  // signal noted meanwhile must not start again.
  static bool ending = false;
  if (!ending) {
    ending = true;
    acting = true;
    cleanups.runNewestFirst();
  }
  const char* what = "an unexpected failure";
  try {
    if (const std::exception_ptr failure = std::current_exception()) {
      std::rethrow_exception(failure);
    }
  } catch (const std::bad_alloc&) {
    what = "no memory left";
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  const char prefix[] = "htm2txt stopped: ";
  ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
  ignored = write(STDERR_FILENO, what, std::strlen(what));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  _exit(70);
}

}  // namespace htm2txt
