#include "console/directory_listing.h"

#include <string>
#include <string_view>

#include "base/os_services.h"
#include "base/pc_codes.h"
#include "base/system_errors.h"
#include "base/text.h"
#include "console/screen.h"

namespace htm2txt {

namespace {

constexpr size_t kPatternLimit = 256;
constexpr size_t kNamePartWidth = 8;
constexpr size_t kExtensionPartWidth = 4;
constexpr size_t kEntryWidth = 18;

// The pattern as the search receives it: its first 256 bytes, "*.*" added
// after a bare drive or a path ending in a backslash. The system takes a
// name up to its first zero byte, so nothing after one is handed over.
std::string completedPattern(const Text& pattern) {
  std::string completed(pattern.view().substr(0, kPatternLimit));
  if (!completed.empty() && (completed.back() == ':' || completed.back() == '\\')) {
    completed += "*.*";
  }
  return completed.substr(0, completed.find('\0'));
}

// 0 for the default drive, 1 for A, 2 for B and so on.
uint8_t driveOf(std::string_view pattern) {
  if (pattern.size() < 2 || pattern[1] != ':') return 0;
  return static_cast<uint8_t>(upperAscii(static_cast<uint8_t>(pattern[0])) - 64);
}

// The 18 characters of one entry: the name part up to the first dot (at
// most 8), the extension part (a dot and up to 3 more up to a further dot,
// or, when the name part was cut, up to 4 up to a dot), each padded with
// blanks, then "<DIR> " or six blanks. A longer name is cut by these rules.
std::string entryText(const DirectoryEntry& entry) {
  const std::string_view name = entry.name;
  std::string text;
  size_t i = 0;
  while (i < name.size() && name[i] != '.' && text.size() < kNamePartWidth) text += name[i++];
  text.resize(kNamePartWidth, ' ');
  if (i < name.size() && name[i] == '.') text += name[i++];
  while (i < name.size() && name[i] != '.' && text.size() < kNamePartWidth + kExtensionPartWidth) {
    text += name[i++];
  }
  text.resize(kNamePartWidth + kExtensionPartWidth, ' ');
  text += (entry.attribute & kAttributeDirectory) != 0 ? "<DIR> " : "      ";
  return text;
}

void printEntry(ScreenState& screen, const DirectoryEntry& entry) {
  if (!entryFitsAt(screen.column, screen.width)) printLineEnd(screen);
  const std::string text = entryText(entry);
  for (char c : text) putText(screen, std::string_view(&c, 1));
}

}  // namespace

bool entryFitsAt(uint8_t column, uint8_t width) { return column + (kEntryWidth - 1) < width; }

void listDirectory(ScreenState& screen, OsServices& os, const Text& pattern) {
  const std::string completed = completedPattern(pattern);
  printLineEnd(screen);

  DirectoryEntry entry;
  callSystem(os, [&] { return os.findFirst(completed, kAttributeDirectory, entry); });
  for (;;) {
    printEntry(screen, entry);
    const SystemStatus next = os.findNext(entry);
    if (next.ok()) continue;
    const ErrorCode code = systemErrorNumber(next, os.version());
    if (code == err::kFileNotFound) break;
    raiseError(code);
  }
  printLineEnd(screen);

  const FreeSpace space = os.freeSpace(driveOf(completed));
  // 64 bits: the count is shown as it is, also from 2 GB up.
  const uint64_t freeBytes =
      uint64_t{space.sectorsPerCluster} * space.bytesPerSector * space.freeClusters;
  putText(screen, numberText(freeBytes));
  putText(screen, " ");
  putText(screen, "Bytes free");
  printLineEnd(screen);
}

}  // namespace htm2txt
