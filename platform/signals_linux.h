// Signals that end the program on Linux.
//
// Requests to end (hangup, interrupt, termination, and every other signal
// whose default action ends a process: CPU and timer limits, the user
// signals, I/O and power signals, the real-time signals): the handler only
// notes the signal. Every Linux service call checks the note when it
// starts and after any wait it makes, and acts on it at once: the
// registered cleanups run (pending output reaches its files, the terminal
// gets its settings back), then the signal is raised again with its
// default action, so the program ends the platform's default way, with the
// status that signal gives.
//
// Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) cannot
// wait for a service call: their handler runs the registered fault
// restorers at once, which may only make async-signal-safe calls (the
// terminal's settings back), then the signal goes on to the action it had
// before, by default the end of the program with a core where the limits
// allow one. The handler runs on a stack of its own, so that it runs also
// when the fault is that the program's stack ran out.
//
// Job control: a stop (SIGTSTP; SIGTTIN and SIGTTOU when the program uses
// its terminal from the background) is noted the same way and acted on at
// the next service call: the registered job-control hooks put the terminal
// back as it was, the program stops with the signal's default action, and
// once it is continued the hooks take the terminal again. A SIGCONT after
// a stop that no handler sees (SIGSTOP) is noted too, and the hooks take
// the terminal again at the next service call.
#pragma once

namespace htm2txt {

// Installs the handlers, once, and ignores SIGXFSZ and SIGPIPE, so that
// writes past the file-size limit or into a closed pipe fail instead of
// ending the program. A signal that was ignored at start stays ignored.
// The signals the program catches (and SIGWINCH, which the terminal
// catches) are unblocked, whatever mask the program inherited; one that
// was pending is then noted as if it had just come.
void installTerminationHandlers();

// The signals whose default action ends the program and that are noted
// until a service call acts on them.
const int* notedSignalsBegin();
const int* notedSignalsEnd();

// Registers a cleanup to run before the program ends on a signal; cleanups
// run newest first. unregister removes it again.
void registerTerminationCleanup(void (*cleanup)(void* context), void* context);
void unregisterTerminationCleanup(void (*cleanup)(void* context), void* context);

// Registers a restorer to run, newest first, when a fault signal arrives;
// it runs inside the signal handler, so it may only make async-signal-safe
// calls. unregister removes it again.
void registerFaultRestorer(void (*restore)(void* context), void* context);
void unregisterFaultRestorer(void (*restore)(void* context), void* context);

// Registers the hooks of job control: stopping runs before the program
// stops, continued after it was continued (also after a SIGSTOP), newest
// first each. unregister removes them again.
void registerJobControl(void (*stopping)(void* context), void (*continued)(void* context),
                        void* context);
void unregisterJobControl(void (*stopping)(void* context), void (*continued)(void* context),
                          void* context);

// The signals of job control that a wait must wake on: SIGTSTP, SIGTTIN,
// SIGTTOU and SIGCONT.
const int* jobControlSignalsBegin();
const int* jobControlSignalsEnd();

// The signal noted by the handler, 0 when none.
extern volatile int notedTerminationSignal;
// A stop or a continue noted and not yet acted on; 0 when none.
extern volatile int notedJobControl;

// Whether a signal was noted and not yet acted on.
inline bool terminationPending() { return notedTerminationSignal != 0; }
inline bool jobControlPending() { return notedJobControl != 0; }

// Acts on what was noted: a signal that ends the program runs the cleanups
// and ends it with the signal's default action (returns at once while a
// cleanup is running); a stop runs the stopping hooks, stops, and returns
// once continued, after the continued hooks; a continue alone runs those.
void actOnNotedTermination();

// Ends the program as the signal does where it is not ignored: the
// cleanups, then its default action. For an end that the platform decides
// itself (the terminal gone while hangups are ignored).
[[noreturn]] void endAsOnSignal(int signal);

// If a signal was noted: acts on it as above. Returns at once when nothing
// was noted. Cheap enough for every service call.
inline void actOnTermination() {
  if (notedTerminationSignal != 0 || notedJobControl != 0) actOnNotedTermination();
}

// The end of a program that a failure left with nothing to catch it (the
// terminate handler that main sets): the cleanups run as for a signal
// (collected bytes reach their files, the terminal gets its settings
// back), one line naming the failure goes to the standard error, and the
// program ends with status 70, without the core that an abort would leave
// in the current directory.
[[noreturn]] void endOnUncaughtFailure();

}  // namespace htm2txt
