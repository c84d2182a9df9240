// A simulated disk operating system: an in-memory file store with
// directories, handles, directory search, free space and the console byte
// services, recording every request it serves.
//
// Names are looked up exactly as given (the system hands them over upper-
// cased; their spelling, which this store of one letter case does not
// need, is recorded); "\" separates directories; a leading "C:" names the one drive and
// any other drive letter is invalid (system code 15). Opening with write
// access, or creating, a file that is open already is refused with system
// code 5 (access denied) before anything changes, so that no open file is
// ever emptied under its reader.
//
// Other programs on the same machine (SimOtherProgram) share the store and
// the handle numbers. A file that one program has open for writing (or
// created) is locked against every other program's open for writing and
// create until that handle is closed: system code 32, a sharing violation,
// before anything changes. Reading it stays allowed.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/os_services.h"

namespace htm2txt {

class SimOs : public OsServices {
 public:
  SimOs();

  // The store.
  void addFile(const std::string& name, const std::string& bytes, bool readOnly = false);
  void addDirectory(const std::string& name);
  void addHiddenFile(const std::string& name);
  // A character device under a name (like the system's own console); reads
  // give the queued bytes, then the end of the data.
  void addCharacterDevice(const std::string& name, const std::string& input);
  bool exists(const std::string& name) const;
  // The bytes of a file; fails the test when there is no such file.
  std::string contents(const std::string& name) const;
  // The names of the store, files and directories, in creation order.
  std::vector<std::string> names() const;

  void setVersion(uint8_t major, uint8_t minor) { version_ = {major, minor}; }
  void setFreeSpace(FreeSpace space) { freeSpace_ = space; }
  void queueConsoleKeys(const std::string& keys);
  const std::string& consoleOutput() const { return consoleOutput_; }
  const std::string& standardOutput() const { return standardOutput_; }
  // One line per request served, such as "open PAGE.HTM 0", "read 5 128",
  // "write 6 12", "seek 5 0", "close 6".
  const std::vector<std::string>& requests() const { return requests_; }
  // The spelling that came with each open and create, in order.
  const std::vector<std::string>& spellings() const { return spellings_; }
  void clearRequests() { requests_.clear(); }
  size_t openHandles() const { return handles_.size(); }
  uint8_t lastFreeSpaceDrive() const { return lastFreeSpaceDrive_; }

  SystemVersion version() override { return version_; }
  std::vector<std::string> environment() override { return {}; }
  void writeStandardOutput(std::string_view text) override { standardOutput_ += text; }
  SystemStatus openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                          std::string_view spelling = {}) override;
  SystemStatus createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                            std::string_view spelling = {}) override;
  SystemStatus closeHandle(uint16_t handle) override;
  SystemStatus readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) override;
  SystemStatus writeHandle(uint16_t handle, std::span<const uint8_t> data,
                           uint32_t& count) override;
  SystemStatus setPosition(uint16_t handle, uint64_t offset) override;
  SystemStatus deviceInformation(uint16_t handle, uint16_t& info) override;
  SystemStatus setDeviceInformation(uint16_t handle, uint16_t info) override;
  uint8_t consoleKeyIn() override;
  void consoleByteOut(uint8_t byte) override { consoleOutput_.push_back(static_cast<char>(byte)); }
  SystemStatus findFirst(std::string_view pattern, uint8_t attributes,
                         DirectoryEntry& entry) override;
  SystemStatus findNext(DirectoryEntry& entry) override;
  FreeSpace freeSpace(uint8_t drive) override;

 private:
  struct Node {
    std::string data;
    uint8_t attribute = 0;  // 1 read-only, 2 hidden, 10h directory
    bool characterDevice = false;
  };
  friend class SimOtherProgram;

  struct Handle {
    std::string name;
    uint64_t position = 0;
    uint8_t access = 0;
    uint16_t deviceInfo = 0;
    unsigned program = 0;  // 0 this program, else a SimOtherProgram's number
  };

  SystemStatus openHandleAs(unsigned program, std::string_view name, uint8_t access,
                            uint16_t& handle, std::string_view spelling);
  SystemStatus createHandleAs(unsigned program, std::string_view name, uint8_t attribute,
                              uint16_t& handle, std::string_view spelling);

  // Stores the node under the name; a new name goes to the end of order_.
  void put(const std::string& name, Node node);
  // The name without its drive; nullopt for an invalid drive.
  static std::optional<std::string> withoutDrive(std::string_view name);
  static std::string parentOf(const std::string& name);
  bool directoryExists(const std::string& directory) const;
  // Whether the program has a handle open on the stored name.
  bool isOpen(const std::string& name, unsigned program) const;
  // Whether another program than this one has the stored name open for
  // writing, which locks it.
  bool isLockedAgainst(const std::string& name, unsigned program) const;
  void log(std::string line) { requests_.push_back(std::move(line)); }

  std::map<std::string, Node> nodes_;
  std::vector<std::string> order_;
  std::map<uint16_t, Handle> handles_;
  uint16_t nextHandle_ = 5;
  unsigned programs_ = 0;  // the other programs made so far
  SystemVersion version_{5, 0};
  FreeSpace freeSpace_{4, 1000, 512};
  uint8_t lastFreeSpaceDrive_ = 0xff;
  std::deque<uint8_t> consoleKeys_;
  std::string consoleOutput_;
  std::string standardOutput_;
  std::vector<std::string> requests_;
  std::vector<std::string> spellings_;
  std::vector<DirectoryEntry> found_;
  size_t foundNext_ = 0;
};

// Forwards every call to another OsServices; a fault injector overrides the
// calls it breaks.
class OsServicesWrapper : public OsServices {
 public:
  explicit OsServicesWrapper(OsServices& target) : target_(target) {}

  SystemVersion version() override { return target_.version(); }
  std::vector<std::string> environment() override { return target_.environment(); }
  void writeStandardOutput(std::string_view text) override { target_.writeStandardOutput(text); }
  SystemStatus openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                          std::string_view spelling = {}) override {
    return target_.openHandle(name, access, handle, spelling);
  }
  SystemStatus createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                            std::string_view spelling = {}) override {
    return target_.createHandle(name, attribute, handle, spelling);
  }
  SystemStatus closeHandle(uint16_t handle) override { return target_.closeHandle(handle); }
  SystemStatus readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) override {
    return target_.readHandle(handle, buffer, count);
  }
  SystemStatus writeHandle(uint16_t handle, std::span<const uint8_t> data,
                           uint32_t& count) override {
    return target_.writeHandle(handle, data, count);
  }
  SystemStatus setPosition(uint16_t handle, uint64_t offset) override {
    return target_.setPosition(handle, offset);
  }
  SystemStatus deviceInformation(uint16_t handle, uint16_t& info) override {
    return target_.deviceInformation(handle, info);
  }
  SystemStatus setDeviceInformation(uint16_t handle, uint16_t info) override {
    return target_.setDeviceInformation(handle, info);
  }
  uint8_t consoleKeyIn() override { return target_.consoleKeyIn(); }
  void consoleByteOut(uint8_t byte) override { target_.consoleByteOut(byte); }
  SystemStatus findFirst(std::string_view pattern, uint8_t attributes,
                         DirectoryEntry& entry) override {
    return target_.findFirst(pattern, attributes, entry);
  }
  SystemStatus findNext(DirectoryEntry& entry) override { return target_.findNext(entry); }
  FreeSpace freeSpace(uint8_t drive) override { return target_.freeSpace(drive); }

 protected:
  OsServices& target_;
};

// Another program on the machine of a SimOs, such as a second run of this
// one: its opens and creates are its own (see SimOs); every other request
// goes to the store as it is.
class SimOtherProgram final : public OsServicesWrapper {
 public:
  explicit SimOtherProgram(SimOs& os) : OsServicesWrapper(os), os_(os), number_(++os.programs_) {}

  SystemStatus openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                          std::string_view spelling = {}) override {
    return os_.openHandleAs(number_, name, access, handle, spelling);
  }
  SystemStatus createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                            std::string_view spelling = {}) override {
    return os_.createHandleAs(number_, name, attribute, handle, spelling);
  }

 private:
  SimOs& os_;
  const unsigned number_;
};

// Faults for a run: a disk that fills, and reads, writes, seeks, closes,
// opens and creates that fail (with a system code or a critical device
// error, as the status given says).
class FaultyOs : public OsServicesWrapper {
 public:
  using OsServicesWrapper::OsServicesWrapper;

  // After this many more bytes, writes are cut short (the disk is full).
  std::optional<uint64_t> diskBytesLeft;
  // A bad spot at this byte of every file read: a read gives the bytes
  // before it (fewer than asked for), and a read that starts at or past it
  // fails with readFailure.
  std::optional<uint64_t> badByte;
  // With this set, a read that reaches the bad spot fails as a whole.
  bool badSpotFailsWholeRead = false;
  SystemStatus readFailure = SystemStatus::deviceFailure(11);  // read fault
  // Every close fails with this.
  std::optional<SystemStatus> closeFailure;
  // Every write of at least writeFailureFrom bytes fails with this (a
  // device error during the write); 0, every write, the zero-byte ones that
  // set a length too.
  std::optional<SystemStatus> writeFailure;
  uint64_t writeFailureFrom = 0;
  // Every open and create fails with this.
  std::optional<SystemStatus> openFailure;
  // Every seek fails with this.
  std::optional<SystemStatus> seekFailure;

  SystemStatus openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                          std::string_view spelling = {}) override;
  SystemStatus createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                            std::string_view spelling = {}) override;
  SystemStatus readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) override;
  SystemStatus writeHandle(uint16_t handle, std::span<const uint8_t> data,
                           uint32_t& count) override;
  SystemStatus setPosition(uint16_t handle, uint64_t offset) override;
  SystemStatus closeHandle(uint16_t handle) override;

 private:
  std::map<uint16_t, uint64_t> positions_;  // of the handles, for badByte
};

}  // namespace htm2txt
