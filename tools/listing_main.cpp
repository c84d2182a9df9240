// htm2txt-listing: the listing that htm2txt shows for the current
// directory, with the host name of every entry, for scripts that type
// names at its prompt (scripts/convert-all). It uses the program's own
// directory search and name look-up, so that a name it gives opens, when
// typed, what the program opens.
//
// Usage:
//   htm2txt-listing          the entries of the listing, in its order
//   htm2txt-listing --opens  for each answer read on the standard input,
//                            the entry that the answer opens
//
// Records and their fields end with a zero byte. A listing entry is five
// fields: "d" for a directory or "f" for a file, the short name as the
// listing shows it (code page 437 bytes), the same as the terminal shows it
// (UTF-8, the glyphs of the bytes from 80h up), the entry's host name, and
// the host name in code page 437. An answer is what the prompt gives the
// program (code page 437 bytes, without ".htm"); its record is the host
// path that the answer's page opens for reading, empty when it opens none.
//
// Exit status: 0; 1 when the directory cannot be searched (the listing
// would show an error report then) or changed while it was read; 2 for a
// wrong command line.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/os_services.h"
#include "base/pc_codes.h"
#include "platform/os/host_names.h"
#include "platform/os/os_linux.h"

namespace {

using htm2txt::DirectoryEntry;
using htm2txt::OsServices;
using htm2txt::SystemStatus;

// Every entry that the directory search finds for pattern, in its order,
// as the listing asks for them: files and directories.
bool search(OsServices& os, std::string_view pattern, std::vector<DirectoryEntry>& found) {
  DirectoryEntry entry;
  SystemStatus status = os.findFirst(pattern, htm2txt::kAttributeDirectory, entry);
  while (status.ok()) {
    found.push_back(std::move(entry));
    status = os.findNext(entry);
  }
  return status.deviceError == 0 && (status.systemCode == 18 || status.systemCode == 2);
}

void putField(std::string_view field) {
  std::cout.write(field.data(), static_cast<std::streamsize>(field.size()));
  std::cout.put('\0');
}

// The search delivers the entries of the directory in the byte order of
// their host names, leaving out the hidden ones (a host name beginning
// with a dot) but "." and "..": "*.*" finds them all, so that its n-th
// entry is the n-th host name in that order. Short names are unique in a
// directory, which ties each listed entry to its host name.
int list(OsServices& os) {
  std::vector<DirectoryEntry> all;
  std::vector<DirectoryEntry> listed;
  if (!search(os, "*.*", all) || !search(os, "*.htm", listed)) {
    std::cerr << "htm2txt-listing: the directory cannot be searched\n";
    return 1;
  }
  std::vector<std::string> hostNames = {".", ".."};
  std::error_code failure;
  for (std::filesystem::directory_iterator it(".", failure), end; !failure && it != end;
       it.increment(failure)) {
    std::string name = it->path().filename().string();
    if (name[0] != '.') hostNames.push_back(std::move(name));
  }
  std::sort(hostNames.begin(), hostNames.end());
  if (failure || hostNames.size() != all.size()) {
    std::cerr << "htm2txt-listing: the directory changed while it was read\n";
    return 1;
  }
  std::unordered_map<std::string, size_t> place;
  for (size_t i = 0; i < all.size(); ++i) place.emplace(all[i].name, i);
  for (const DirectoryEntry& entry : listed) {
    const auto found = place.find(entry.name);
    if (found == place.end()) {
      std::cerr << "htm2txt-listing: the directory changed while it was read\n";
      return 1;
    }
    const std::string& hostName = hostNames[found->second];
    putField((entry.attribute & htm2txt::kAttributeDirectory) != 0 ? "d" : "f");
    putField(entry.name);
    putField(htm2txt::cp437ToHostName(entry.name));
    putField(hostName);
    putField(htm2txt::hostNameToCp437(hostName));
  }
  return 0;
}

// What the program does with an answer: the file table hands the page's
// name over with the letters a to z upper-cased, the answer's own spelling
// beside it, and reading may find the entry by its short name.
int opens() {
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  size_t at = 0;
  while (at < input.size()) {
    const size_t end = std::min(input.find('\0', at), input.size());
    const std::string spelling = input.substr(at, end - at) + ".htm";
    at = end + 1;
    std::string name = spelling;
    for (char& c : name) c = static_cast<char>(htm2txt::upperAscii(static_cast<uint8_t>(c)));
    const htm2txt::HostPath found = htm2txt::findHostPath(name, spelling, true);
    putField(found.status.ok() ? found.path : "");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<OsServices> os = htm2txt::newLinuxOs();
  int status = 2;
  if (argc == 1) {
    status = list(*os);
  } else if (argc == 2 && std::string_view(argv[1]) == "--opens") {
    status = opens();
  } else {
    std::cerr << "usage: htm2txt-listing [--opens]\n";
  }
  std::cout.flush();
  return status;
}
