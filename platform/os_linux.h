// The operating-system services on Linux: POSIX files and directories.
#pragma once

#include <cstdint>
#include <memory>

#include "base/os_services.h"
#include "platform/console_link.h"

namespace htm2txt {

// The services for the current directory. console (which must outlive
// them) serves the console byte input and is told before each request
// that may wait; without one, console input gives the end-of-file mark
// 1Ah. Console byte output goes to the standard output.
std::unique_ptr<OsServices> newLinuxOs(ConsoleLink* console = nullptr);

}  // namespace htm2txt
