#include "platform/os/host_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "platform/os/linux_errors.h"

namespace htm2txt {

namespace {

constexpr uint16_t kDiskFileInformation = 2;  // a file on drive C

// The pieces a write goes on in once the disk is full: none lies across
// two blocks of any file system.
constexpr size_t kFullDiskPiece = 512;

// Writes bytes at an offset until all are written or a failure stops it;
// written tells how many reached the file. The result is the errno value
// of the failure, 0 when all were written.
//
// A large write that meets a full disk may stop before the last block
// there was room for: the page cache can take the bytes in large pieces,
// each of which fails when not all of its blocks can be had. So once the
// disk is full, the rest goes in pieces of 512 bytes, each within one
// block, until one finds no room: the file then holds every byte that fit,
// as it would after writes of a line at a time.
int writeAt(int fd, const uint8_t* data, size_t size, uint64_t offset, size_t& written) {
  written = 0;
  bool full = false;
  while (written < size) {
    const uint64_t at = offset + written;
    size_t ask = size - written;
    if (full) ask = std::min<size_t>(ask, kFullDiskPiece - at % kFullDiskPiece);
    const ssize_t n =
        retryInterrupted([&] { return pwrite(fd, data + written, ask, static_cast<off_t>(at)); });
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : ENOSPC;
    if (full || (error != ENOSPC && error != EDQUOT)) return error;
    full = true;
  }
  return 0;
}

}  // namespace

WriteLock lockForWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start and l_len 0: the whole file, however long
  if (retryInterrupted([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0) {
    return WriteLock::kTaken;
  }
  // Whatever else stops the lock (ENOLCK, EOPNOTSUPP, EINVAL where the file
  // system or the kernel cannot lock) leaves the file as writable as it
  // was without one.
  return errno == EAGAIN || errno == EACCES ? WriteLock::kHeldElsewhere : WriteLock::kUnavailable;
}

HostFile::HostFile(int fd, uint8_t access, const struct stat& st)
    : fd_(fd),
      access_(access),
      positioned_(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)),
      regular_(S_ISREG(st.st_mode)),
      characterDevice_(S_ISCHR(st.st_mode)),
      device_(st.st_dev),
      inode_(st.st_ino) {}

HostFile::~HostFile() {
  if (fd_ < 0) return;
  writeOut();
  ::close(fd_);
}

uint16_t HostFile::deviceInformation() const {
  return characterDevice_
             ? static_cast<uint16_t>(kDeviceIsCharacterDevice | kDeviceInputNotAtEnd | rawMode_)
             : kDiskFileInformation;
}

void HostFile::setDeviceInformation(uint16_t info) {
  if (characterDevice_) rawMode_ = info & kDeviceRawMode;
}

SystemStatus HostFile::readAtPosition(std::span<uint8_t> buffer, uint32_t& count) {
  count = 0;
  const SystemStatus status = flush();
  if (!status.ok()) return status;
  if (!haveReadAhead()) return readStraight(buffer, count);
  size_t done = 0;
  while (done < buffer.size()) {
    const uint64_t windowEnd = readAheadStart_ + readAheadFill_;
    if (position_ < readAheadStart_ || position_ >= windowEnd) {
      // What is left to read fills a window or more: it goes straight
      // into the buffer, without passing through the window.
      if (buffer.size() - done >= kReadAheadSize) {
        uint32_t straight = 0;
        const SystemStatus read = readStraight(buffer.subspan(done), straight);
        if (read.ok()) count = static_cast<uint32_t>(done) + straight;
        return read;
      }
      const SystemStatus filled = fillReadAhead();
      if (!filled.ok()) return filled;
      if (readAheadFill_ == 0) break;  // the end of the file
      continue;
    }
    const size_t offset = static_cast<size_t>(position_ - readAheadStart_);
    const size_t n = std::min(buffer.size() - done, readAheadFill_ - offset);
    std::memcpy(buffer.data() + done, readAhead_.get() + offset, n);
    done += n;
    position_ += n;
  }
  count = static_cast<uint32_t>(done);
  return SystemStatus::success();
}

SystemStatus HostFile::readStream(std::span<uint8_t> buffer, uint32_t& count) {
  count = 0;
  const ssize_t n = waitRetrying([&] { return ::read(fd_, buffer.data(), buffer.size()); });
  if (n < 0) return statusOf(errno, HostRequest::kRead);
  count = static_cast<uint32_t>(n);
  return SystemStatus::success();
}

SystemStatus HostFile::writeAtPosition(std::span<const uint8_t> data, uint32_t& count) {
  count = 0;
  dropReadAhead();
  if (data.empty()) return setLength();

  // Bytes too many to collect are written at once: the request itself
  // learns how many fit, so they need no room reserved.
  if (data.size() >= kWriteBehindSize) {
    const SystemStatus status = flush();
    if (!status.ok()) return status;
    return writeStraight(data, count);
  }
  const uint64_t end = position_ + data.size();
  if (!writeThrough_ && !reserve(end)) {
    // From here on every request goes straight to the file, so the one
    // that meets the full disk learns exactly what fit.
    const SystemStatus status = flush();
    if (!status.ok()) return status;
    writeThrough_ = true;
  }
  if (!writeThrough_ && pendingSize_ + data.size() > kWriteBehindSize) {
    const SystemStatus status = flush();
    if (!status.ok()) return status;
  }
  if (writeThrough_) return writeStraight(data, count);
  if (pendingSize_ == 0) {
    if (!pending_) pending_.reset(new (std::nothrow) uint8_t[kWriteBehindSize]);
    // Without memory for the buffer, the bytes go to the file at once.
    if (!pending_) return writeStraight(data, count);
    pendingStart_ = position_;
  }
  std::memcpy(pending_.get() + pendingSize_, data.data(), data.size());
  pendingSize_ += data.size();
  position_ = end;
  count = static_cast<uint32_t>(data.size());
  return SystemStatus::success();
}

SystemStatus HostFile::writeStream(std::span<const uint8_t> data, uint32_t& count) {
  count = 0;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        waitRetrying([&] { return ::write(fd_, data.data() + done, data.size() - done); });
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

SystemStatus HostFile::flush() {
  if (pendingSize_ == 0) return SystemStatus::success();
  size_t written;
  const int error = writeAt(fd_, pending_.get(), pendingSize_, pendingStart_, written);
  pendingSize_ = 0;
  if (error != 0) return statusOf(error, HostRequest::kFlush);
  return SystemStatus::success();
}

SystemStatus HostFile::setPosition(uint64_t offset) {
  if (!positioned_) return SystemStatus::success();
  const SystemStatus status = flush();
  if (!status.ok()) return status;
  position_ = offset;
  return SystemStatus::success();
}

SystemStatus HostFile::close() {
  SystemStatus status = flush();
  releaseReservation();
  // A close that a signal interrupted has closed the descriptor all the
  // same on Linux; it is not repeated.
  if (::close(fd_) != 0 && errno != EINTR && status.ok()) {
    status = statusOf(errno, HostRequest::kClose);
  }
  fd_ = -1;
  return status;
}

void HostFile::writeOut() {
  flush();
  releaseReservation();
}

// Whether the window has its memory, which is taken at the first read.
bool HostFile::haveReadAhead() {
  if (!readAhead_) readAhead_.reset(new (std::nothrow) uint8_t[kReadAheadSize]);
  return readAhead_ != nullptr;
}

SystemStatus HostFile::fillReadAhead() {
  readAheadStart_ = position_;
  readAheadFill_ = 0;
  const ssize_t n = retryInterrupted(
      [&] { return pread(fd_, readAhead_.get(), kReadAheadSize, static_cast<off_t>(position_)); });
  if (n < 0) return statusOf(errno, HostRequest::kRead);
  readAheadFill_ = static_cast<size_t>(n);
  return SystemStatus::success();
}

// A read without the window: as many bytes as the file has at the
// position, up to the buffer's size.
SystemStatus HostFile::readStraight(std::span<uint8_t> buffer, uint32_t& count) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = retryInterrupted([&] {
      return pread(fd_, buffer.data() + done, buffer.size() - done,
                   static_cast<off_t>(position_ + done));
    });
    if (n < 0) return statusOf(errno, HostRequest::kRead);
    if (n == 0) break;  // the end of the file
    done += static_cast<size_t>(n);
  }
  position_ += done;
  count = static_cast<uint32_t>(done);
  return SystemStatus::success();
}

// Makes sure the bytes up to end will fit on the disk once written: room
// is reserved ahead, a buffer's size at a time. False when none can be had.
bool HostFile::reserve(uint64_t end) {
  if (position_ >= reservedStart_ && end <= reservedEnd_) return true;
  uint64_t target = std::max(end, position_ + kWriteBehindSize);
  // No room is reserved past the file-size limit, where no byte can be
  // written: a request that reaches past it goes straight to the file,
  // which takes what fits below the limit.
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    target = std::min<uint64_t>(target, limit.rlim_cur);
    if (target < end) return false;
  }
  // The room is counted as reserved before it is asked for, and stays
  // counted when the call fails: whatever ends the program from here on
  // gives back all that the call may have taken, also the part of the
  // room that a call failing on a full disk took before it failed.
  reservedHigh_ = std::max(reservedHigh_, target);
  const int result = retryInterrupted([&] {
    return fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(position_),
                     static_cast<off_t>(target - position_));
  });
  if (result != 0) return false;
  reservedStart_ = position_;
  reservedEnd_ = target;
  return true;
}

// Gives back the room reserved beyond the end of the file: a cut at the
// length the file has drops the blocks past it.
void HostFile::releaseReservation() {
  if (reservedHigh_ == 0) return;
  struct stat st;
  if (fstat(fd_, &st) == 0 && reservedHigh_ > static_cast<uint64_t>(st.st_size)) {
    retryInterrupted([&] { return ftruncate(fd_, st.st_size); });
  }
  reservedStart_ = reservedEnd_ = reservedHigh_ = 0;
}

SystemStatus HostFile::writeStraight(std::span<const uint8_t> data, uint32_t& count) {
  size_t written;
  const int error = writeAt(fd_, data.data(), data.size(), position_, written);
  position_ += written;
  count = static_cast<uint32_t>(written);
  if (error == 0) return SystemStatus::success();
  return statusOf(error, HostRequest::kWrite);
}

// Writing zero bytes sets the length of the file to the position; room
// reserved beyond it goes with the cut.
SystemStatus HostFile::setLength() {
  const SystemStatus status = flush();
  if (!status.ok()) return status;
  if (!regular_) return SystemStatus::success();
  // A file of that length already, with no room reserved past it, stays
  // as it is (a cut to nothing would mark it to be written out in full
  // when it closes, on some file systems).
  struct stat st;
  if (reservedHigh_ <= position_ && fstat(fd_, &st) == 0 &&
      static_cast<uint64_t>(st.st_size) == position_) {
    return SystemStatus::success();
  }
  if (retryInterrupted([&] { return ftruncate(fd_, static_cast<off_t>(position_)); }) != 0) {
    return statusOf(errno, HostRequest::kFlush);
  }
  reservedEnd_ = std::min(reservedEnd_, position_);
  reservedHigh_ = std::min(reservedHigh_, position_);
  return SystemStatus::success();
}

}  // namespace htm2txt
