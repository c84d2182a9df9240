#include "files/file_table.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "base/pc_codes.h"
#include "base/system_errors.h"
#include "base/text.h"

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

// Takes the record of a number out of the table; nullptr when the number
// is not open.
std::unique_ptr<FileRecord> unlinkRecord(FileTable& table, FileNumber number) {
  for (std::unique_ptr<FileRecord>* link = &table.first; *link; link = &(*link)->next) {
    if ((*link)->number == number) {
      std::unique_ptr<FileRecord> record = std::move(*link);
      *link = std::move(record->next);
      return record;
    }
  }
  return nullptr;
}

// Gives back the room of a record that has left the table.
void releaseRecord(FileTable& table, std::unique_ptr<FileRecord> record) {
  table.texts.release(recordRoom(record->bufferSize));
}

// Makes a record with its buffer and links it at the head of the table;
// the record counts like one value of the text storage (14, 7).
FileRecord& newRecord(FileTable& table, FileNumber number, uint16_t bufferSize) {
  table.texts.claim(recordRoom(bufferSize));
  std::unique_ptr<FileRecord> record(new (std::nothrow) FileRecord);
  if (record) record->buffer.reset(new (std::nothrow) uint8_t[bufferSize]());
  if (!record || !record->buffer) {
    table.texts.release(recordRoom(bufferSize));
    raiseError(err::kOutOfMemory);
  }
  record->number = number;
  record->bufferSize = bufferSize;
  record->next = std::move(table.first);
  table.first = std::move(record);
  return *table.first;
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

// Opens the disk file or system device under name (spelled as typed) and
// gives its handle: an existing file with the access of the mode, or, when
// there is no such file and the mode is not Input, a new one.
uint16_t openSystemFile(FileTable& table, const FileRecord& record, std::string_view name,
                        std::string_view spelling) {
  const uint8_t sharing = record.access & kSharingBits;
  const uint8_t asked = static_cast<uint8_t>((record.access & ~kSharingBits) - 1);
  // Random and Binary try again with write-only, then read-only access.
  const bool retries = (record.mode & (kModeBitRandom | kModeBitBinary)) != 0;
  uint16_t handle = 0;
  SystemStatus status;
  for (int access = asked; access >= 0; --access) {
    status = table.os.openHandle(name, static_cast<uint8_t>(access | sharing), handle, spelling);
    if (status.ok() || !retries) break;
  }
  if (status.ok()) return handle;
  if (systemErrorNumber(status, table.os.version()) != err::kFileNotFound) {
    checkSystemStatus(table.os, status);
  }
  if ((record.mode & kModeBitInput) != 0) raiseError(err::kFileNotFound);
  callSystem(table.os, [&] { return table.os.createHandle(name, 0, handle, spelling); });
  return handle;
}

// Readies a handle the system gave: tells a character device from a disk
// file, truncates a file opened for Output, and for Input puts a device in
// raw mode or reads the first block of a disk file into the buffer.
void prepareSystemFile(FileTable& table, FileRecord& record) {
  // What the device-information service reports is taken as it comes; a
  // failure leaves the word 0, a disk file.
  uint16_t info = 0;
  if (!table.os.deviceInformation(record.handle, info).ok()) info = 0;
  record.deviceInfo = info;
  record.kind =
      (info & kDeviceIsCharacterDevice) != 0 ? FileKind::characterDevice : FileKind::diskFile;
  if ((record.mode & kModeBitOutput) != 0) {
    callSystem(table.os, [&] { return table.os.setPosition(record.handle, 0); });
    uint32_t written = 0;
    callSystem(table.os, [&] { return table.os.writeHandle(record.handle, {}, written); });
  }
  if ((record.mode & kModeBitInput) != 0) {
    callSystem(table.os, [&] { return table.os.setPosition(record.handle, 0); });
    if (record.kind == FileKind::characterDevice) {
      record.deviceInfo = info | kDeviceRawMode;
      table.os.setDeviceInformation(record.handle, record.deviceInfo);
    } else {
      uint32_t count = 0;
      std::span<uint8_t> block(record.buffer.get(), record.bufferSize);
      callSystem(table.os, [&] { return table.os.readHandle(record.handle, block, count); });
      record.fill = std::min<uint32_t>(count, record.bufferSize);
      record.index = 0;
      record.bufferStart = 0;
    }
  }
}

}  // namespace

FileTable::~FileTable() {
  // Unlinked one by one: a long chain is not freed by recursion.
  while (first) first = std::move(first->next);
}

FileRecord* findFile(FileTable& table, FileNumber number) {
  for (FileRecord* record = table.first.get(); record != nullptr; record = record->next.get()) {
    if (record->number == number) return record;
  }
  return nullptr;
}

void openFile(FileTable& files, FileNumber number, const Text& name, uint16_t modeCode,
              int16_t recordLength) {
  const uint8_t mode = static_cast<uint8_t>(modeCode >> 8);
  uint8_t access = static_cast<uint8_t>(modeCode & 0xff);
  if (files.os.version().major < 3) access &= static_cast<uint8_t>(~kSharingBits);

  if (name.empty()) raiseError(err::kBadFileName);
  const std::string_view typed = name.view();
  if (typed.find_first_of("*?") != std::string_view::npos) raiseError(err::kBadFileName);
  std::array<char, kMaxNameLength> upper;
  const size_t nameLength = std::min(typed.size(), kMaxNameLength);
  std::transform(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(nameLength),
                 upper.begin(),
                 [](char c) { return static_cast<char>(upperAscii(static_cast<uint8_t>(c))); });
  const std::string_view upperName(upper.data(), nameLength);
  // The system takes the name up to a zero byte, so a zero byte ends it.
  // The name as typed travels beside it, cut the same way, for a system
  // that tells letter cases apart.
  const std::string_view systemName = upperName.substr(0, upperName.find('\0'));
  const std::string_view spelling = typed.substr(0, systemName.size());

  const bool buffered = (mode & (kModeBitInput | kModeBitRandom)) != 0;
  const int bufferSize = buffered ? recordLength : 1;
  if (bufferSize < 1) raiseError(err::kIllegalArgument);

  if (findFile(files, number) != nullptr) raiseError(err::kFileAlreadyOpen);

  FileRecord& record = newRecord(files, number, static_cast<uint16_t>(bufferSize));
  record.mode = mode;
  record.access = access;
  try {
    const std::string_view prefix = upperName.substr(0, 5);
    const auto device = std::find(kDeviceNames.begin(), kDeviceNames.end(), prefix);
    if (device != kDeviceNames.end()) {
      openTableDevice(record, static_cast<FileKind>(device - kDeviceNames.begin()));
      return;
    }
    record.handle = openSystemFile(files, record, systemName, spelling);
  } catch (const RunError&) {
    releaseRecord(files, unlinkRecord(files, number));
    throw;
  }
  try {
    prepareSystemFile(files, record);
  } catch (const RunError&) {
    // The handle goes back to the system with the record: a failed open
    // keeps nothing open.
    files.os.closeHandle(record.handle);
    releaseRecord(files, unlinkRecord(files, number));
    throw;
  }
}

void closeAllFiles(FileTable& files) {
  while (files.first) closeFile(files, files.first->number);
}

void closeFile(FileTable& files, FileNumber number) {
  std::unique_ptr<FileRecord> record = unlinkRecord(files, number);
  if (!record) return;
  SystemStatus failure;
  if (!isDeviceOfTable(record->kind)) {
    if ((record->mode & kModeBitOutput) != 0) {
      uint32_t written = 0;
      const SystemStatus status = files.os.writeHandle(record->handle, {}, written);
      if (!status.ok()) failure = status;
    }
    const SystemStatus status = files.os.closeHandle(record->handle);
    if (!status.ok()) failure = status;
  }
  releaseRecord(files, std::move(record));
  checkSystemStatus(files.os, failure);
}

}  // namespace htm2txt
