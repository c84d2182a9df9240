#include "platform/signals_linux.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>

namespace htm2txt {

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

struct Cleanup {
  void (*run)(void* context) = nullptr;
  void* context = nullptr;
};

// Registration happens at start-up, so a few places are plenty.
constexpr int kMaxCleanups = 16;
Cleanup cleanups[kMaxCleanups];
int cleanupCount = 0;

bool installed = false;
bool acting = false;

void noteSignal(int signal) {
  if (notedTerminationSignal == 0) notedTerminationSignal = signal;
}

}  // namespace

// sig_atomic_t is int here; the header names it without the signal header.
static_assert(std::is_same_v<sig_atomic_t, int>);
volatile int notedTerminationSignal = 0;

void installTerminationHandlers() {
  if (installed) return;
  installed = true;
  for (const int signal : kSignals) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    // A signal the program was started with ignored (a hangup under nohup,
    // an interrupt for a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read returns with EINTR, so the caller gets
    // to act on the signal.
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
  }
  // A write past the file-size limit fails with EFBIG, which the file
  // services report as a full disk, and a write to a closed pipe fails with
  // EPIPE; left at their default, these signals would end the program at
  // once, with its terminal still raw.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

void registerTerminationCleanup(void (*cleanup)(void* context), void* context) {
  if (cleanupCount == kMaxCleanups) std::abort();
  cleanups[cleanupCount++] = Cleanup{cleanup, context};
}

void unregisterTerminationCleanup(void (*cleanup)(void* context), void* context) {
  for (int i = cleanupCount - 1; i >= 0; --i) {
    if (cleanups[i].run == cleanup && cleanups[i].context == context) {
      for (int j = i; j + 1 < cleanupCount; ++j) cleanups[j] = cleanups[j + 1];
      --cleanupCount;
      return;
    }
  }
}

void actOnNotedTermination() {
  // A cleanup that makes service calls comes back here; it must finish its
  // work rather than start the cleanups again.
  if (notedTerminationSignal == 0 || acting) return;
  acting = true;
  const int signal = notedTerminationSignal;
  for (int i = cleanupCount - 1; i >= 0; --i) cleanups[i].run(cleanups[i].context);

  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  // The default action of these signals ends the program; should it ever
  // not, end it the way a shell reports a death by signal.
  _exit(128 + signal);
}

}  // namespace htm2txt
