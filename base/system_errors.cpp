#include "base/system_errors.h"

#include <iterator>

namespace htm2txt {

namespace {

// Run-time numbers of the system codes 0 to 33; 34 and above give 75.
constexpr ErrorCode kSystemCodeNumbers[] = {
    51, 75, 53, 76, 67, 75, 51, 242, 7,  242, 242, 51, 51, 51, 68, 68, 75,
    74, 53, 70, 68, 71, 51, 72, 51,  72, 72,  72,  27, 72, 72, 57, 70, 70,
};

// Run-time numbers of the device error codes 0 to 12; 13 to 15 give 51.
constexpr ErrorCode kDeviceCodeNumbers[] = {70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57};

}  // namespace

ErrorCode systemErrorNumber(SystemStatus status, SystemVersion version) {
  if (status.deviceError != 0) {
    const unsigned code = status.deviceError - 1u;
    return code < std::size(kDeviceCodeNumbers) ? kDeviceCodeNumbers[code] : err::kSystemFailure;
  }
  if (!status.failed) return 0;
  unsigned code = status.systemCode;
  if (version.major < 3 && code > 19) code = 19;
  return code < std::size(kSystemCodeNumbers) ? kSystemCodeNumbers[code] : err::kPathFileAccess;
}

void raiseSystemFailure(OsServices& os, SystemStatus status) {
  raiseError(systemErrorNumber(status, os.version()));
}

}  // namespace htm2txt
