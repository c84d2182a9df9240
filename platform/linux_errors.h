// Linux failures in the old system's codes: the one place where an errno
// value becomes a system code or a device error.
#pragma once

#include "base/os_services.h"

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

}  // namespace htm2txt
