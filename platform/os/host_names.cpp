#include "platform/os/host_names.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/code_page_437.h"
#include "base/dos_names.h"
#include "base/pc_codes.h"
#include "platform/os/linux_errors.h"

namespace htm2txt {

std::string hostNameToCp437(std::string_view hostName) {
  // The common name is ASCII, which stands for itself.
  if (std::all_of(hostName.begin(), hostName.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return std::string(hostName);
  }
  std::string name;
  name.reserve(hostName.size());
  size_t at = 0;
  while (at < hostName.size()) {
    const std::optional<char32_t> codePoint = decodeUtf8(hostName, at);
    if (!codePoint) return std::string(hostName);
    if (*codePoint < 0x80) {
      name += static_cast<char>(*codePoint);
      continue;
    }
    const std::optional<uint8_t> byte = highHalfByteOf(*codePoint);
    if (!byte) return std::string(hostName);
    name += static_cast<char>(*byte);
  }
  return name;
}

std::string cp437ToHostName(std::string_view name) {
  std::string hostName;
  hostName.reserve(name.size());
  for (const char c : name) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      hostName += c;
    } else {
      appendUtf8(hostName, cp437ToUnicode(byte));
    }
  }
  return hostName;
}

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(static_cast<uint8_t>(a[i])) != upperAscii(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string upperCased(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(upperAscii(static_cast<uint8_t>(c)));
  return upper;
}

std::string lowerCased(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(lowerAscii(static_cast<uint8_t>(c)));
  return lower;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The host path of an entry of a directory; "" is the current directory.
std::string joinPath(const std::string& directory, std::string_view entry) {
  if (directory.empty()) return std::string(entry);
  if (directory.back() == '/') return directory + std::string(entry);
  return directory + "/" + std::string(entry);
}

const char* directoryPath(const std::string& directory) {
  return directory.empty() ? "." : directory.c_str();
}

// An open host directory, closed when it goes, also when the memory for
// the names read from it runs out.
struct DirectoryCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using OpenDirectory = std::unique_ptr<DIR, DirectoryCloser>;

// An entry of a host directory as the old system sees it.
struct HostEntry {
  std::string hostName;   // as the directory holds it
  std::string name;       // in code page 437
  std::string shortName;  // its 8.3 name in the directory
  unsigned char type = DT_UNKNOWN;
};

// The name part of an 8.3 name with its extension upper-cased: the same
// for names that a name part typed as it is listed cannot tell apart,
// since the extension after it is not typed.
std::string namePartKey(std::string_view name) {
  const size_t dot = name.find('.');
  std::string key(name);
  if (dot == std::string_view::npos) return key;
  for (size_t at = dot + 1; at < key.size(); ++at) {
    key[at] = static_cast<char>(upperAscii(static_cast<uint8_t>(key[at])));
  }
  return key;
}

// Whether a lookup of an entry's name part as typed, with an extension
// after it, takes entry before other: the program puts the extensions of
// its files after a typed name in lower case, and among names that differ
// only in the case of their extensions a lookup takes the one spelled so,
// then as names the same to the byte (the code page's own form first, then
// the first in byte order).
bool takenFirst(const HostEntry& entry, const HostEntry& other) {
  const auto lowerExtension = [](const HostEntry& e) {
    const std::string_view extension =
        std::string_view(e.name).substr(std::min(e.name.find('.'), e.name.size()));
    return std::none_of(extension.begin(), extension.end(),
                        [](char c) { return c >= 'A' && c <= 'Z'; });
  };
  const auto ownForm = [](const HostEntry& e) { return cp437ToHostName(e.name) == e.hostName; };
  if (lowerExtension(entry) != lowerExtension(other)) return lowerExtension(entry);
  if (ownForm(entry) != ownForm(other)) return ownForm(entry);
  return entry.hostName < other.hostName;
}

// Among the entries that keep their short names, those that only the
// letter case of the extension tells apart from another (index.htm and
// index.HTM): a name part typed as it is listed opens one of them, the one
// a lookup takes first, which keeps its name; the others are given back,
// in byte order. clashing holds the upper-cased names that more than one
// entry keeps.
std::vector<HostEntry*> extensionTwins(std::vector<HostEntry>& entries,
                                       const std::unordered_set<std::string>& clashing) {
  std::unordered_map<std::string, HostEntry*> keeper;
  std::vector<HostEntry*> twins;
  for (HostEntry& entry : entries) {
    if (entry.shortName != entry.name || entry.name == "." || entry.name == "..") continue;
    if (clashing.count(upperCased(entry.name)) == 0) continue;
    const auto [place, first] = keeper.try_emplace(namePartKey(entry.name), &entry);
    if (first) continue;
    HostEntry* given = &entry;
    if (takenFirst(entry, *place->second)) std::swap(given, place->second);
    twins.push_back(given);
  }
  std::sort(twins.begin(), twins.end(),
            [](const HostEntry* a, const HostEntry* b) { return a->hostName < b->hostName; });
  return twins;
}

// Gives every entry (in the byte order of host names) its short name,
// unique in the directory without regard to case, so that each can be
// typed as the search delivers it and finds that entry, also where only
// its name part is typed and its extension is not the one put after it: a
// name that is a short name keeps it; of names the same to the byte (host
// names that are not UTF-8, or hold characters the code page lacks, can
// be), the one whose host name is the code page's own form of it, which a
// lookup tries first, else the first; of names that differ only in the
// letter case of their extensions, the one that a lookup of the name part
// takes (see takenFirst). Then every other takes its short form, the first
// in byte order as it is, the others with the lowest numeric tail from 2
// on that no entry has; the names given back for their extensions last,
// so that no other entry's tail depends on them.
void giveShortNames(std::vector<HostEntry>& entries) {
  ShortNameTable table(entries.size());
  // The entries that are short names, those whose host names are the code
  // page's own forms first.
  std::vector<HostEntry*> shortNamed[2];
  for (HostEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") {
      entry.shortName = entry.name;
    } else if (isShortName(entry.name)) {
      shortNamed[cp437ToHostName(entry.name) == entry.hostName ? 0 : 1].push_back(&entry);
    }
  }
  // Host names that are the code page's own forms of their names differ
  // in code page 437 too: only where there are others can names be the
  // same to the byte.
  std::unordered_set<std::string> kept;
  // The names that more than one entry keeps (letter case aside).
  std::unordered_set<std::string> clashing;
  for (const std::vector<HostEntry*>& named : shortNamed) {
    for (HostEntry* entry : named) {
      if (!shortNamed[1].empty() && !kept.insert(entry->name).second) continue;
      entry->shortName = entry->name;
      if (!table.keep(entry->name)) clashing.insert(upperCased(entry->name));
    }
  }
  // The twins keep their names until every other entry has its own.
  const std::vector<HostEntry*> twins =
      clashing.empty() ? std::vector<HostEntry*>() : extensionTwins(entries, clashing);
  for (HostEntry& entry : entries) {
    if (entry.shortName.empty()) entry.shortName = table.give(entry.name);
  }
  for (HostEntry* twin : twins) twin->shortName = table.give(twin->name);
}

// Whether a host entry is hidden from the old system: a host name that
// begins with a dot, but "." and "..".
bool isHidden(std::string_view hostName) {
  return hostName[0] == '.' && hostName != "." && hostName != "..";
}

// The entries of a host directory in the byte order of host names, the
// same order on every run whatever order the directory keeps, with their
// names in code page 437 and no short names yet; the hidden ones only
// where withHidden is set.
SystemStatus readEntries(const std::string& directory, bool withHidden,
                         std::vector<HostEntry>& entries) {
  // The host names are gathered, each ended by a zero byte (which no host
  // name holds), and sorted first, so that the entries are made once, in
  // their places, in room of the right size. A host name is sorted by its
  // first 16 bytes as two numbers first, then by the rest.
  std::string hostNames;
  std::vector<unsigned char> types;
  {
    const OpenDirectory dir(opendir(directoryPath(directory)));
    if (!dir) return statusOf(errno, HostRequest::kSearch);
    while (const dirent* hostEntry = readdir(dir.get())) {
      const std::string_view hostName = hostEntry->d_name;
      if (!withHidden && isHidden(hostName)) continue;
      hostNames.append(hostName);
      hostNames.push_back('\0');
      types.push_back(hostEntry->d_type);
    }
  }
  struct Place {
    uint64_t start[2];
    size_t offset;
    uint16_t size;  // a host name has at most 255 bytes
    unsigned char type;
  };
  std::vector<Place> places;
  places.reserve(types.size());
  for (size_t offset = 0; const unsigned char type : types) {
    const std::string_view hostName(hostNames.c_str() + offset);
    Place place{{0, 0}, offset, static_cast<uint16_t>(hostName.size()), type};
    for (size_t at = 0; at < 16; ++at) {
      const uint8_t byte = at < hostName.size() ? static_cast<uint8_t>(hostName[at]) : 0;
      place.start[at / 8] = place.start[at / 8] << 8 | byte;
    }
    places.push_back(place);
    offset += hostName.size() + 1;
  }
  const auto hostNameAt = [&](const Place& place) {
    return std::string_view(hostNames).substr(place.offset, place.size);
  };
  std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
    if (a.start[0] != b.start[0]) return a.start[0] < b.start[0];
    if (a.start[1] != b.start[1]) return a.start[1] < b.start[1];
    return hostNameAt(a) < hostNameAt(b);
  });
  entries.reserve(entries.size() + places.size());
  for (const Place& place : places) {
    const std::string_view hostName = hostNameAt(place);
    entries.push_back({std::string(hostName), hostNameToCp437(hostName), {}, place.type});
  }
  return SystemStatus::success();
}

// Drops the hidden entries of a directory read in the byte order of host
// names and gives each other its short name.
void nameEntries(std::vector<HostEntry>& entries) {
  std::erase_if(entries, [](const HostEntry& entry) { return isHidden(entry.hostName); });
  giveShortNames(entries);
}

// The entries of a host directory but the hidden ones, in the byte order
// of host names, with their short names.
SystemStatus readHostDirectory(const std::string& directory, std::vector<HostEntry>& entries) {
  const SystemStatus status = readEntries(directory, false, entries);
  if (status.ok()) nameEntries(entries);
  return status;
}

// The entries of an index's list (null: none) that are in the current
// directory still; those gone are left out of the index from now on. A
// failure to look, or status failed already, leaves none.
std::vector<DirectoryIndex::Named> presentEntries(DirectoryIndex& index,
                                                  const std::vector<DirectoryIndex::Named>* listed,
                                                  SystemStatus& status) {
  std::vector<DirectoryIndex::Named> present;
  if (!status.ok() || listed == nullptr) return present;
  std::vector<std::string> gone;
  struct stat st;
  for (const DirectoryIndex::Named& entry : *listed) {
    if (lstat(entry.hostName.c_str(), &st) == 0) {
      present.push_back(entry);
    } else if (errno == ENOENT) {
      gone.push_back(entry.hostName);
    } else {
      status = statusOf(errno, HostRequest::kSearch);
      return {};
    }
  }
  for (const std::string& hostName : gone) index.removed(hostName);
  return present;
}

// How well a host entry matches a component, best last.
enum class Match { kNone, kIgnoringCase, kExact, kSpelledNamePart, kSpelled };

// What an entry is looked up for: the directory of a path and a file to
// read are found by their short names too; a file to read also by its name
// part as spelled.
enum class Purpose { kDirectory, kReading, kWriting };

struct Lookup {
  SystemStatus status;   // a failure to read the directory
  std::string hostName;  // empty when nothing matches
};

// The most letters of an extension whose spellings in every letter case
// (8 for "htm") a lookup tries one by one before it reads the directory.
constexpr size_t kTriedExtensionLetters = 3;

// The entry of a directory that a code page 437 component names, spelled
// as typed, by the one rule of the header, the spelling first. A file to
// read comes after the program's own extension, which the user did not
// type: where no entry is spelled as typed, one whose name part (up to the
// last dot) is, its extension the same but for letter case, comes next, so
// that INDEX.htm, Index.HTM and index.htm each open when their name part
// is typed (INDEX, Index and index, with ".htm" after each).
Lookup findEntry(const std::string& directory, std::string_view component, std::string_view spelled,
                 Purpose purpose, const ListedNames* listed, DirectoryIndex* index) {
  if (component == "." || component == "..") {
    return {SystemStatus::success(), std::string(component)};
  }
  struct stat st;
  // A short name as a search delivered it stands for the entry it was
  // delivered for, or for none once that entry is gone: the short names
  // made of the directory as it is now may give it to another entry. No
  // entry had it for its own name then, so a name typed in full never
  // comes here but for an entry that appeared since.
  if (listed != nullptr && purpose != Purpose::kWriting) {
    if (const std::string* hostName = listed->find(directory, component)) {
      if (lstat(joinPath(directory, *hostName).c_str(), &st) == 0) {
        return {SystemStatus::success(), *hostName};
      }
      if (errno != ENOENT) return {statusOf(errno, HostRequest::kSearch), {}};
      return {SystemStatus::success(), {}};
    }
  }
  // Without a spelling of its own (spelled is the component), there is no
  // name part as spelled either.
  const size_t namePart = purpose == Purpose::kReading && spelled != component
                              ? spelled.rfind('.')
                              : std::string_view::npos;
  // The host names that are the code page's own forms of the spelling and
  // of the component come first. The component's, and the name part's with
  // the extension in other letter cases, may be taken before the search
  // only where no other host name can be the spelling: where it is ASCII,
  // which every host name holds as it is.
  const bool plain =
      spelled == component || std::all_of(spelled.begin(), spelled.end(),
                                          [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  const auto exists = [&](const std::string& hostName) {
    return lstat(joinPath(directory, hostName).c_str(), &st) == 0;
  };
  {
    std::string hostName = cp437ToHostName(spelled);
    if (exists(hostName)) return {SystemStatus::success(), std::move(hostName)};
    if (errno != ENOENT) return {statusOf(errno, HostRequest::kSearch), {}};
  }
  bool mustSearch = spelled == component || !plain;
  if (!mustSearch && namePart != std::string_view::npos) {
    // The extension in every letter case, in byte order (a capital before
    // its small letter), as the search would take them.
    std::string hostName(spelled);
    std::vector<size_t> letters;
    for (size_t at = namePart + 1; at < hostName.size(); ++at) {
      const uint8_t c = static_cast<uint8_t>(hostName[at]);
      if (upperAscii(c) != lowerAscii(c)) letters.push_back(at);
    }
    if (letters.size() > kTriedExtensionLetters) {
      mustSearch = true;
    } else {
      for (unsigned small = 0; small < 1u << letters.size(); ++small) {
        for (size_t i = 0; i < letters.size(); ++i) {
          const uint8_t c = static_cast<uint8_t>(hostName[letters[i]]);
          const bool isSmall = (small >> (letters.size() - 1 - i) & 1) != 0;
          hostName[letters[i]] = static_cast<char>(isSmall ? lowerAscii(c) : upperAscii(c));
        }
        if (hostName == spelled) continue;
        if (exists(hostName)) return {SystemStatus::success(), std::move(hostName)};
        if (errno != ENOENT) return {statusOf(errno, HostRequest::kSearch), {}};
      }
    }
  }
  if (!mustSearch) {
    std::string hostName(component);
    if (exists(hostName)) return {SystemStatus::success(), std::move(hostName)};
    if (errno != ENOENT) return {statusOf(errno, HostRequest::kSearch), {}};
  }

  Match best = Match::kNone;
  bool bestOwnForm = false;
  std::string bestName;
  // Of a name that matches the component without regard to case.
  const auto namePartSpelled = [&](const std::string& name) {
    return namePart != std::string_view::npos &&
           name.compare(0, namePart, spelled, 0, namePart) == 0;
  };
  const auto consider = [&](const std::string& hostName, const std::string& name) {
    if (hostName == "." || hostName == "..") return;
    const Match match = name == spelled                       ? Match::kSpelled
                        : !equalIgnoringCase(name, component) ? Match::kNone
                        : namePartSpelled(name)               ? Match::kSpelledNamePart
                        : name == component                   ? Match::kExact
                                                              : Match::kIgnoringCase;
    if (match == Match::kNone || match < best) return;
    const bool ownForm = cp437ToHostName(name) == hostName;
    if (match > best || ownForm > bestOwnForm || (ownForm == bestOwnForm && hostName < bestName)) {
      best = match;
      bestOwnForm = ownForm;
      bestName = hostName;
    }
  };
  // The entries named so, where an index of the directory has them: every
  // entry that matches at all is named so, letter case aside.
  if (index != nullptr && directory.empty()) {
    SystemStatus status = SystemStatus::success();
    const std::vector<DirectoryIndex::Named> named =
        presentEntries(*index, index->named(component, status), status);
    if (!status.ok()) return {status, {}};
    for (const DirectoryIndex::Named& entry : named) consider(entry.hostName, entry.name);
    // A file to read may still be named by its short form, which only the
    // whole directory tells.
    if (best != Match::kNone || purpose == Purpose::kWriting) {
      return {SystemStatus::success(), bestName};
    }
  }
  if (purpose == Purpose::kWriting) {
    const OpenDirectory dir(opendir(directoryPath(directory)));
    if (!dir) return {statusOf(errno, HostRequest::kSearch), {}};
    while (const dirent* entry = readdir(dir.get())) {
      const std::string hostName = entry->d_name;
      consider(hostName, hostNameToCp437(hostName));
    }
    return {SystemStatus::success(), bestName};
  }
  // One read of the directory serves the names and the short names.
  std::vector<HostEntry> entries;
  const SystemStatus status = readEntries(directory, true, entries);
  if (!status.ok()) return {status, {}};
  for (const HostEntry& entry : entries) consider(entry.hostName, entry.name);
  if (best != Match::kNone) return {status, bestName};
  // Short names are unique in their directory: at most one is the component.
  nameEntries(entries);
  for (const HostEntry& entry : entries) {
    if (equalIgnoringCase(entry.shortName, component)) return {status, entry.hostName};
  }
  return {status, {}};
}

// Whether an entry that a search found is a directory: a link counts as
// what it leads to, a dangling one as a file.
bool isDirectory(const std::string& directory, const HostEntry& entry) {
  if (entry.type == DT_DIR) return true;
  if (entry.type == DT_REG) return false;
  struct stat st;
  return stat(joinPath(directory, entry.hostName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host bytes of the base name (what comes before the last dot) of an
// entry whose base is base in code page 437: spelled as typed first, then
// without regard to case, the first in byte order; empty when no entry has
// it. A name the code page cannot hold reaches the system as the glyphs of
// its bytes: the entry keeps the bytes they stood for.
Lookup findBase(const std::string& directory, std::string_view base, std::string_view spelled,
                DirectoryIndex* index) {
  Match best = Match::kNone;
  std::string bestBase;
  const auto consider = [&](std::string_view hostName, const std::string& name) {
    if (hostName == "." || hostName == "..") return;
    const std::string_view nameBase = std::string_view(name).substr(0, name.rfind('.'));
    const std::string_view hostBase = hostName.substr(0, hostName.rfind('.'));
    const Match match = nameBase == spelled                 ? Match::kSpelled
                        : equalIgnoringCase(nameBase, base) ? Match::kIgnoringCase
                                                            : Match::kNone;
    if (match > best || (match == best && match != Match::kNone && hostBase < bestBase)) {
      best = match;
      bestBase = hostBase;
    }
  };
  if (index != nullptr && directory.empty()) {
    SystemStatus status = SystemStatus::success();
    const std::vector<DirectoryIndex::Named> named =
        presentEntries(*index, index->withBase(upperCased(base), status), status);
    if (!status.ok()) return {status, {}};
    for (const DirectoryIndex::Named& entry : named) consider(entry.hostName, entry.name);
    return {SystemStatus::success(), bestBase};
  }
  const OpenDirectory dir(opendir(directoryPath(directory)));
  if (!dir) return {statusOf(errno, HostRequest::kSearch), {}};
  while (const dirent* entry = readdir(dir.get())) {
    consider(entry->d_name, hostNameToCp437(entry->d_name));
  }
  return {SystemStatus::success(), bestBase};
}

}  // namespace

HostDirectory resolveDirectory(std::string_view name, std::string_view spelling,
                               const ListedNames* listed) {
  HostDirectory resolved;
  // The spelling goes along with the name, component by component.
  std::string_view spelled =
      spelling.size() == name.size() && equalIgnoringCase(spelling, name) ? spelling : name;
  const auto drop = [&](size_t count) {
    name.remove_prefix(count);
    spelled.remove_prefix(count);
  };
  if (name.size() >= 2 && name[1] == ':') {
    if (upperAscii(static_cast<uint8_t>(name[0])) != 'C') {
      resolved.status = SystemStatus::failure(15);
      return resolved;
    }
    drop(2);
  }
  if (!name.empty() && isSeparator(name[0])) {
    resolved.directory.push_back('/');  // the root of drive C
    while (!name.empty() && isSeparator(name[0])) drop(1);
  }
  for (;;) {
    const size_t length =
        static_cast<size_t>(std::find_if(name.begin(), name.end(), isSeparator) - name.begin());
    const std::string_view component = name.substr(0, length);
    if (length == name.size()) {
      resolved.last = component;
      resolved.lastSpelled = spelled;
      return resolved;
    }
    const Lookup found = component.empty()
                             ? Lookup{SystemStatus::success(), {}}
                             : findEntry(resolved.directory, component, spelled.substr(0, length),
                                         Purpose::kDirectory, listed, nullptr);
    drop(length + 1);
    if (!found.status.ok()) {
      resolved.status = found.status;
      return resolved;
    }
    if (found.hostName.empty()) {
      resolved.status = SystemStatus::failure(3);
      return resolved;
    }
    resolved.directory = joinPath(resolved.directory, found.hostName);
  }
}

HostPath findHostPath(std::string_view name, std::string_view spelling, bool byShortForm,
                      const ListedNames* listed, DirectoryIndex* index) {
  const HostDirectory resolved = resolveDirectory(name, spelling, listed);
  if (!resolved.status.ok()) return {resolved.status, {}};
  if (resolved.last.empty()) return {SystemStatus::failure(3), {}};
  const Lookup found = findEntry(resolved.directory, resolved.last, resolved.lastSpelled,
                                 byShortForm ? Purpose::kReading : Purpose::kWriting, listed,
                                 index);
  if (!found.status.ok()) return {found.status, {}};
  if (found.hostName.empty()) return {SystemStatus::failure(2), {}};
  return {SystemStatus::success(), joinPath(resolved.directory, found.hostName)};
}

HostPath newHostPath(std::string_view name, std::string_view spelling, const ListedNames* listed,
                     DirectoryIndex* index) {
  const HostDirectory resolved = resolveDirectory(name, spelling, listed);
  if (!resolved.status.ok()) return {resolved.status, {}};
  if (resolved.last.empty()) return {SystemStatus::failure(3), {}};
  const Lookup found = findEntry(resolved.directory, resolved.last, resolved.lastSpelled,
                                 Purpose::kWriting, nullptr, index);
  if (!found.status.ok()) return {found.status, {}};
  if (!found.hostName.empty()) return {found.status, joinPath(resolved.directory, found.hostName)};
  const std::string lower = lowerCased(resolved.last);
  const size_t dot = lower.rfind('.');
  const std::string_view base = std::string_view(lower).substr(0, dot);
  const std::string_view rest =
      dot == std::string::npos ? std::string_view() : std::string_view(lower).substr(dot);
  if (std::all_of(base.begin(), base.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return {found.status, joinPath(resolved.directory, cp437ToHostName(lower))};
  }
  const std::string_view spelled = std::string_view(resolved.lastSpelled).substr(0, base.size());
  const Lookup owner = findBase(resolved.directory, base, spelled, index);
  if (!owner.status.ok()) return {owner.status, {}};
  const std::string hostBase = owner.hostName.empty() ? cp437ToHostName(base) : owner.hostName;
  return {owner.status, joinPath(resolved.directory, hostBase + cp437ToHostName(rest))};
}

SystemStatus searchHostDirectory(const std::string& directory, std::string_view pattern,
                                 uint8_t attributes, std::vector<DirectoryEntry>& found,
                                 ListedNames* listed, std::vector<std::string>* hostNames) {
  std::vector<HostEntry> entries;
  const SystemStatus status = readHostDirectory(directory, entries);
  if (!status.ok()) return status;
  // The directory as the names listed know it, whatever path leads to it.
  struct stat st;
  if (listed != nullptr) {
    if (stat(directoryPath(directory), &st) == 0) {
      listed->beginSearch(st.st_dev, st.st_ino);
    } else {
      listed = nullptr;
    }
  }
  for (HostEntry& entry : entries) {
    if (!matchesPattern(pattern, entry.name) && !matchesPattern(pattern, entry.shortName)) continue;
    const bool directoryEntry = isDirectory(directory, entry);
    if (directoryEntry && (attributes & kAttributeDirectory) == 0) continue;
    if (hostNames != nullptr) hostNames->push_back(entry.hostName);
    if (listed != nullptr && entry.shortName != entry.name) {
      listed->add(found.size(), entry.shortName, std::move(entry.hostName));
    }
    found.push_back(
        {directoryEntry ? kAttributeDirectory : uint8_t{0}, std::move(entry.shortName)});
  }
  return SystemStatus::success();
}

const std::string* ListedNames::find(const std::string& directory,
                                     std::string_view shortName) const {
  if (searches_.empty()) return nullptr;
  const std::string key = upperCased(shortName);
  // The directory's identity is asked for once a search delivered the name.
  bool known = false;
  struct stat st;
  for (auto search = searches_.rbegin(); search != searches_.rend(); ++search) {
    // Short names are unique in a search.
    const auto found = search->byShortName.find(key);
    if (found == search->byShortName.end()) continue;
    const Entry& entry = search->entries[found->second];
    if (entry.place >= search->delivered) continue;
    if (!known) {
      if (stat(directoryPath(directory), &st) != 0) return nullptr;
      known = true;
    }
    if (st.st_dev == search->device && st.st_ino == search->inode) return &entry.hostName;
  }
  return nullptr;
}

void ListedNames::beginSearch(dev_t device, ino_t inode) {
  searches_.push_back({device, inode, {}, {}, 0});
}

void ListedNames::add(size_t place, std::string_view shortName, std::string hostName) {
  Search& search = searches_.back();
  std::string key = upperCased(shortName);
  search.byShortName.emplace(key, search.entries.size());
  search.entries.push_back({place, std::move(key), std::move(hostName)});
}

void ListedNames::markDelivered(size_t count) {
  if (!searches_.empty()) searches_.back().delivered = count;
}

const std::vector<DirectoryIndex::Named>* DirectoryIndex::named(std::string_view upperName,
                                                                SystemStatus& status) {
  status = read();
  if (!status.ok()) return nullptr;
  const auto found = byName_.find(std::string(upperName));
  return found == byName_.end() ? nullptr : &found->second;
}

const std::vector<DirectoryIndex::Named>* DirectoryIndex::withBase(std::string_view upperBase,
                                                                   SystemStatus& status) {
  status = read();
  if (!status.ok()) return nullptr;
  const auto found = byBase_.find(std::string(upperBase));
  return found == byBase_.end() ? nullptr : &found->second;
}

void DirectoryIndex::added(const std::string& hostPath) {
  if (!read_ || hostPath.find('/') != std::string::npos) return;
  removed(hostPath);  // once only, however often it is made
  insert(hostPath);
}

void DirectoryIndex::removed(std::string_view hostName) {
  const std::string name = hostNameToCp437(hostName);
  const auto drop = [&](auto& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    std::erase_if(found->second, [&](const Named& entry) { return entry.hostName == hostName; });
    if (found->second.empty()) map.erase(found);
  };
  drop(byName_, upperCased(name));
  drop(byBase_, upperCased(std::string_view(name).substr(0, name.rfind('.'))));
}

void DirectoryIndex::clear() {
  read_ = false;
  byName_.clear();
  byBase_.clear();
}

SystemStatus DirectoryIndex::read() {
  if (read_) return SystemStatus::success();
  const OpenDirectory dir(opendir("."));
  if (!dir) return statusOf(errno, HostRequest::kSearch);
  byName_.clear();
  byBase_.clear();
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view hostName = entry->d_name;
    if (hostName != "." && hostName != "..") insert(std::string(hostName));
  }
  read_ = true;
  return SystemStatus::success();
}

void DirectoryIndex::insert(std::string hostName) {
  std::string name = hostNameToCp437(hostName);
  const std::string base = upperCased(std::string_view(name).substr(0, name.rfind('.')));
  byBase_[base].push_back({hostName, name});
  std::string key = upperCased(name);
  byName_[std::move(key)].push_back({std::move(hostName), std::move(name)});
}

}  // namespace htm2txt
