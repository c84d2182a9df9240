#include "files/file_table.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace htm2txt {

namespace {

// The longest name handed to the system.
constexpr size_t kMaxNameLength = 255;

// Bits 4 to 6 of the access byte: the sharing mode.
constexpr uint8_t kSharingBits = 0x70;

// The room a record takes in the text storage besides its buffer: its
// fields, as wide as the record describes them.
constexpr size_t kRecordFieldBytes = 22;

// The device table, in the order in which a name is matched against it;
// entry i is FileKind i.
constexpr std::array<std::string_view, 11> kDeviceNames = {
    "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:",
    "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:",
};

size_t recordRoom(uint16_t bufferSize) { return kRecordFieldBytes + bufferSize; }

void freeRecord(Runtime& rt, FileRecord* record) {
  rt.texts.release(recordRoom(record->bufferSize));
  delete record;
}

void unlinkRecord(FileTable& table, FileRecord* record) {
  for (FileRecord** link = &table.first; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = nullptr;
      return;
    }
  }
}

// Makes a record with its buffer and links it at the head of the table;
// the record counts like one value of the text storage (14, 7).
FileRecord* newRecord(Runtime& rt, uint16_t bufferSize) {
  rt.texts.claim(recordRoom(bufferSize));
  auto* record = new (std::nothrow) FileRecord;
  uint8_t* buffer = record == nullptr ? nullptr : new (std::nothrow) uint8_t[bufferSize]();
  if (buffer == nullptr) {
    delete record;
    rt.texts.release(recordRoom(bufferSize));
    raiseError(err::kOutOfMemory);
  }
  record->buffer.reset(buffer);
  record->bufferSize = bufferSize;
  record->next = rt.files.first;
  rt.files.first = record;
  return record;
}

bool isDeviceOfTable(FileKind kind) {
  return kind != FileKind::characterDevice && kind != FileKind::diskFile;
}

// Checks a device of the device table against the mode; none of them
// needs a system call.
void openTableDevice(FileRecord& record, FileKind kind) {
  if ((record.mode & (kModeBitBinary | kModeBitAppend)) != 0 ||
      (record.access & kSharingBits) != 0) {
    raiseError(err::kBadFileMode);
  }
  const bool forInput = (record.mode & (kModeBitInput | kModeBitRandom)) != 0;
  const bool forOutput = (record.mode & (kModeBitOutput | kModeBitRandom)) != 0;
  switch (kind) {
    case FileKind::keyboard:
      if (forOutput) raiseError(err::kBadFileMode);
      break;
    case FileKind::nullDevice:
    case FileKind::screen:
    case FileKind::console:
      if (forInput) raiseError(err::kBadFileMode);
      break;
    case FileKind::printer1:
    case FileKind::printer2:
    case FileKind::printer3:
      if (forInput) raiseError(err::kBadFileMode);
      // This machine has no printer port to write to.
      raiseError(err::kDeviceUnavailable);
    default:
      // Serial ports: this machine has none.
      raiseError(err::kDeviceUnavailable);
  }
  record.kind = kind;
}

// Opens the disk file or system device under name and gives its handle:
// an existing file with the access of the mode, or, when there is no such
// file and the mode is not Input, a new one.
uint16_t openSystemFile(Runtime& rt, const FileRecord& record, std::string_view name) {
  const uint8_t sharing = record.access & kSharingBits;
  const uint8_t asked = static_cast<uint8_t>((record.access & ~kSharingBits) - 1);
  // Random and Binary try again with write-only, then read-only access.
  const bool retries = (record.mode & (kModeBitRandom | kModeBitBinary)) != 0;
  uint16_t handle = 0;
  SystemStatus status;
  for (int access = asked; access >= 0; --access) {
    status = rt.os.openFile(name, static_cast<uint8_t>(access | sharing), handle);
    if (status.ok() || !retries) break;
  }
  if (status.ok()) return handle;
  if (systemErrorNumber(status, rt.os.version()) != err::kFileNotFound) {
    checkSystemStatus(rt.os, status);
  }
  if ((record.mode & kModeBitInput) != 0) raiseError(err::kFileNotFound);
  callSystem(rt.os, [&] { return rt.os.createFile(name, 0, handle); });
  return handle;
}

// Readies a handle the system gave: tells a character device from a disk
// file, truncates a file opened for Output, and for Input puts a device in
// raw mode or reads the first block of a disk file into the buffer.
void prepareSystemFile(Runtime& rt, FileRecord& record) {
  // What the device-information service reports is taken as it comes; a
  // failure leaves the word 0, a disk file.
  uint16_t info = 0;
  if (!rt.os.deviceInformation(record.handle, info).ok()) info = 0;
  record.deviceInfo = info;
  record.kind =
      (info & kDeviceIsCharacterDevice) != 0 ? FileKind::characterDevice : FileKind::diskFile;
  if ((record.mode & kModeBitOutput) != 0) {
    callSystem(rt.os, [&] { return rt.os.setPosition(record.handle, 0); });
    uint32_t written = 0;
    callSystem(rt.os, [&] { return rt.os.writeFile(record.handle, {}, written); });
  }
  if ((record.mode & kModeBitInput) != 0) {
    callSystem(rt.os, [&] { return rt.os.setPosition(record.handle, 0); });
    if (record.kind == FileKind::characterDevice) {
      record.deviceInfo = info | kDeviceRawMode;
      rt.os.setDeviceInformation(record.handle, record.deviceInfo);
    } else {
      uint32_t count = 0;
      std::span<uint8_t> block(record.buffer.get(), record.bufferSize);
      callSystem(rt.os, [&] { return rt.os.readFile(record.handle, block, count); });
      record.fill = static_cast<uint16_t>(std::min<uint32_t>(count, record.bufferSize));
      record.index = 0;
      record.bufferStart = 0;
    }
  }
}

}  // namespace

FileTable::~FileTable() {
  while (first != nullptr) {
    FileRecord* record = first;
    first = record->next;
    delete record;
  }
}

FileRecord* findFile(FileTable& table, FileNumber number) {
  for (FileRecord* record = table.first; record != nullptr; record = record->next) {
    if (record->number == number) return record;
  }
  return nullptr;
}

void openFile(Runtime& rt, FileNumber number, const Text& name, uint16_t modeCode,
              int16_t recordLength) {
  const uint8_t mode = static_cast<uint8_t>(modeCode >> 8);
  uint8_t access = static_cast<uint8_t>(modeCode & 0xff);
  if (rt.os.version().major < 3) access &= static_cast<uint8_t>(~kSharingBits);

  if (name.empty()) raiseError(err::kBadFileName);
  const std::string_view typed = name.view();
  if (typed.find_first_of("*?") != std::string_view::npos) raiseError(err::kBadFileName);
  std::array<char, kMaxNameLength> upper;
  const size_t nameLength = std::min(typed.size(), kMaxNameLength);
  std::transform(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(nameLength),
                 upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
  const std::string_view upperName(upper.data(), nameLength);
  // The system takes the name up to a zero byte, so a zero byte ends it.
  const std::string_view systemName = upperName.substr(0, upperName.find('\0'));

  const bool buffered = (mode & (kModeBitInput | kModeBitRandom)) != 0;
  const int bufferSize = buffered ? recordLength : 1;
  if (bufferSize < 1) raiseError(err::kIllegalArgument);

  if (findFile(rt.files, number) != nullptr) raiseError(err::kFileAlreadyOpen);

  FileRecord* record = newRecord(rt, static_cast<uint16_t>(bufferSize));
  record->number = number;
  record->mode = mode;
  record->access = access;
  try {
    const std::string_view prefix = upperName.substr(0, 5);
    const auto device = std::find(kDeviceNames.begin(), kDeviceNames.end(), prefix);
    if (device != kDeviceNames.end()) {
      openTableDevice(*record, static_cast<FileKind>(device - kDeviceNames.begin()));
      return;
    }
    record->handle = openSystemFile(rt, *record, systemName);
  } catch (const RunError&) {
    unlinkRecord(rt.files, record);
    freeRecord(rt, record);
    throw;
  }
  try {
    prepareSystemFile(rt, *record);
  } catch (const RunError&) {
    // The handle goes back to the system with the record: a failed open
    // keeps nothing open.
    rt.os.closeFile(record->handle);
    unlinkRecord(rt.files, record);
    freeRecord(rt, record);
    throw;
  }
}

void closeAllFiles(Runtime& rt) {
  while (rt.files.first != nullptr) closeFile(rt, rt.files.first->number);
}

void closeFile(Runtime& rt, FileNumber number) {
  FileRecord* record = findFile(rt.files, number);
  if (record == nullptr) return;
  unlinkRecord(rt.files, record);
  SystemStatus failure;
  if (!isDeviceOfTable(record->kind)) {
    if ((record->mode & kModeBitOutput) != 0) {
      uint32_t written = 0;
      const SystemStatus status = rt.os.writeFile(record->handle, {}, written);
      if (!status.ok()) failure = status;
    }
    const SystemStatus status = rt.os.closeFile(record->handle);
    if (!status.ok()) failure = status;
  }
  freeRecord(rt, record);
  checkSystemStatus(rt.os, failure);
}

}  // namespace htm2txt
