// The operating-system services on Linux: POSIX files and directories.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/os_services.h"
#include "platform/console_link.h"
#include "platform/os/host_names.h"

namespace htm2txt {

// What the services remember of the folders they serve: the short names
// that their searches delivered, and, where indexed is set, the index of
// the current directory (see DirectoryIndex), for a program that looks up
// many names in one folder. A program that makes the services anew for
// every page of a folder, after listing it once, hands each the same
// memory, which it may also consult itself.
struct FolderMemory {
  ListedNames listed;
  bool indexed = false;
  DirectoryIndex index;
};

// The services for the current directory. console (which must outlive
// them) serves the console byte input and is told before each request
// that may wait; without one, console input gives the end-of-file mark
// 1Ah. Console byte output goes to the standard output. memory, where
// given, must outlive them too; without it they keep their own.
std::unique_ptr<OsServices> newLinuxOs(ConsoleLink* console = nullptr,
                                       FolderMemory* memory = nullptr);

// Writes a start-up message to the standard output, with nothing added, as
// the services' writeStandardOutput does; allocates nothing, so that it
// serves also where the services themselves could not be made.
void writeStartupMessage(std::string_view text);

}  // namespace htm2txt
