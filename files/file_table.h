// Files opened under a number: the file table, opening and closing.
//
// openFile binds a FileNumber to a disk file or to a device of the device
// table for Input or Output and links its FileRecord at the head of the
// FileTable; closeAllFiles closes every open file, newest first. Failures
// are raised as numbered errors (base/run_error.h). The table is handed the
// services its files work with: the operating system, the text storage the
// records count against, and the screen that the device "SCRN:" writes to.
#pragma once

#include <cstdint>
#include <memory>

#include "base/os_services.h"

namespace htm2txt {

class Text;
class TextStorage;
struct ScreenState;

using FileNumber = uint16_t;

// Mode codes: the mode byte in the high half, the access byte in the low.
inline constexpr uint16_t kModeInput = 0x8101;
inline constexpr uint16_t kModeOutput = 0x8202;
inline constexpr uint16_t kModeAppend = 0x8403;
inline constexpr uint16_t kModeRandom = 0x0803;
inline constexpr uint16_t kModeBinary = 0x1003;

// Bits of the mode byte.
inline constexpr uint8_t kModeBitInput = 0x01;
inline constexpr uint8_t kModeBitOutput = 0x02;
inline constexpr uint8_t kModeBitAppend = 0x04;
inline constexpr uint8_t kModeBitRandom = 0x08;
inline constexpr uint8_t kModeBitBinary = 0x10;
inline constexpr uint8_t kModeBitSequential = 0x80;

// What a FileRecord stands for: one of the eleven devices of the device
// table, in table order, a character device opened through the system, or a
// disk file.
enum class FileKind : uint16_t {
  nullDevice,  // "NULL:"
  keyboard,    // "KYBD:"
  screen,      // "SCRN:"
  console,     // "CONS:"
  printer1,    // "LPT1:"
  printer2,
  printer3,
  serial1,  // "COM1:"
  serial2,
  serial3,
  serial4,
  characterDevice,
  diskFile,
};

struct FileRecord {
  std::unique_ptr<FileRecord> next;  // the next (older) record
  FileNumber number = 0;
  uint16_t handle = 0;  // 0 for the devices of the device table
  FileKind kind = FileKind::diskFile;
  uint8_t mode = 0;    // the mode byte
  uint8_t access = 0;  // the access byte
  uint16_t deviceInfo = 0;
  // Reading: position of the first byte held in the buffer; writing: the
  // current position. 64 bits, so a file beyond 4 GB is never misread.
  uint64_t bufferStart = 0;
  uint16_t bufferSize = 0;
  uint32_t index = 0;  // reading: next unread byte; writing: the column
  uint32_t fill = 0;   // reading: valid bytes in the buffer
  std::unique_ptr<uint8_t[]> buffer;
  // Reading a disk file: once the first block is used up, the bytes come
  // from a larger block of the file layer's own (files/line_io), when it can
  // be had; index and fill then count in it. narrowReads is set for good
  // when it cannot be had or a read into it failed.
  std::unique_ptr<uint8_t[]> wideBuffer;
  bool narrowReads = false;
};

struct FileTable {
  FileTable(OsServices& os, TextStorage& texts, ScreenState& screen)
      : os(os), texts(texts), screen(screen) {}
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  // The records still linked go without any system call: by then
  // endProgram has closed every file, unless a close failed there; the
  // handles of the older files are then left to the operating system.
  ~FileTable();

  OsServices& os;
  TextStorage& texts;
  ScreenState& screen;
  std::unique_ptr<FileRecord> first;  // the most recently opened file
};

// Opens a file under a number (errors 64, 5, 55, 7, 14, 54, 68, 53 and the
// mapped system errors). The system gets the name upper-cased (a to z),
// with the name as typed beside it. The record claims room in the text
// storage like one value. On failure the number stays free and nothing
// stays open: a handle the system gave is closed again before the error is
// raised. The serial ports and printers of the device table raise 68 (no
// such port on this machine) once their mode has passed the checks.
void openFile(FileTable& files, FileNumber number, const Text& name, uint16_t modeCode,
              int16_t recordLength);

// Closes every open file, newest first; stops at and raises the first error
// that a close reports, leaving the files not yet closed open.
void closeAllFiles(FileTable& files);

// The per-file close step. Nothing happens when the number is not open. The
// record leaves the table even when a system call fails; the error of the
// last failing call is then raised.
void closeFile(FileTable& files, FileNumber number);

// The record of an open number, or nullptr when it is not open.
FileRecord* findFile(FileTable& table, FileNumber number);

}  // namespace htm2txt
