// The operating-system services on Linux: POSIX files and directories.
#pragma once

#include <memory>

#include "base/os_services.h"

namespace htm2txt {

class LinuxTerminal;

// The services for the current directory. terminal serves the console byte
// input; it may be null, and then console input gives the end-of-file mark
// 1Ah. Console byte output goes to the standard output.
std::unique_ptr<OsServices> newLinuxOs(LinuxTerminal* terminal);

}  // namespace htm2txt
