// One open file of the Linux file services: its descriptor and, for a file
// read and written at its own position, the read-ahead window, the
// write-behind buffer and the room reserved on the disk for what that
// buffer collects.
//
// The system reads 128 bytes after each seek and writes every text and line
// end on its own; the window and the buffer turn that into few system
// calls. Bytes read come from the window while it holds them; bytes written
// are collected while they join those collected and fit in the room
// reserved for them, and reach the file at a seek, a read, a zero-byte
// write, the close, when the buffer is full, or before any handle reads a
// stream, which may keep its reader waiting. Room is reserved ahead
// (without changing the file's length) so that collected bytes are sure to
// fit; when none can be had, every write from then on goes straight to the
// file, so that the one that meets a full disk learns exactly what fit.
// A window or a buffer that finds no memory is done without: reads and
// writes then go straight to the file, with the same results.
//
// A HostFile knows nothing of other handles. The services keep the rules
// between handles of the same file: its `shared` mark stops the fast paths,
// a write drops what the others read ahead (dropReadAhead), and a read
// first writes out what the others collected (flush).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "base/os_services.h"

namespace htm2txt {

inline constexpr size_t kReadAheadSize = 64 * 1024;

// How the lock of a file opened for writing came out.
enum class WriteLock {
  kTaken,          // this descriptor holds it until it is closed
  kHeldElsewhere,  // another open of the file (another program) holds it
  kUnavailable,    // the file system cannot lock: the file is written without
};

// Takes the exclusive lock of the whole regular file open on fd for
// writing, without waiting: an open file description lock, which goes with
// the last descriptor of this open (the close, or the end of the process,
// SIGKILL included), and which closing another descriptor of the same file
// does not drop. A second open of the file for writing, by this process or
// another, finds it held.
WriteLock lockForWriting(int fd);
inline constexpr size_t kWriteBehindSize = 64 * 1024;

class HostFile final {
 public:
  // Takes over fd, opened with access (kAccessReadOnly, kAccessWriteOnly or
  // kAccessReadWrite), of the file that st describes.
  HostFile(int fd, uint8_t access, const struct stat& st);
  // Writes out what is collected, gives back the reserved room and closes
  // the descriptor, unless close() did so already; failures are lost.
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  uint8_t access() const { return access_; }
  // A regular file or a block device, read and written at its own position
  // through the window and the buffer. Anything else (a terminal, a pipe, a
  // character device) is a stream, read and written straight.
  bool positioned() const { return positioned_; }
  bool sameFileAs(const struct stat& st) const {
    return device_ == st.st_dev && inode_ == st.st_ino;
  }
  bool sameFileAs(const HostFile& other) const {
    return device_ == other.device_ && inode_ == other.inode_;
  }
  // Whether another open handle refers to the same file.
  bool shared() const { return shared_; }
  void setShared(bool shared) { shared_ = shared; }

  // The device information word: a character device with its raw-mode bit,
  // else a file on drive C. A device always offers input; a read of 0
  // bytes is its end.
  uint16_t deviceInformation() const;
  // Notes the raw-mode bit of a character device; Linux devices pass every
  // byte as it is already.
  void setDeviceInformation(uint16_t info);

  // The common read of a positioned file: when the window holds all of
  // buffer's bytes at the position, of a file with nothing collected and no
  // other handle, copies them and gives true; false leaves everything as
  // it was, for readAtPosition.
  bool readFromWindow(std::span<uint8_t> buffer, uint32_t& count) {
    if (positioned_ && access_ != kAccessWriteOnly && !shared_ && pendingSize_ == 0 &&
        position_ >= readAheadStart_ &&
        position_ + buffer.size() <= readAheadStart_ + readAheadFill_) {
      std::memcpy(buffer.data(), readAhead_.get() + (position_ - readAheadStart_), buffer.size());
      position_ += buffer.size();
      count = static_cast<uint32_t>(buffer.size());
      return true;
    }
    return false;
  }

  // Reads up to buffer.size() bytes at the position of a positioned file:
  // what this handle collected is written out first; then the bytes come
  // from the window, filled anew wherever it does not hold them (straight
  // from the file when there is no memory for a window). count is 0 at the
  // end of the file.
  SystemStatus readAtPosition(std::span<uint8_t> buffer, uint32_t& count);

  // Reads what a stream has, waiting for at least one byte.
  SystemStatus readStream(std::span<uint8_t> buffer, uint32_t& count);

  // The common write of a positioned file: bytes that join those being
  // collected, within the buffer and the reserved room, of a file with no
  // other handle; false leaves everything as it was, for writeAtPosition.
  bool writeIntoBuffer(std::span<const uint8_t> data, uint32_t& count) {
    if (pendingSize_ != 0 && !data.empty() && !shared_ && !writeThrough_ &&
        pendingSize_ + data.size() <= kWriteBehindSize && position_ >= reservedStart_ &&
        position_ + data.size() <= reservedEnd_) {
      std::memcpy(pending_.get() + pendingSize_, data.data(), data.size());
      pendingSize_ += data.size();
      position_ += data.size();
      count = static_cast<uint32_t>(data.size());
      return true;
    }
    return false;
  }

  // Writes data at the position of a positioned file, dropping this
  // handle's window. Zero bytes set the length of the file to the position.
  // A count below data.size() with success means the disk is full.
  SystemStatus writeAtPosition(std::span<const uint8_t> data, uint32_t& count);

  // Writes data to a stream, waiting until it has taken all; a count below
  // data.size() with success means the device is full.
  SystemStatus writeStream(std::span<const uint8_t> data, uint32_t& count);

  // Forgets what the window holds: another handle wrote to the file.
  void dropReadAhead() { readAheadFill_ = 0; }

  // Writes the collected bytes to the file. They had room reserved, so
  // this fails only on a fault of the disk or past the file-size limit.
  SystemStatus flush();

  // Sets the position of a positioned file, after writing out what is
  // collected; a stream has no position, and nothing happens.
  SystemStatus setPosition(uint64_t offset);

  // Writes out what is collected, gives back the reserved room and closes
  // the descriptor; the first failure of these is the result.
  SystemStatus close();

  // The cleanup on a termination signal: every collected byte reaches the
  // file and reserved room is given back. It makes no service call.
  void writeOut();

 private:
  bool haveReadAhead();
  SystemStatus fillReadAhead();
  SystemStatus readStraight(std::span<uint8_t> buffer, uint32_t& count);
  bool reserve(uint64_t end);
  void releaseReservation();
  SystemStatus writeStraight(std::span<const uint8_t> data, uint32_t& count);
  SystemStatus setLength();

  int fd_;
  const uint8_t access_;
  const bool positioned_;
  const bool regular_;
  const bool characterDevice_;
  uint16_t rawMode_ = 0;
  const dev_t device_;
  const ino_t inode_;
  bool shared_ = false;

  uint64_t position_ = 0;

  // The window: readAheadFill_ bytes of the file from readAheadStart_ on,
  // in kReadAheadSize bytes once the file has been read.
  std::unique_ptr<uint8_t[]> readAhead_;
  uint64_t readAheadStart_ = 0;
  size_t readAheadFill_ = 0;

  // Bytes accepted but not yet written: they belong at pendingStart_, and
  // the position is pendingStart_ + pendingSize_ while there are any. The
  // buffer is kWriteBehindSize bytes once bytes have been collected.
  std::unique_ptr<uint8_t[]> pending_;
  size_t pendingSize_ = 0;
  uint64_t pendingStart_ = 0;
  // Room reserved for the pending bytes, so that they are sure to fit.
  uint64_t reservedStart_ = 0;
  uint64_t reservedEnd_ = 0;
  uint64_t reservedHigh_ = 0;  // the furthest end ever asked for
  bool writeThrough_ = false;
};

}  // namespace htm2txt
