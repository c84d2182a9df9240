// Hangup, interrupt and termination requests on Linux.
//
// The handler only notes the signal. Every Linux service call checks the
// note when it starts and after any wait it makes, and acts on it at once:
// the registered cleanups run (pending output reaches its files, the
// terminal gets its settings back), then the signal is raised again with
// its default action, so the program ends the platform's default way.
#pragma once

namespace htm2txt {

// Installs the handlers for SIGHUP, SIGINT, SIGTERM (and SIGQUIT), once,
// and ignores SIGXFSZ and SIGPIPE, so that writes past the file-size limit
// or into a closed pipe fail instead of ending the program.
void installTerminationHandlers();

// Registers a cleanup to run before the program ends on a signal; cleanups
// run newest first. unregister removes it again.
void registerTerminationCleanup(void (*cleanup)(void* context), void* context);
void unregisterTerminationCleanup(void (*cleanup)(void* context), void* context);

// The signal noted by the handler, 0 when none.
extern volatile int notedTerminationSignal;

// Whether a signal was noted and not yet acted on.
inline bool terminationPending() { return notedTerminationSignal != 0; }

// Runs the cleanups and ends the program with the noted signal's default
// action (returns at once while a cleanup is running).
void actOnNotedTermination();

// If a signal was noted: runs the cleanups and ends the program with the
// signal's default action. Returns only when nothing was noted. Cheap
// enough for every service call.
inline void actOnTermination() {
  if (notedTerminationSignal != 0) actOnNotedTermination();
}

}  // namespace htm2txt
