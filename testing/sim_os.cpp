/*
 * Serves file, directory-search and console requests from memory and can make chosen requests fail
 * on purpose. A name loses its drive and becomes a key into nodes_, which holds the bytes; an open
 * or create then adds an entry to handles_ with its own position, and later reads, writes and
 * seeks reach the bytes through that entry. Two handles on one name therefore share data but not
 * position. Requests that go through log are recorded before they are checked, so refused ones are
 * listed too. FaultyOs sits in front of another service, decides whether a call fails or is
 * shortened, and passes the rest on.
 */
#include "testing/sim_os.h"

#include <algorithm>

#include "base/dos_names.h"
#include "base/pc_codes.h"
#include "testing/sim_fault.h"

namespace htm2txt {

namespace {

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;

// Gives the part after the last backslash, so "DOCS\X.HTM" yields "X.HTM" and a name without a
// backslash comes back whole.
std::string lastComponent(const std::string& name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

SimOs::SimOs() = default;

void SimOs::put(const std::string& name, Node node) {
  // The count must be taken before the assignment below creates the key. Storing over an existing
  // name replaces its node but keeps its old place in order_, so names() lists it once.
  if (nodes_.count(name) == 0) order_.push_back(name);
  nodes_[name] = std::move(node);
}

void SimOs::addFile(const std::string& name, const std::string& bytes, bool readOnly) {
  put(name, Node{bytes, static_cast<uint8_t>(readOnly ? kReadOnly : 0), false});
}

void SimOs::addDirectory(const std::string& name) {
  put(name, Node{{}, kAttributeDirectory, false});
}

void SimOs::addHiddenFile(const std::string& name) { put(name, Node{{}, kHidden, false}); }

// The input becomes the node's data, which readHandle removes as it hands it out; contents() on a
// device thus shows what is still unread.
void SimOs::addCharacterDevice(const std::string& name, const std::string& input) {
  put(name, Node{input, 0, true});
}

bool SimOs::exists(const std::string& name) const { return nodes_.count(name) != 0; }

std::string SimOs::contents(const std::string& name) const {
  auto it = nodes_.find(name);
  if (it == nodes_.end()) {
    reportSimFault("no file " + name);
    // The marker text lets the caller carry on after the fault is reported, and names the file in
    // a later comparison.
    return "<no file " + name + ">";
  }
  return it->second.data;
}

std::vector<std::string> SimOs::names() const { return order_; }

void SimOs::queueConsoleKeys(const std::string& keys) {
  for (char c : keys) consoleKeys_.push_back(static_cast<uint8_t>(c));
}

// "C:\PAGE.HTM", "c:PAGE.HTM" and "\PAGE.HTM" all become "PAGE.HTM", the form used as a key. Just
// one leading backslash is dropped, and "C:\" alone gives an empty name, which stands for the
// root.
std::optional<std::string> SimOs::withoutDrive(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') {
    if (name[0] != 'C' && name[0] != 'c') return std::nullopt;
    name.remove_prefix(2);
  }
  if (!name.empty() && name[0] == '\\') name.remove_prefix(1);
  return std::string(name);
}

std::string SimOs::parentOf(const std::string& name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

bool SimOs::directoryExists(const std::string& directory) const {
  // The root has no node of its own; parentOf gives the empty string for a name at the top level,
  // and that counts as existing.
  if (directory.empty()) return true;
  auto it = nodes_.find(directory);
  return it != nodes_.end() && (it->second.attribute & kAttributeDirectory) != 0;
}

bool SimOs::isOpen(const std::string& name, unsigned program) const {
  auto it = nodes_.find(name);
  // A device may be open any number of times.
  if (it != nodes_.end() && it->second.characterDevice) return false;
  // A handle of any access counts here, even a read-only one. isLockedAgainst differs: it looks at
  // other programs and ignores their read-only handles.
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& entry) {
    return entry.second.name == name && entry.second.program == program;
  });
}

bool SimOs::isLockedAgainst(const std::string& name, unsigned program) const {
  auto it = nodes_.find(name);
  if (it != nodes_.end() && it->second.characterDevice) return false;
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& entry) {
    // The low two bits of the access byte hold the read or write mode; masking keeps the higher
    // bits from upsetting the comparison.
    return entry.second.name == name && entry.second.program != program &&
           (entry.second.access & 3) != kAccessReadOnly;
  });
}

SystemStatus SimOs::openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                               std::string_view spelling) {
  return openHandleAs(0, name, access, handle, spelling);
}

SystemStatus SimOs::createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                                 std::string_view spelling) {
  return createHandleAs(0, name, attribute, handle, spelling);
}

// The checks run from the name to the file, and the first that fails decides the code: 15 for the
// drive, 3 for the directory, 2 for a missing file, 5 for a directory or a read-only file opened
// for writing. On failure the caller's handle is left as it was and no number is used up.
SystemStatus SimOs::openHandleAs(unsigned program, std::string_view rawName, uint8_t access,
                                 uint16_t& handle, std::string_view spelling) {
  log("open " + std::string(rawName) + " " + std::to_string(access));
  spellings_.emplace_back(spelling);
  auto name = withoutDrive(rawName);
  if (!name) return SystemStatus::failure(15);
  if (!directoryExists(parentOf(*name))) return SystemStatus::failure(3);
  auto it = nodes_.find(*name);
  if (it == nodes_.end()) return SystemStatus::failure(2);
  const Node& node = it->second;
  if ((node.attribute & kAttributeDirectory) != 0) return SystemStatus::failure(5);
  if ((access & 3) != kAccessReadOnly && (node.attribute & kReadOnly) != 0) {
    return SystemStatus::failure(5);
  }
  // Opening for reading skips both checks, so it is granted even while a writer holds the file.
  // The program's own handle is looked for first, which gives 5 before 32 when both would apply.
  if ((access & 3) != kAccessReadOnly) {
    if (isOpen(*name, program)) return SystemStatus::failure(5);
    if (isLockedAgainst(*name, program)) return SystemStatus::failure(32);
  }
  // Numbers only count up from 5 and closing does not hand one back, so the next open after handle
  // 5 is closed gets 6.
  handle = nextHandle_++;
  const uint16_t info = node.characterDevice ? kDeviceIsCharacterDevice : 0;
  handles_[handle] = Handle{*name, 0, access, info, program};
  return SystemStatus::success();
}

// Follows the order of openHandleAs, but a missing file is made instead of refused. All refusals
// come before the data is cleared, so a failed create leaves the old bytes in place.
SystemStatus SimOs::createHandleAs(unsigned program, std::string_view rawName, uint8_t attribute,
                                   uint16_t& handle, std::string_view spelling) {
  log("create " + std::string(rawName) + " " + std::to_string(attribute));
  spellings_.emplace_back(spelling);
  auto name = withoutDrive(rawName);
  if (!name) return SystemStatus::failure(15);
  // A bare "C:\" or an empty name has nothing to create; without this check the root would pass
  // the directory test below.
  if (name->empty()) return SystemStatus::failure(3);
  if (!directoryExists(parentOf(*name))) return SystemStatus::failure(3);
  // A file this program has open already is never emptied under it.
  if (isOpen(*name, program)) return SystemStatus::failure(5);
  auto it = nodes_.find(*name);
  if (it != nodes_.end()) {
    if ((it->second.attribute & (kAttributeDirectory | kReadOnly)) != 0) {
      return SystemStatus::failure(5);
    }
    if (isLockedAgainst(*name, program)) return SystemStatus::failure(32);
    // Clearing in place keeps the node's attribute; the attribute argument applies to a new name
    // alone.
    it->second.data.clear();
  } else {
    put(*name, Node{{}, attribute, false});
  }
  handle = nextHandle_++;
  // The handle is open for reading and writing whatever the attribute, so even a file created
  // read-only can be filled through it.
  handles_[handle] = Handle{*name, 0, kAccessReadWrite, 0, program};
  return SystemStatus::success();
}

SystemStatus SimOs::closeHandle(uint16_t handle) {
  log("close " + std::to_string(handle));
  if (handles_.erase(handle) == 0) return SystemStatus::failure(6);
  return SystemStatus::success();
}

SystemStatus SimOs::readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) {
  log("read " + std::to_string(handle) + " " + std::to_string(buffer.size()));
  auto it = handles_.find(handle);
  if (it == handles_.end()) return SystemStatus::failure(6);
  Handle& h = it->second;
  if ((h.access & 3) == kAccessWriteOnly) return SystemStatus::failure(5);
  // The lookup finds an existing node, since a handle is made only for a stored name and nodes are
  // not removed.
  Node& node = nodes_[h.name];
  if (node.characterDevice) {
    // A device hands out its bytes once, in order.
    count = static_cast<uint32_t>(std::min(buffer.size(), node.data.size()));
    std::copy_n(node.data.begin(), count, buffer.begin());
    node.data.erase(0, count);
    return SystemStatus::success();
  }
  const uint64_t size = node.data.size();
  // The comparison keeps the unsigned subtraction from wrapping. With 10 bytes, position 8 and a
  // buffer of 4, 2 bytes are available; the next read gives count 0 with success, which is how the
  // end of the data shows.
  const uint64_t available = h.position < size ? size - h.position : 0;
  count = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), available));
  std::copy_n(node.data.begin() + static_cast<std::ptrdiff_t>(h.position), count, buffer.begin());
  h.position += count;
  return SystemStatus::success();
}

SystemStatus SimOs::writeHandle(uint16_t handle, std::span<const uint8_t> data, uint32_t& count) {
  log("write " + std::to_string(handle) + " " + std::to_string(data.size()));
  auto it = handles_.find(handle);
  if (it == handles_.end()) return SystemStatus::failure(6);
  Handle& h = it->second;
  if ((h.access & 3) == kAccessReadOnly) return SystemStatus::failure(5);
  Node& node = nodes_[h.name];
  // A device accepts everything and stores nothing, so output does not mix with the input waiting
  // in its data.
  if (node.characterDevice) {
    count = static_cast<uint32_t>(data.size());
    return SystemStatus::success();
  }
  if (data.empty()) {
    // An empty write sets the length to the position: at 4 in a file of 10 bytes it leaves 4, and
    // past the end it extends the file with zero bytes.
    node.data.resize(h.position);
    count = 0;
    return SystemStatus::success();
  }
  // The file grows only when the write passes its end. With 3 bytes, position 5 and 2 bytes to
  // write, the size becomes 7 and bytes 3 and 4 are zero.
  if (node.data.size() < h.position + data.size()) node.data.resize(h.position + data.size());
  std::copy(data.begin(), data.end(), node.data.begin() + static_cast<std::ptrdiff_t>(h.position));
  h.position += data.size();
  count = static_cast<uint32_t>(data.size());
  return SystemStatus::success();
}

SystemStatus SimOs::setPosition(uint16_t handle, uint64_t offset) {
  log("seek " + std::to_string(handle) + " " + std::to_string(offset));
  auto it = handles_.find(handle);
  if (it == handles_.end()) return SystemStatus::failure(6);
  // The offset is not held to the file's size; a later write or empty write settles what a
  // position past the end means.
  it->second.position = offset;
  return SystemStatus::success();
}

SystemStatus SimOs::deviceInformation(uint16_t handle, uint16_t& info) {
  log("ioctl-get " + std::to_string(handle));
  auto it = handles_.find(handle);
  if (it == handles_.end()) return SystemStatus::failure(6);
  info = it->second.deviceInfo;
  // The input bit is worked out from the unread data at each call, so it drops out once the device
  // has been read empty.
  if ((info & kDeviceIsCharacterDevice) != 0 && !nodes_[it->second.name].data.empty()) {
    info |= kDeviceInputNotAtEnd;
  }
  return SystemStatus::success();
}

SystemStatus SimOs::setDeviceInformation(uint16_t handle, uint16_t info) {
  log("ioctl-set " + std::to_string(handle) + " " + std::to_string(info));
  auto it = handles_.find(handle);
  if (it == handles_.end()) return SystemStatus::failure(6);
  // Storing the input bit would keep reporting input after the last byte was read, so it is masked
  // off here.
  it->second.deviceInfo = info & ~kDeviceInputNotAtEnd;
  return SystemStatus::success();
}

uint8_t SimOs::consoleKeyIn() {
  log("key-in");
  // An empty queue answers with the end-of-file mark instead of waiting, so a run cannot hang on a
  // missing key.
  if (consoleKeys_.empty()) return kEndOfFileMark;
  const uint8_t key = consoleKeys_.front();
  consoleKeys_.pop_front();
  return key;
}

SystemStatus SimOs::findFirst(std::string_view rawPattern, uint8_t attributes,
                              DirectoryEntry& entry) {
  log("find-first " + std::string(rawPattern) + " " + std::to_string(attributes));
  // The old results go before any check, so findNext after a failed search reports 18 and not
  // leftovers. There is one result list for the whole store, shared by all programs using it.
  found_.clear();
  foundNext_ = 0;
  auto pattern = withoutDrive(rawPattern);
  if (!pattern) return SystemStatus::failure(15);
  const std::string directory = parentOf(*pattern);
  if (!directoryExists(directory)) return SystemStatus::failure(3);
  const std::string last = lastComponent(*pattern);
  // Matches are gathered at once in creation order, so files added later do not show up in
  // findNext. Only the last component is matched as a pattern; the directory part must be an exact
  // name.
  for (const std::string& name : order_) {
    if (parentOf(name) != directory) continue;
    const Node& node = nodes_.at(name);
    // Hidden files are left out whatever attributes are asked for, while directories appear when
    // their bit is set.
    if ((node.attribute & kHidden) != 0) continue;
    if ((node.attribute & kAttributeDirectory) != 0 && (attributes & kAttributeDirectory) == 0) {
      continue;
    }
    const std::string shown = lastComponent(name);
    if (matchesPattern(last, shown)) found_.push_back({node.attribute, shown});
  }
  if (found_.empty()) return SystemStatus::failure(18);
  return findNext(entry);
}

SystemStatus SimOs::findNext(DirectoryEntry& entry) {
  if (foundNext_ >= found_.size()) return SystemStatus::failure(18);
  entry = found_[foundNext_++];
  return SystemStatus::success();
}

FreeSpace SimOs::freeSpace(uint8_t drive) {
  // The answer is the same for every drive; the number is kept so that a test can see which one
  // was asked about.
  lastFreeSpaceDrive_ = drive;
  return freeSpace_;
}

// A set openFailure answers before the target is called, so no file is touched and the request is
// not in the target's list. A granted handle starts at position 0 here as well, which readHandle
// needs to place the bad byte.
SystemStatus FaultyOs::openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                                  std::string_view spelling) {
  if (openFailure) return *openFailure;
  const SystemStatus status = target_.openHandle(name, access, handle, spelling);
  if (status.ok()) positions_[handle] = 0;
  return status;
}

SystemStatus FaultyOs::createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                                    std::string_view spelling) {
  if (openFailure) return *openFailure;
  const SystemStatus status = target_.createHandle(name, attribute, handle, spelling);
  if (status.ok()) positions_[handle] = 0;
  return status;
}

// With badByte 6 and buffers of 4, reads give 4 bytes, then 2, then readFailure. With
// badSpotFailsWholeRead the second read fails too, since 4 + 4 is past 6; a read that ends exactly
// at 6 still succeeds. Failed reads do not move the position.
SystemStatus FaultyOs::readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) {
  uint64_t& position = positions_[handle];
  if (badByte) {
    if (position >= *badByte) return readFailure;
    if (badSpotFailsWholeRead && position + buffer.size() > *badByte) return readFailure;
    buffer = buffer.first(std::min<uint64_t>(buffer.size(), *badByte - position));
  }
  const SystemStatus status = target_.readHandle(handle, buffer, count);
  if (status.ok()) position += count;
  return status;
}

SystemStatus FaultyOs::writeHandle(uint16_t handle, std::span<const uint8_t> data,
                                   uint32_t& count) {
  // This comes before the disk check, so a failing write uses no room. With writeFailureFrom at 0
  // even an empty write meets the condition.
  if (writeFailure && data.size() >= writeFailureFrom) return *writeFailure;
  // A write of zero bytes sets the length and takes no room.
  if (!diskBytesLeft || data.empty()) return target_.writeHandle(handle, data, count);
  count = 0;
  // A full disk takes nothing more; passing the empty rest on would cut the file.
  if (*diskBytesLeft == 0) return SystemStatus::success();
  const SystemStatus status = target_.writeHandle(
      handle, data.first(std::min<uint64_t>(data.size(), *diskBytesLeft)), count);
  // Only bytes the target really took are charged. With 5 left, "abc" leaves 2, and "defg" is then
  // cut to "de" and leaves 0.
  if (status.ok()) *diskBytesLeft -= count;
  return status;
}

SystemStatus FaultyOs::setPosition(uint16_t handle, uint64_t offset) {
  if (seekFailure) return *seekFailure;
  const SystemStatus status = target_.setPosition(handle, offset);
  // Our copy of the position follows a successful seek; otherwise the bad byte would be judged
  // from the wrong place.
  if (status.ok()) positions_[handle] = offset;
  return status;
}

SystemStatus FaultyOs::closeHandle(uint16_t handle) {
  // The target closes first, so the handle is gone and its lock released even when closeFailure is
  // what the caller sees.
  const SystemStatus status = target_.closeHandle(handle);
  return closeFailure ? *closeFailure : status;
}

}  // namespace htm2txt
