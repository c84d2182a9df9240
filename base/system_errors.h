// The mapping of failed operating-system requests onto run-time error
// numbers, and the requests made through it.
#pragma once

#include "base/os_services.h"
#include "base/run_error.h"

namespace htm2txt {

// The run-time error number of a failed operating-system request, or 0 when
// it succeeded. A critical device error decides whatever the call returned;
// below version 3 every system code from 19 up counts as 19.
ErrorCode systemErrorNumber(SystemStatus status, SystemVersion version);

// Raises the error that a failed operating-system request maps to.
[[noreturn]] void raiseSystemFailure(OsServices& os, SystemStatus status);

// Raises the error that a failed operating-system request maps to; does
// nothing when it succeeded.
inline void checkSystemStatus(OsServices& os, SystemStatus status) {
  if (!status.ok()) raiseSystemFailure(os, status);
}

// Performs one operating-system request (a callable giving SystemStatus) and
// raises the error its failure maps to.
template <class Request>
void callSystem(OsServices& os, Request&& request) {
  checkSystemStatus(os, request());
}

}  // namespace htm2txt
