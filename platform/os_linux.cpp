#include "platform/os_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/pc_codes.h"
#include "platform/host_names.h"
#include "platform/linux_errors.h"
#include "platform/signals_linux.h"
#include "platform/terminal_linux.h"

extern char** environ;

namespace htm2txt {

namespace {

// The system reads 128 bytes after each seek and writes every text and line
// end on its own; these windows turn that into few system calls.
constexpr size_t kReadAheadSize = 64 * 1024;
constexpr size_t kWriteBehindSize = 64 * 1024;

// Handles 0 to 4 were the old system's standard devices.
constexpr uint16_t kFirstHandle = 5;
constexpr uint16_t kDiskFileInformation = 2;  // a file on drive C
constexpr uint8_t kAttributeReadOnly = 0x01;

// Repeats a system call that a signal interrupted. The call is one that
// does not wait, so the signal is acted on at the next service call.
template <class Call>
auto retryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Repeats a call that waits (for a device, a pipe, a terminal); a signal
// that interrupted the wait is acted on before waiting again.
template <class Call>
auto waitRetrying(Call call) {
  decltype(call()) result;
  for (;;) {
    result = call();
    if (result >= 0 || errno != EINTR) return result;
    actOnTermination();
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

struct OpenFile {
  int fd = -1;
  uint8_t access = kAccessReadOnly;
  // A regular file or block device: read and written at its own position,
  // through the read-ahead and write-behind windows. Anything else (a
  // terminal, a pipe) is a stream, read and written straight.
  bool positioned = false;
  bool regular = false;
  bool characterDevice = false;
  uint16_t rawMode = 0;
  dev_t device = 0;
  ino_t inode = 0;

  uint64_t position = 0;

  std::vector<uint8_t> readAhead;
  uint64_t readAheadStart = 0;
  size_t readAheadFill = 0;

  // Bytes accepted but not yet written: they belong at pendingStart, and
  // position is pendingStart + pendingSize while there are any. The
  // buffer is kWriteBehindSize bytes once the file has been written.
  std::unique_ptr<uint8_t[]> pending;
  size_t pendingSize = 0;
  uint64_t pendingStart = 0;
  // Room reserved for the pending bytes, so that they are sure to fit.
  uint64_t reservedStart = 0;
  uint64_t reservedEnd = 0;
  uint64_t reservedHigh = 0;  // the furthest end ever reserved
  bool writeThrough = false;
  // Another open handle refers to the same file: a write through one must
  // drop what the other has read ahead, and a read through one must see
  // what the other has collected.
  bool shared = false;

  bool sameFileAs(const struct stat& st) const { return device == st.st_dev && inode == st.st_ino; }
  bool sameFileAs(const OpenFile& other) const {
    return device == other.device && inode == other.inode;
  }
};

// Writes bytes at an offset until all are written or a failure stops it;
// written tells how many reached the file.
int writeAt(int fd, const uint8_t* data, size_t size, uint64_t offset, size_t& written) {
  written = 0;
  while (written < size) {
    const ssize_t n = retryInterrupted([&] {
      return pwrite(fd, data + written, size - written, static_cast<off_t>(offset + written));
    });
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    written += static_cast<size_t>(n);
  }
  return 0;
}

class LinuxOs final : public OsServices {
 public:
  explicit LinuxOs(LinuxTerminal* terminal) : terminal_(terminal) {
    registerTerminationCleanup(writeOutEverything, this);
  }

  ~LinuxOs() override {
    unregisterTerminationCleanup(writeOutEverything, this);
    for (auto& [handle, file] : files_) {
      flush(*file);
      releaseReservation(*file);
      ::close(file->fd);
    }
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

  void writeStandardOutput(std::string_view text) override {
    actOnTermination();
    writeAllToStandardOutput(text.data(), text.size());
  }

  SystemStatus openHandle(std::string_view name, uint8_t access, uint16_t& handle) override {
    actOnTermination();
    const uint8_t mode = access & 0x07;
    if (mode > kAccessReadWrite) return SystemStatus::failure(12);
    // Only reading may find a long name by its short form: a file the user
    // did not name is never written.
    const HostPath found = findHostPath(name, mode == kAccessReadOnly);
    if (!found.status.ok()) return found.status;

    const int flags = mode == kAccessReadOnly    ? O_RDONLY
                      : mode == kAccessWriteOnly ? O_WRONLY
                                                 : O_RDWR;
    const int fd =
        waitRetrying([&] { return ::open(found.path.c_str(), flags | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return statusOf(errno, HostRequest::kOpen);
    return adopt(fd, mode, false, handle);
  }

  SystemStatus createHandle(std::string_view name, uint8_t attribute, uint16_t& handle) override {
    actOnTermination();
    const HostPath target = newHostPath(name);
    if (!target.status.ok()) return target.status;
    const mode_t permissions = (attribute & kAttributeReadOnly) != 0 ? 0444 : 0666;
    // Emptied only once it is known not to be a file open here already.
    const int fd = waitRetrying([&] {
      return ::open(target.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, permissions);
    });
    if (fd < 0) return statusOf(errno, HostRequest::kCreate);
    return adopt(fd, kAccessReadWrite, true, handle);
  }

  SystemStatus closeHandle(uint16_t handle) override {
    actOnTermination();
    auto it = files_.find(handle);
    if (it == files_.end()) return SystemStatus::failure(6);
    std::unique_ptr<OpenFile> file = std::move(it->second);
    files_.erase(it);
    forget(handle, *file);
    SystemStatus status = flush(*file);
    releaseReservation(*file);
    // A close that a signal interrupted has closed the descriptor all the
    // same on Linux; it is not repeated.
    if (::close(file->fd) != 0 && errno != EINTR && status.ok()) {
      status = statusOf(errno, HostRequest::kClose);
    }
    return status;
  }

  SystemStatus readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) override {
    actOnTermination();
    OpenFile* file = find(handle);
    // The common request: a block that the read-ahead window holds, of a
    // file nothing is being written to.
    if (file != nullptr && file->positioned && file->access != kAccessWriteOnly && !file->shared &&
        file->pendingSize == 0 && file->position >= file->readAheadStart &&
        file->position + buffer.size() <= file->readAheadStart + file->readAheadFill) {
      std::memcpy(buffer.data(), file->readAhead.data() + (file->position - file->readAheadStart),
                  buffer.size());
      file->position += buffer.size();
      count = static_cast<uint32_t>(buffer.size());
      return SystemStatus::success();
    }
    return readSlowly(file, buffer, count);
  }

  [[gnu::noinline]] SystemStatus readSlowly(OpenFile* file, std::span<uint8_t> buffer,
                                            uint32_t& count) {
    count = 0;
    if (file == nullptr) return SystemStatus::failure(6);
    if (file->access == kAccessWriteOnly) return SystemStatus::failure(5);
    if (!file->positioned) {
      const ssize_t n =
          waitRetrying([&] { return ::read(file->fd, buffer.data(), buffer.size()); });
      if (n < 0) return statusOf(errno, HostRequest::kRead);
      count = static_cast<uint32_t>(n);
      return SystemStatus::success();
    }
    // Bytes still collected for this file, through any handle, come first.
    if (file->shared) {
      for (auto& [other, otherFile] : files_) {
        if (otherFile->sameFileAs(*file)) {
          const SystemStatus status = flush(*otherFile);
          if (!status.ok()) return status;
        }
      }
    } else {
      const SystemStatus status = flush(*file);
      if (!status.ok()) return status;
    }
    size_t done = 0;
    while (done < buffer.size()) {
      const uint64_t windowEnd = file->readAheadStart + file->readAheadFill;
      if (file->position < file->readAheadStart || file->position >= windowEnd) {
        const SystemStatus status = fillReadAhead(*file);
        if (!status.ok()) return status;
        if (file->readAheadFill == 0) break;  // the end of the file
        continue;
      }
      const size_t offset = static_cast<size_t>(file->position - file->readAheadStart);
      const size_t n = std::min(buffer.size() - done, file->readAheadFill - offset);
      std::memcpy(buffer.data() + done, file->readAhead.data() + offset, n);
      done += n;
      file->position += n;
    }
    count = static_cast<uint32_t>(done);
    return SystemStatus::success();
  }

  SystemStatus writeHandle(uint16_t handle, std::span<const uint8_t> data,
                           uint32_t& count) override {
    actOnTermination();
    OpenFile* file = find(handle);
    // The common request: bytes that join those being collected, within the
    // room reserved for them.
    if (file != nullptr && file->pendingSize != 0 && !data.empty() && !file->shared &&
        !file->writeThrough && file->pendingSize + data.size() <= kWriteBehindSize &&
        file->position >= file->reservedStart &&
        file->position + data.size() <= file->reservedEnd) {
      std::memcpy(file->pending.get() + file->pendingSize, data.data(), data.size());
      file->pendingSize += data.size();
      file->position += data.size();
      count = static_cast<uint32_t>(data.size());
      return SystemStatus::success();
    }
    return writeSlowly(file, data, count);
  }

  [[gnu::noinline]] SystemStatus writeSlowly(OpenFile* file, std::span<const uint8_t> data,
                                             uint32_t& count) {
    count = 0;
    if (file == nullptr) return SystemStatus::failure(6);
    if (file->access == kAccessReadOnly) return SystemStatus::failure(5);
    if (!file->positioned) return writeStream(*file, data, count);

    if (file->shared) {
      for (auto& [other, otherFile] : files_) {
        if (otherFile->sameFileAs(*file)) otherFile->readAheadFill = 0;
      }
    } else {
      file->readAheadFill = 0;
    }
    if (data.empty()) return setLength(*file);

    const uint64_t end = file->position + data.size();
    if (!file->writeThrough && !reserve(*file, end)) {
      // From here on every request goes straight to the file, so the one
      // that meets the full disk learns exactly what fit.
      const SystemStatus status = flush(*file);
      if (!status.ok()) return status;
      file->writeThrough = true;
    }
    if (!file->writeThrough && file->pendingSize + data.size() > kWriteBehindSize) {
      const SystemStatus status = flush(*file);
      if (!status.ok()) return status;
    }
    if (file->writeThrough || data.size() >= kWriteBehindSize) {
      return writeStraight(*file, data, count);
    }
    if (file->pendingSize == 0) {
      if (!file->pending)
        file->pending = std::make_unique_for_overwrite<uint8_t[]>(kWriteBehindSize);
      file->pendingStart = file->position;
    }
    std::memcpy(file->pending.get() + file->pendingSize, data.data(), data.size());
    file->pendingSize += data.size();
    file->position = end;
    count = static_cast<uint32_t>(data.size());
    return SystemStatus::success();
  }

  SystemStatus setPosition(uint16_t handle, uint64_t offset) override {
    actOnTermination();
    OpenFile* file = find(handle);
    if (file == nullptr) return SystemStatus::failure(6);
    if (!file->positioned) return SystemStatus::success();  // a stream has no position
    const SystemStatus status = flush(*file);
    if (!status.ok()) return status;
    file->position = offset;
    return SystemStatus::success();
  }

  SystemStatus deviceInformation(uint16_t handle, uint16_t& info) override {
    actOnTermination();
    OpenFile* file = find(handle);
    if (file == nullptr) return SystemStatus::failure(6);
    // A device always offers input; a read of 0 bytes is its end.
    info =
        file->characterDevice
            ? static_cast<uint16_t>(kDeviceIsCharacterDevice | kDeviceInputNotAtEnd | file->rawMode)
            : kDiskFileInformation;
    return SystemStatus::success();
  }

  SystemStatus setDeviceInformation(uint16_t handle, uint16_t info) override {
    actOnTermination();
    OpenFile* file = find(handle);
    if (file == nullptr) return SystemStatus::failure(6);
    // Linux devices pass every byte as it is already: raw mode is only noted.
    if (file->characterDevice) file->rawMode = info & kDeviceRawMode;
    return SystemStatus::success();
  }

  uint8_t consoleKeyIn() override {
    actOnTermination();
    if (terminal_ == nullptr) return kEndOfFileMark;
    const uint8_t key = terminal_->readKeyByte();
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
    const HostDirectory resolved = resolveDirectory(pattern, true);
    if (!resolved.status.ok()) return resolved.status;
    const SystemStatus status =
        searchHostDirectory(resolved.directory, resolved.last, attributes, found_);
    if (!status.ok()) return status;
    if (found_.empty()) return SystemStatus::failure(18);
    entry = found_[foundNext_++];
    return SystemStatus::success();
  }

  SystemStatus findNext(DirectoryEntry& entry) override {
    actOnTermination();
    if (foundNext_ >= found_.size()) return SystemStatus::failure(18);
    entry = found_[foundNext_++];
    return SystemStatus::success();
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
  // Takes a freshly opened descriptor into the handle table. A disk file
  // open here already is never opened for writing again: that would empty
  // or overwrite what is being read or written (the output name can lead to
  // the input file through a link, or when a long name is cut for both).
  // Devices lose nothing that way and may be opened as often as asked.
  SystemStatus adopt(int fd, uint8_t access, bool empty, uint16_t& handle) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return statusOf(error, HostRequest::kOpen);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return SystemStatus::failure(5);
    }
    if (access != kAccessReadOnly && S_ISREG(st.st_mode)) {
      for (const auto& [other, file] : files_) {
        if (file->sameFileAs(st)) {
          ::close(fd);
          return SystemStatus::failure(5);
        }
      }
    }
    std::optional<uint16_t> free = freeHandle();
    if (!free) {
      ::close(fd);
      return SystemStatus::failure(4);
    }
    if (empty && S_ISREG(st.st_mode) && retryInterrupted([&] { return ftruncate(fd, 0); }) != 0) {
      const int error = errno;
      ::close(fd);
      return statusOf(error, HostRequest::kCreate);
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->access = access;
    file->regular = S_ISREG(st.st_mode);
    file->positioned = file->regular || S_ISBLK(st.st_mode);
    file->characterDevice = S_ISCHR(st.st_mode);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    handle = *free;
    for (auto& [other, otherFile] : files_) {
      if (otherFile->sameFileAs(st)) otherFile->shared = file->shared = true;
    }
    const size_t slot = static_cast<size_t>(handle) - kFirstHandle;
    if (byHandle_.size() <= slot) byHandle_.resize(slot + 1);
    byHandle_[slot] = file.get();
    files_[handle] = std::move(file);
    return SystemStatus::success();
  }

  // Takes a closed handle out of the index and the sharing marks.
  void forget(uint16_t handle, const OpenFile& closed) {
    byHandle_[static_cast<size_t>(handle) - kFirstHandle] = nullptr;
    for (auto& [handleOfFile, file] : files_) {
      if (!file->sameFileAs(closed)) continue;
      const uint16_t self = handleOfFile;
      const OpenFile& kept = *file;
      file->shared = std::any_of(files_.begin(), files_.end(), [&](const auto& entry) {
        return entry.first != self && entry.second->sameFileAs(kept);
      });
    }
  }

  std::optional<uint16_t> freeHandle() const {
    uint32_t candidate = kFirstHandle;
    for (const auto& [handle, file] : files_) {
      if (handle != candidate) break;
      ++candidate;
    }
    if (candidate > UINT16_MAX) return std::nullopt;
    return static_cast<uint16_t>(candidate);
  }

  // Every read and write request looks its handle up: an index, not a search.
  OpenFile* find(uint16_t handle) {
    const size_t slot = static_cast<size_t>(handle) - kFirstHandle;
    return handle >= kFirstHandle && slot < byHandle_.size() ? byHandle_[slot] : nullptr;
  }

  SystemStatus fillReadAhead(OpenFile& file) {
    if (file.readAhead.empty()) file.readAhead.resize(kReadAheadSize);
    file.readAheadStart = file.position;
    file.readAheadFill = 0;
    const ssize_t n = retryInterrupted([&] {
      return pread(file.fd, file.readAhead.data(), kReadAheadSize,
                   static_cast<off_t>(file.position));
    });
    if (n < 0) return statusOf(errno, HostRequest::kRead);
    file.readAheadFill = static_cast<size_t>(n);
    return SystemStatus::success();
  }

  // Makes sure the bytes up to end will fit on the disk once written: room
  // is reserved ahead, a window at a time. False when none can be had.
  static bool reserve(OpenFile& file, uint64_t end) {
    if (file.position >= file.reservedStart && end <= file.reservedEnd) return true;
    uint64_t target = std::max(end, file.position + kWriteBehindSize);
    // No room is reserved past the file-size limit, where no byte can be
    // written: a request that reaches past it goes straight to the file,
    // which takes what fits below the limit.
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      target = std::min<uint64_t>(target, limit.rlim_cur);
      if (target < end) return false;
    }
    const int result = retryInterrupted([&] {
      return fallocate(file.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(file.position),
                       static_cast<off_t>(target - file.position));
    });
    if (result != 0) return false;
    file.reservedStart = file.position;
    file.reservedEnd = target;
    file.reservedHigh = std::max(file.reservedHigh, target);
    return true;
  }

  // Gives back the room reserved beyond the end of the file: a cut at the
  // length the file has drops the blocks past it.
  static void releaseReservation(OpenFile& file) {
    if (file.reservedHigh == 0) return;
    struct stat st;
    if (fstat(file.fd, &st) == 0 && file.reservedHigh > static_cast<uint64_t>(st.st_size)) {
      retryInterrupted([&] { return ftruncate(file.fd, st.st_size); });
    }
    file.reservedStart = file.reservedEnd = file.reservedHigh = 0;
  }

  // Writes the collected bytes to the file. They had room reserved, so
  // this fails only on a fault of the disk.
  static SystemStatus flush(OpenFile& file) {
    if (file.pendingSize == 0) return SystemStatus::success();
    size_t written;
    const int error =
        writeAt(file.fd, file.pending.get(), file.pendingSize, file.pendingStart, written);
    file.pendingSize = 0;
    if (error != 0) return statusOf(error, HostRequest::kFlush);
    return SystemStatus::success();
  }

  static SystemStatus writeStraight(OpenFile& file, std::span<const uint8_t> data,
                                    uint32_t& count) {
    size_t written;
    const int error = writeAt(file.fd, data.data(), data.size(), file.position, written);
    file.position += written;
    count = static_cast<uint32_t>(written);
    if (error == 0) return SystemStatus::success();
    return statusOf(error, HostRequest::kWrite);
  }

  // Writing zero bytes sets the length of the file to the position; room
  // reserved beyond it goes with the cut.
  static SystemStatus setLength(OpenFile& file) {
    const SystemStatus status = flush(file);
    if (!status.ok()) return status;
    if (!file.regular) return SystemStatus::success();
    if (retryInterrupted([&] { return ftruncate(file.fd, static_cast<off_t>(file.position)); }) !=
        0) {
      return statusOf(errno, HostRequest::kFlush);
    }
    file.reservedEnd = std::min(file.reservedEnd, file.position);
    file.reservedHigh = std::min(file.reservedHigh, file.position);
    return SystemStatus::success();
  }

  static SystemStatus writeStream(OpenFile& file, std::span<const uint8_t> data, uint32_t& count) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n =
          waitRetrying([&] { return ::write(file.fd, data.data() + done, data.size() - done); });
      if (n <= 0) {
        const HostFailure failure = failureOf(n < 0 ? errno : ENOSPC, HostRequest::kWrite);
        if (failure.diskFull || done > 0) break;
        return failure.status;
      }
      done += static_cast<size_t>(n);
    }
    count = static_cast<uint32_t>(done);
    return SystemStatus::success();
  }

  // The cleanup on a termination signal: every collected byte reaches its
  // file and reserved room is given back. It makes no service call.
  static void writeOutEverything(void* context) {
    auto* os = static_cast<LinuxOs*>(context);
    for (auto& [handle, file] : os->files_) {
      flush(*file);
      releaseReservation(*file);
    }
  }

  LinuxTerminal* terminal_;
  std::map<uint16_t, std::unique_ptr<OpenFile>> files_;
  std::vector<OpenFile*> byHandle_;  // files_ by handle - kFirstHandle
  std::vector<DirectoryEntry> found_;
  size_t foundNext_ = 0;
};

}  // namespace

std::unique_ptr<OsServices> newLinuxOs(LinuxTerminal* terminal) {
  return std::make_unique<LinuxOs>(terminal);
}

}  // namespace htm2txt
