// Linux failures in the old system's codes: the one place where an errno
// value becomes a system code or a device error; and the repetition of
// calls that a signal interrupted.
#pragma once

#include <errno.h>

#include "base/os_services.h"
#include "platform/signals_linux.h"

namespace htm2txt {

// Which request met a Linux failure; some failures mean different things
// to different requests.
enum class HostRequest { kOpen, kCreate, kSearch, kRead, kWrite, kFlush, kClose };

struct HostFailure {
  SystemStatus status;
  // The disk is full: a write request reports what fit as a short count,
  // with success.
  bool diskFull = false;
};

// What an errno value means to a request:
//   ENOENT                      2 file not found; 3 path not found when
//                               creating or searching (a missing directory)
//   ENOTDIR, ENAMETOOLONG,
//   ELOOP                       3 path not found
//   EMFILE, ENFILE              4 too many open files
//   EACCES, EPERM, EISDIR       5 access denied
//   EBADF                       6 invalid handle
//   ENOMEM                      8 insufficient memory
//   EROFS                       19 write-protected disk
//   ETXTBSY, EBUSY              32 sharing violation
//   ENOSPC, EDQUOT, EFBIG       a write request: the disk is full, a short
//                               count of what fit; creating: 5, no room for
//                               the new entry; writing out collected bytes:
//                               device error 10, write fault
//   EIO                         device error 11, read fault, when opening,
//                               searching or reading; 10, write fault, when
//                               creating, writing or closing
//   anything else               31 general failure
HostFailure failureOf(int error, HostRequest request);

// The status alone of failureOf.
inline SystemStatus statusOf(int error, HostRequest request) {
  return failureOf(error, request).status;
}

// Repeats a system call that a signal interrupted. The call is one that
// does not wait, so the signal is acted on at the next service call.
template <class Call>
auto retryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Repeats a call that waits (for a device, a pipe, a terminal); a signal
// that interrupted the wait is acted on before waiting again.
template <class Call>
auto waitRetrying(Call call) {
  decltype(call()) result;
  for (;;) {
    result = call();
    if (result >= 0 || errno != EINTR) return result;
    actOnTermination();
  }
}

}  // namespace htm2txt
