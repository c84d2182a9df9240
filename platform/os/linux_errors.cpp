/*
 * Sorts an errno value into a status with a single switch. The request changes the answer just for
 * a missing name, a disk without room and an I/O error.
 */
#include "platform/os/linux_errors.h"

#include <errno.h>

namespace htm2txt {

HostFailure failureOf(int error, HostRequest request) {
  // Read by the EIO case alone, where a flush counts as writing and gives 10.
  const bool writing = request == HostRequest::kCreate || request == HostRequest::kWrite ||
                       request == HostRequest::kFlush || request == HostRequest::kClose;
  switch (error) {
    case ENOENT:
      return {SystemStatus::failure(
          request == HostRequest::kCreate || request == HostRequest::kSearch ? 3 : 2)};
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {SystemStatus::failure(3)};
    case EMFILE:
    case ENFILE:
      return {SystemStatus::failure(4)};
    case EACCES:
    case EPERM:
    case EISDIR:
      return {SystemStatus::failure(5)};
    case EBADF:
      return {SystemStatus::failure(6)};
    case ENOMEM:
      return {SystemStatus::failure(8)};
    case EROFS:
      return {SystemStatus::failure(19)};
    case ETXTBSY:
    case EBUSY:
      return {SystemStatus::failure(32)};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // The status here is success, so a caller of statusOf, which drops diskFull, sees no
      // failure.
      if (request == HostRequest::kWrite) return {SystemStatus::success(), true};
      if (request == HostRequest::kCreate) return {SystemStatus::failure(5)};
      return {SystemStatus::deviceFailure(10)};
    case EIO:
      return {SystemStatus::deviceFailure(writing ? 10 : 11)};
    // An EINTR that was not retried also ends here.
    default:
      return {SystemStatus::failure(31)};
  }
}

}  // namespace htm2txt
