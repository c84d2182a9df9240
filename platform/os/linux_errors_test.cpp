/*
 * Checks the errno mapping against a table with a row for each errno value and a column for each
 * request. Each result is turned into a short text by describe, so that expected and actual values
 * compare as strings and a mismatch can be read at once. Both failureOf and statusOf are run on
 * every cell.
 */
#include "platform/os/linux_errors.h"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

// The order here fixes the columns: kRequestNames and the expected texts of each row are read with
// the same index, so a change to one must be made in all three.
constexpr HostRequest kRequests[] = {HostRequest::kOpen, HostRequest::kCreate, HostRequest::kSearch,
                                     HostRequest::kRead, HostRequest::kWrite,  HostRequest::kFlush,
                                     HostRequest::kClose};
constexpr const char* kRequestNames[] = {"open",  "create", "search", "read",
                                         "write", "flush",  "close"};

// "code N" for a system code, "device N" for a device error, "full" for a
// full disk reported as a short count.
std::string describe(HostFailure failure) {
  // The full-disk mark belongs with a successful status. Paired with a failed one it gives a text
  // that no row expects, so the mix fails the test.
  if (failure.diskFull) return failure.status.ok() ? "full" : "full and failed";
  if (failure.status.deviceError != 0) {
    // Zero means no device error, so the field holds the code plus one: deviceFailure(10) is
    // stored as 11 and told as "device 10".
    return "device " + std::to_string(failure.status.deviceError - 1);
  }
  if (failure.status.failed) return "code " + std::to_string(failure.status.systemCode);
  return "ok";
}

TEST(LinuxErrors, EveryFailureHasItsCodeForEachRequest) {
  // A row needs all seven texts, as one left out would be a null pointer that the string
  // comparison cannot take.
  const struct {
    int error;
    const char* name;
    // For open, create, search, read, write, flush, close.
    const char* expected[7];
  } cases[] = {
      {ENOENT, "ENOENT", {"code 2", "code 3", "code 3", "code 2", "code 2", "code 2", "code 2"}},
      {ENOTDIR, "ENOTDIR", {"code 3", "code 3", "code 3", "code 3", "code 3", "code 3", "code 3"}},
      {ENAMETOOLONG,
       "ENAMETOOLONG",
       {"code 3", "code 3", "code 3", "code 3", "code 3", "code 3", "code 3"}},
      {ELOOP, "ELOOP", {"code 3", "code 3", "code 3", "code 3", "code 3", "code 3", "code 3"}},
      {EMFILE, "EMFILE", {"code 4", "code 4", "code 4", "code 4", "code 4", "code 4", "code 4"}},
      {ENFILE, "ENFILE", {"code 4", "code 4", "code 4", "code 4", "code 4", "code 4", "code 4"}},
      {EACCES, "EACCES", {"code 5", "code 5", "code 5", "code 5", "code 5", "code 5", "code 5"}},
      {EPERM, "EPERM", {"code 5", "code 5", "code 5", "code 5", "code 5", "code 5", "code 5"}},
      {EISDIR, "EISDIR", {"code 5", "code 5", "code 5", "code 5", "code 5", "code 5", "code 5"}},
      {EBADF, "EBADF", {"code 6", "code 6", "code 6", "code 6", "code 6", "code 6", "code 6"}},
      {ENOMEM, "ENOMEM", {"code 8", "code 8", "code 8", "code 8", "code 8", "code 8", "code 8"}},
      {EROFS,
       "EROFS",
       {"code 19", "code 19", "code 19", "code 19", "code 19", "code 19", "code 19"}},
      {ETXTBSY,
       "ETXTBSY",
       {"code 32", "code 32", "code 32", "code 32", "code 32", "code 32", "code 32"}},
      {EBUSY,
       "EBUSY",
       {"code 32", "code 32", "code 32", "code 32", "code 32", "code 32", "code 32"}},
      {ENOSPC,
       "ENOSPC",
       {"device 10", "code 5", "device 10", "device 10", "full", "device 10", "device 10"}},
      {EDQUOT,
       "EDQUOT",
       {"device 10", "code 5", "device 10", "device 10", "full", "device 10", "device 10"}},
      {EFBIG,
       "EFBIG",
       {"device 10", "code 5", "device 10", "device 10", "full", "device 10", "device 10"}},
      {EIO,
       "EIO",
       {"device 11", "device 10", "device 11", "device 11", "device 10", "device 10", "device 10"}},
      // Anything else is a general failure.
      {EOVERFLOW,
       "EOVERFLOW",
       {"code 31", "code 31", "code 31", "code 31", "code 31", "code 31", "code 31"}},
      {EINVAL,
       "EINVAL",
       {"code 31", "code 31", "code 31", "code 31", "code 31", "code 31", "code 31"}},
      {EPIPE,
       "EPIPE",
       {"code 31", "code 31", "code 31", "code 31", "code 31", "code 31", "code 31"}},
      {EAGAIN,
       "EAGAIN",
       {"code 31", "code 31", "code 31", "code 31", "code 31", "code 31", "code 31"}},
  };
  for (const auto& c : cases) {
    // The index picks the request, its name and its expected text together.
    for (size_t r = 0; r < std::size(kRequests); ++r) {
      EXPECT_EQ(describe(failureOf(c.error, kRequests[r])), c.expected[r])
          << c.name << " at " << kRequestNames[r];
      // The braces build a HostFailure from the status alone, with diskFull left false. A write
      // that meets ENOSPC is therefore "full" above but "ok" here; other cells keep their text.
      // Making a std::string of "full" compares the characters, not the pointers.
      EXPECT_EQ(describe({statusOf(c.error, kRequests[r])}),
                c.expected[r] == std::string("full") ? "ok" : c.expected[r])
          << c.name << " at " << kRequestNames[r] << ", the status alone";
    }
  }
}

}  // namespace
}  // namespace htm2txt
