// The operating-system services on Linux: POSIX files and directories.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/os_services.h"
#include "platform/console_link.h"

namespace htm2txt {

// The services for the current directory. console (which must outlive
// them) serves the console byte input and is told before each request
// that may wait; without one, console input gives the end-of-file mark
// 1Ah. Console byte output goes to the standard output.
std::unique_ptr<OsServices> newLinuxOs(ConsoleLink* console = nullptr);

// Writes a start-up message to the standard output, with nothing added, as
// the services' writeStandardOutput does; allocates nothing, so that it
// serves also where the services themselves could not be made.
void writeStartupMessage(std::string_view text);

}  // namespace htm2txt
