#include "platform/os/os_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/pc_codes.h"
#include "platform/os/host_file.h"
#include "platform/os/host_names.h"
#include "platform/os/linux_errors.h"
#include "platform/signals_linux.h"

extern char** environ;

namespace htm2txt {

namespace {

// Handles 0 to 4 were the old system's standard devices.
constexpr uint16_t kFirstHandle = 5;
constexpr uint8_t kAttributeReadOnly = 0x01;

// The system code of a request that found no memory for its own work (the
// host paths of a name, the entries of a search, the record of a file).
constexpr uint16_t kInsufficientMemory = 8;

// The system code of a file in use by another program.
constexpr uint16_t kSharingViolation = 32;

// Runs a request whose own work needs memory: where none can be had, the
// request fails with system code 8, as the old system's did, instead of
// throwing past its caller.
template <class Request>
SystemStatus withMemory(Request&& request) {
  try {
    return request();
  } catch (const std::bad_alloc&) {
    return SystemStatus::failure(kInsufficientMemory);
  }
}

void writeAllToStandardOutput(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = waitRetrying([&] { return ::write(STDOUT_FILENO, data, size); });
    if (n <= 0) return;  // nowhere to report it; the output is lost
    data += n;
    size -= static_cast<size_t>(n);
  }
}

class LinuxOs final : public OsServices {
 public:
  LinuxOs(ConsoleLink* console, FolderMemory* memory)
      : console_(console), memory_(memory != nullptr ? *memory : ownMemory_) {
    registerTerminationCleanup(writeOutEverything, this);
  }

  ~LinuxOs() override {
    unregisterTerminationCleanup(writeOutEverything, this);
    for (std::unique_ptr<HostFile>& file : files_) file.reset();
  }

  SystemVersion version() override {
    actOnTermination();
    return {5, 0};
  }

  std::vector<std::string> environment() override {
    actOnTermination();
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      entries.emplace_back(*entry);
    }
    return entries;
  }

  void writeStandardOutput(std::string_view text) override { writeStartupMessage(text); }

  SystemStatus openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                          std::string_view spelling) override {
    actOnTermination();
    return withMemory([&] { return openHost(name, spelling, access, handle); });
  }

  SystemStatus createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                            std::string_view spelling) override {
    actOnTermination();
    return withMemory([&] { return createHost(name, spelling, attribute, handle); });
  }

  SystemStatus closeHandle(uint16_t handle) override {
    actOnTermination();
    if (find(handle) == nullptr) return SystemStatus::failure(6);
    std::unique_ptr<HostFile> file = std::move(files_[slotOf(handle)]);
    forget(*file);
    return file->close();
  }

  SystemStatus readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) override {
    actOnTermination();
    HostFile* file = find(handle);
    // The common request: a block that the read-ahead window holds, of a
    // file nothing is being written to.
    if (file != nullptr && file->readFromWindow(buffer, count)) return SystemStatus::success();
    return readSlowly(file, buffer, count);
  }

  SystemStatus writeHandle(uint16_t handle, std::span<const uint8_t> data,
                           uint32_t& count) override {
    actOnTermination();
    HostFile* file = find(handle);
    // The common request: bytes that join those being collected, within the
    // room reserved for them.
    if (file != nullptr && file->writeIntoBuffer(data, count)) return SystemStatus::success();
    return writeSlowly(file, data, count);
  }

  SystemStatus setPosition(uint16_t handle, uint64_t offset) override {
    actOnTermination();
    HostFile* file = find(handle);
    if (file == nullptr) return SystemStatus::failure(6);
    return file->setPosition(offset);
  }

  SystemStatus deviceInformation(uint16_t handle, uint16_t& info) override {
    actOnTermination();
    HostFile* file = find(handle);
    if (file == nullptr) return SystemStatus::failure(6);
    info = file->deviceInformation();
    return SystemStatus::success();
  }

  SystemStatus setDeviceInformation(uint16_t handle, uint16_t info) override {
    actOnTermination();
    HostFile* file = find(handle);
    if (file == nullptr) return SystemStatus::failure(6);
    file->setDeviceInformation(info);
    return SystemStatus::success();
  }

  uint8_t consoleKeyIn() override {
    actOnTermination();
    if (console_ == nullptr) return kEndOfFileMark;
    const uint8_t key = console_->readKeyByte();
    actOnTermination();
    return key;
  }

  void consoleByteOut(uint8_t byte) override {
    actOnTermination();
    writeAllToStandardOutput(reinterpret_cast<const char*>(&byte), 1);
  }

  SystemStatus findFirst(std::string_view pattern, uint8_t attributes,
                         DirectoryEntry& entry) override {
    actOnTermination();
    found_.clear();
    foundNext_ = 0;
    const SystemStatus status = withMemory([&] { return search(pattern, attributes); });
    if (!status.ok()) {
      // What a search that ran out of memory found is given back.
      std::vector<DirectoryEntry>().swap(found_);
      return status;
    }
    return deliverNext(entry);
  }

  SystemStatus findNext(DirectoryEntry& entry) override {
    actOnTermination();
    return deliverNext(entry);
  }

  FreeSpace freeSpace(uint8_t drive) override {
    actOnTermination();
    constexpr uint8_t kDriveC = 3;
    if (drive != 0 && drive != kDriveC) return {};
    struct statvfs fs;
    if (statvfs(".", &fs) != 0) return {};
    const unsigned long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    return {1, static_cast<uint64_t>(fs.f_bavail), static_cast<uint32_t>(unit)};
  }

 private:
  static size_t slotOf(uint16_t handle) { return static_cast<size_t>(handle) - kFirstHandle; }

  // Every read and write request looks its handle up: an index, not a search.
  HostFile* find(uint16_t handle) {
    const size_t slot = slotOf(handle);
    return handle >= kFirstHandle && slot < files_.size() ? files_[slot].get() : nullptr;
  }

  // The lowest handle number that is free.
  std::optional<uint16_t> freeHandle() const {
    const auto free = std::find(files_.begin(), files_.end(), nullptr);
    const size_t candidate = kFirstHandle + static_cast<size_t>(free - files_.begin());
    if (candidate > UINT16_MAX) return std::nullopt;
    return static_cast<uint16_t>(candidate);
  }

  SystemStatus openHost(std::string_view name, std::string_view spelling, uint8_t access,
                        uint16_t& handle) {
    const uint8_t mode = access & 0x07;
    if (mode > kAccessReadWrite) return SystemStatus::failure(12);
    // Only reading may find a file by its short form: a file the user did
    // not name is never written.
    const HostPath found =
        findHostPath(name, spelling, mode == kAccessReadOnly, &memory_.listed, index());
    if (!found.status.ok()) return found.status;

    const int flags = mode == kAccessReadOnly    ? O_RDONLY
                      : mode == kAccessWriteOnly ? O_WRONLY
                                                 : O_RDWR;
    beforeWait();
    const int fd =
        waitRetrying([&] { return ::open(found.path.c_str(), flags | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return statusOf(errno, HostRequest::kOpen);
    return adopt(fd, mode, false, true, handle);
  }

  SystemStatus createHost(std::string_view name, std::string_view spelling, uint8_t attribute,
                          uint16_t& handle) {
    const HostPath target = newHostPath(name, spelling, &memory_.listed, index());
    if (!target.status.ok()) return target.status;
    const mode_t permissions = (attribute & kAttributeReadOnly) != 0 ? 0444 : 0666;
    // Emptied only once it is known not to be a file open here already. A
    // file this request makes is written whatever its attribute; one that
    // was there keeps its own.
    const auto openWith = [&](int exclusive) {
      return waitRetrying([&] {
        return ::open(target.path.c_str(), O_RDWR | O_CREAT | exclusive | O_CLOEXEC | O_NOCTTY,
                      permissions);
      });
    };
    beforeWait();
    int fd = openWith(O_EXCL);
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = openWith(0);
    if (fd < 0) return statusOf(errno, HostRequest::kCreate);
    if (made && memory_.indexed) memory_.index.added(target.path);
    return adopt(fd, kAccessReadWrite, true, !made, handle);
  }

  // Takes a freshly opened descriptor into the handle table. A disk file
  // open here already is never opened for writing again: that would empty
  // or overwrite what is being read or written (the output name can lead to
  // the input file through a link, or when a long name is cut for both).
  // Devices lose nothing that way and may be opened as often as asked. A
  // disk file that was there before (existing) and has no write permission
  // bits is the host's read-only file: it is not written, whoever asks (the
  // kernel lets the superuser write it). A disk file opened for writing is
  // locked against every other open for writing (another run of the
  // program writing the same text file through another name): where
  // another holds the lock, the file is left as it was, and the request
  // fails as the old system's did for a file in use by another program.
  SystemStatus adopt(int fd, uint8_t access, bool empty, bool existing, uint16_t& handle) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return statusOf(error, HostRequest::kOpen);
    }
    const bool readOnly = existing && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (S_ISDIR(st.st_mode) || (access != kAccessReadOnly && S_ISREG(st.st_mode) && readOnly)) {
      ::close(fd);
      return SystemStatus::failure(5);
    }
    if (access != kAccessReadOnly && S_ISREG(st.st_mode)) {
      for (const std::unique_ptr<HostFile>& file : files_) {
        if (file && file->sameFileAs(st)) {
          ::close(fd);
          return SystemStatus::failure(5);
        }
      }
    }
    // The lock comes before anything that could empty the file.
    if (access != kAccessReadOnly && S_ISREG(st.st_mode) &&
        lockForWriting(fd) == WriteLock::kHeldElsewhere) {
      ::close(fd);
      return SystemStatus::failure(kSharingViolation);
    }
    const std::optional<uint16_t> free = freeHandle();
    if (!free) {
      ::close(fd);
      return SystemStatus::failure(4);
    }
    // The record and its place in the table come before the file is
    // emptied: a create that finds no memory for them empties no file.
    std::unique_ptr<HostFile> file(new (std::nothrow) HostFile(fd, access, st));
    if (!file) {
      ::close(fd);
      return SystemStatus::failure(kInsufficientMemory);
    }
    // From here on the record closes the descriptor when it goes.
    const size_t slot = slotOf(*free);
    if (slot == files_.size()) files_.emplace_back();
    // A file that is empty already is not cut: on some file systems a cut
    // to nothing marks the file to be written out in full when it closes.
    if (empty && S_ISREG(st.st_mode) && st.st_size != 0 &&
        retryInterrupted([&] { return ftruncate(fd, 0); }) != 0) {
      return statusOf(errno, HostRequest::kCreate);
    }
    for (const std::unique_ptr<HostFile>& other : files_) {
      if (other && other->sameFileAs(st)) {
        other->setShared(true);
        file->setShared(true);
      }
    }
    handle = *free;
    files_[slot] = std::move(file);
    return SystemStatus::success();
  }

  // Finds what a search pattern matches, for findFirst and findNext.
  SystemStatus search(std::string_view pattern, uint8_t attributes) {
    const HostDirectory resolved = resolveDirectory(pattern, {}, &memory_.listed);
    if (!resolved.status.ok()) return resolved.status;
    return searchHostDirectory(resolved.directory, resolved.last, attributes, found_,
                               &memory_.listed);
  }

  // Hands over the next entry found; each is delivered once, so it is
  // moved out, which needs no memory.
  SystemStatus deliverNext(DirectoryEntry& entry) {
    if (foundNext_ >= found_.size()) return SystemStatus::failure(18);
    entry = std::move(found_[foundNext_++]);
    memory_.listed.markDelivered(foundNext_);
    return SystemStatus::success();
  }

  // Takes a closed file out of the sharing marks of the files still open.
  void forget(const HostFile& closed) {
    for (const std::unique_ptr<HostFile>& file : files_) {
      if (!file || !file->sameFileAs(closed)) continue;
      file->setShared(std::any_of(files_.begin(), files_.end(), [&](const auto& other) {
        return other && other != file && other->sameFileAs(*file);
      }));
    }
  }

  [[gnu::noinline]] SystemStatus readSlowly(HostFile* file, std::span<uint8_t> buffer,
                                            uint32_t& count) {
    count = 0;
    if (file == nullptr) return SystemStatus::failure(6);
    if (file->access() == kAccessWriteOnly) return SystemStatus::failure(5);
    if (!file->positioned()) {
      beforeWait();
      const SystemStatus status = writeOutBeforeWaiting();
      if (!status.ok()) return status;
      return file->readStream(buffer, count);
    }
    // Bytes still collected for this file, through any handle, come first.
    if (file->shared()) {
      for (const std::unique_ptr<HostFile>& other : files_) {
        if (!other || !other->sameFileAs(*file)) continue;
        const SystemStatus status = other->flush();
        if (!status.ok()) return status;
      }
    }
    return file->readAtPosition(buffer, count);
  }

  [[gnu::noinline]] SystemStatus writeSlowly(HostFile* file, std::span<const uint8_t> data,
                                             uint32_t& count) {
    count = 0;
    if (file == nullptr) return SystemStatus::failure(6);
    if (file->access() == kAccessReadOnly) return SystemStatus::failure(5);
    if (!file->positioned()) {
      beforeWait();
      return file->writeStream(data, count);
    }
    // What other handles of the file read ahead is old once this is written.
    if (file->shared()) {
      for (const std::unique_ptr<HostFile>& other : files_) {
        if (other && other->sameFileAs(*file)) other->dropReadAhead();
      }
    }
    return file->writeAtPosition(data, count);
  }

  // A stream (a pipe, a terminal, a device) may keep its reader waiting for
  // as long as it likes: what is collected for any file is written out
  // first, so that all the program has written is in its files meanwhile.
  SystemStatus writeOutBeforeWaiting() {
    for (const std::unique_ptr<HostFile>& file : files_) {
      if (!file) continue;
      const SystemStatus status = file->flush();
      if (!status.ok()) return status;
    }
    return SystemStatus::success();
  }

  DirectoryIndex* index() { return memory_.indexed ? &memory_.index : nullptr; }

  // Tells the console that a request may keep the program waiting.
  void beforeWait() {
    if (console_ != nullptr) console_->beforeWait();
  }

  // The cleanup on a termination signal: every collected byte reaches its
  // file and reserved room is given back. It makes no service call.
  static void writeOutEverything(void* context) {
    for (const std::unique_ptr<HostFile>& file : static_cast<LinuxOs*>(context)->files_) {
      if (file) file->writeOut();
    }
  }

  ConsoleLink* const console_;
  // The open files by handle - kFirstHandle; null where a handle is free.
  std::vector<std::unique_ptr<HostFile>> files_;
  std::vector<DirectoryEntry> found_;
  size_t foundNext_ = 0;
  // The short names the searches delivered (typed as they were shown, they
  // open the entries they stood for then, whatever came or went since),
  // the services' own unless they were given a memory to keep them in.
  FolderMemory ownMemory_;
  FolderMemory& memory_;
};

}  // namespace

std::unique_ptr<OsServices> newLinuxOs(ConsoleLink* console, FolderMemory* memory) {
  return std::make_unique<LinuxOs>(console, memory);
}

void writeStartupMessage(std::string_view text) {
  actOnTermination();
  writeAllToStandardOutput(text.data(), text.size());
}

}  // namespace htm2txt
