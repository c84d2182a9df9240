// The operating-system services the system relies on: files, directory
// search, free space, the console byte services, version and environment.
//
// The system's own code reaches the operating system only through this
// contract. A failure is never thrown from here: each call that can fail
// returns a SystemStatus, which callSystem (runtime/errors.h) turns into a
// numbered run-time error. Outputs are written through reference parameters
// and are meaningful only when the status is a success.
//
// Names are byte strings in the PC's character set (code page 437), without
// a terminating zero; a name holds no zero byte. A name to open or create
// comes upper-cased, as the old system received it; beside it may come its
// spelling, the same bytes as the user typed them, for a host whose names
// tell letter cases apart: among the entries that match a component of the
// name without regard to case, the one spelled so is taken first. An empty
// spelling, or one that is not the name in other letter cases, is none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace htm2txt {

// How one operating-system request ended. The fields fill four bytes
// without padding, in this order, so that GCC returns a status in a
// register at once; with a gap it assembles the status on the stack first,
// and the caller's load waits for those stores (bench/file_services_bench:
// 128-byte reads through the Linux services took 2.5 times as long).
struct SystemStatus {
  // The operating system's error code (the extended code from version 3 on)
  // when failed is set: 2 no such file, 3 no such path, 5 access denied, ...
  uint16_t systemCode = 0;
  bool failed = false;
  // 0 when no critical error was reported during the call; otherwise 1 plus
  // the device error code (0 write-protected ... 12 general failure). A
  // critical error decides the outcome whatever the call itself returned.
  uint8_t deviceError = 0;

  static SystemStatus success() { return {}; }
  static SystemStatus failure(uint16_t code) { return {code, true, 0}; }
  static SystemStatus deviceFailure(uint8_t deviceCode) {
    return {0, true, static_cast<uint8_t>(deviceCode + 1)};
  }
  bool ok() const { return !failed && deviceError == 0; }
};

struct SystemVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

// Access codes of the open service.
inline constexpr uint8_t kAccessReadOnly = 0;
inline constexpr uint8_t kAccessWriteOnly = 1;
inline constexpr uint8_t kAccessReadWrite = 2;

// Bits of the device information word.
inline constexpr uint16_t kDeviceIsCharacterDevice = 0x80;  // bit 7
inline constexpr uint16_t kDeviceInputNotAtEnd = 0x40;      // bit 6, character devices
inline constexpr uint16_t kDeviceRawMode = 0x20;            // bit 5, character devices

// Attribute bits of a directory entry.
inline constexpr uint8_t kAttributeDirectory = 0x10;

// One entry delivered by the directory search.
struct DirectoryEntry {
  uint8_t attribute = 0;
  std::string name;  // code page 437 bytes, as the directory holds the name
};

// The free space of a drive, as the free-space service reports it.
struct FreeSpace {
  uint32_t sectorsPerCluster = 0;
  uint64_t freeClusters = 0;
  uint32_t bytesPerSector = 0;
};

class OsServices {
 public:
  OsServices() = default;
  OsServices(const OsServices&) = delete;
  OsServices& operator=(const OsServices&) = delete;
  virtual ~OsServices() = default;

  // Major and minor version number of the operating system.
  virtual SystemVersion version() = 0;

  // The environment block: one "NAME=value" entry per element, in order.
  virtual std::vector<std::string> environment() = 0;

  // Writes a start-up message to the standard output, with nothing added.
  virtual void writeStandardOutput(std::string_view text) = 0;

  // Opens an existing file. access is kAccessReadOnly, kAccessWriteOnly or
  // kAccessReadWrite, with sharing bits 4 to 6; spelling as above. System
  // code 2 means there is no such file; 3 no such path; 4 no free handle; 5
  // access denied; 32 (a sharing violation) a file that another program
  // has open for writing, when opened with write access. An open for
  // writing keeps that from every other such open until its handle is
  // closed or the program ends, however it ends. A failed open leaves the
  // file as it was.
  virtual SystemStatus openHandle(std::string_view name, uint8_t access, uint16_t& handle,
                                  std::string_view spelling = {}) = 0;

  // Creates a file, or empties it when it exists, opened for reading and
  // writing. attribute 0 is a normal file; spelling as above. An existing
  // file that another program has open for writing is not emptied: system
  // code 32, as for openHandle, whose lock the new handle takes as well.
  virtual SystemStatus createHandle(std::string_view name, uint8_t attribute, uint16_t& handle,
                                    std::string_view spelling = {}) = 0;

  // Closes a handle. Every byte written through it has reached the file by
  // the time this returns, or the failure says why not.
  virtual SystemStatus closeHandle(uint16_t handle) = 0;

  // Reads up to buffer.size() bytes at the current position; count is the
  // number read, 0 at the end of the data.
  virtual SystemStatus readHandle(uint16_t handle, std::span<uint8_t> buffer, uint32_t& count) = 0;

  // Writes data at the current position; count is the number written. A
  // count below data.size() with success means the disk is full. Writing
  // zero bytes sets the file's length to the current position.
  virtual SystemStatus writeHandle(uint16_t handle, std::span<const uint8_t> data,
                                   uint32_t& count) = 0;

  // Sets the current position, counted in bytes from the start of the file.
  virtual SystemStatus setPosition(uint16_t handle, uint64_t offset) = 0;

  // The device information word of a handle (kDevice... bits).
  virtual SystemStatus deviceInformation(uint16_t handle, uint16_t& info) = 0;

  // Sets the device information word of a character device (raw mode).
  virtual SystemStatus setDeviceInformation(uint16_t handle, uint16_t info) = 0;

  // Console byte input: waits for one key and gives its character code,
  // without echo.
  virtual uint8_t consoleKeyIn() = 0;

  // Console byte output: shows one byte.
  virtual void consoleByteOut(uint8_t byte) = 0;

  // Starts a directory search for pattern (a path whose last component may
  // hold "*" and "?"), finding normal files and, with kAttributeDirectory in
  // attributes, directories. Gives the first entry; system code 18 (or 2)
  // when nothing matches, 3 when the path does not exist. The search state
  // lives until the next findFirst.
  virtual SystemStatus findFirst(std::string_view pattern, uint8_t attributes,
                                 DirectoryEntry& entry) = 0;

  // Gives the next entry of the search; system code 18 when there is none.
  virtual SystemStatus findNext(DirectoryEntry& entry) = 0;

  // Free space of a drive: 0 the default drive, 1 for A, 2 for B and so on.
  // Reports no failure.
  virtual FreeSpace freeSpace(uint8_t drive) = 0;
};

}  // namespace htm2txt
