#include "files/line_io.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/byte_scan.h"
#include "base/pc_codes.h"
#include "base/system_errors.h"
#include "base/text.h"
#include "console/screen.h"

namespace htm2txt {

namespace {

constexpr uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};

// The bytes of a line are gathered here and handed to the line value 256
// at a time, so that the value grows in 256-byte steps.
class LineChunk {
 public:
  static constexpr size_t kSize = 256;

  LineChunk(TextStorage& storage, Text& line) : storage_(storage), line_(line) {}

  // Takes count bytes of the buffer from index on, advancing index as each
  // byte is taken, so that a failing append leaves exactly the bytes taken
  // so far consumed.
  void take(const uint8_t* buffer, uint32_t& index, size_t count) {
    while (count > 0) {
      const size_t taken = std::min(count, kSize - used_);
      std::memcpy(chunk_ + used_, buffer + index, taken);
      used_ += taken;
      index += static_cast<uint32_t>(taken);
      count -= taken;
      if (used_ == kSize) flush();
    }
  }

  void flush() {
    appendText(storage_, line_, {chunk_, used_});
    used_ = 0;
  }

  bool empty() const { return used_ == 0 && line_.empty(); }

 private:
  TextStorage& storage_;
  Text& line_;
  uint8_t chunk_[kSize];
  size_t used_ = 0;
};

// The block a disk file is read in once its first block is used up: a
// request of readLine reaches at most to the next multiple of this size, so
// that its requests begin where the previous one ended and keep to the same
// boundaries whatever the line lengths (readMoreInput tops the block up
// from wherever its unread bytes end). It holds the longest line there can
// be with its line end several times over.
constexpr uint32_t kWideBlockSize = 128 * 1024;

uint8_t* readBytes(FileRecord& file) {
  return file.wideBuffer ? file.wideBuffer.get() : file.buffer.get();
}

FileRecord& openRecord(FileTable& files, FileNumber number) {
  FileRecord* record = findFile(files, number);
  if (record == nullptr) raiseError(err::kFileNotOpen);
  return *record;
}

// Reads the next block of a disk file into its wide buffer; false when the
// file is read through its record's buffer instead. A read that fails there
// may have met a bad spot after some good bytes: the file is read from the
// same position 128 bytes at a time from then on, which hands over every
// good byte before the spot and raises the failure where the narrow reads
// meet it.
bool readWideBlock(FileTable& files, FileRecord& file, uint32_t& count) {
  if (file.narrowReads) return false;
  if (!file.wideBuffer) {
    file.wideBuffer.reset(new (std::nothrow) uint8_t[kWideBlockSize]);
    if (!file.wideBuffer) {
      file.narrowReads = true;
      return false;
    }
  }
  const size_t size = kWideBlockSize - file.bufferStart % kWideBlockSize;
  SystemStatus status = files.os.setPosition(file.handle, file.bufferStart);
  if (status.ok()) status = files.os.readHandle(file.handle, {file.wideBuffer.get(), size}, count);
  if (!status.ok()) {
    file.wideBuffer.reset();
    file.narrowReads = true;
    count = 0;
    return false;
  }
  file.fill = std::min<uint32_t>(count, static_cast<uint32_t>(size));
  return true;
}

// Makes at least one unread byte available in the buffer; false at the end
// of the data. Error 54 for a file of a kind that is never read.
bool fillBuffer(FileTable& files, FileRecord& file) {
  if (file.index < file.fill) return true;
  file.bufferStart += file.index;
  file.index = 0;
  file.fill = 0;
  uint8_t* buffer = file.buffer.get();
  uint32_t count = 0;
  switch (file.kind) {
    case FileKind::diskFile:
      if (readWideBlock(files, file, count)) return file.fill > 0;
      callSystem(files.os, [&] { return files.os.setPosition(file.handle, file.bufferStart); });
      callSystem(files.os, [&] {
        return files.os.readHandle(file.handle, {buffer, file.bufferSize}, count);
      });
      break;
    case FileKind::characterDevice: {
      // A device is asked whether input is waiting, then read a byte at a
      // time; what the question reports is taken as it comes.
      uint16_t info = 0;
      if (!files.os.deviceInformation(file.handle, info).ok()) info = 0;
      if ((info & kDeviceInputNotAtEnd) == 0) return false;
      callSystem(files.os, [&] { return files.os.readHandle(file.handle, {buffer, 1}, count); });
      break;
    }
    case FileKind::keyboard:
      buffer[0] = files.os.consoleKeyIn();
      count = 1;
      break;
    default:
      raiseError(err::kBadFileMode);
  }
  file.fill = std::min<uint32_t>(count, file.bufferSize);
  return file.fill > 0;
}

// The first byte of [begin, end) that is a CR or a 1Ah, or end.
const uint8_t* findLineStop(const uint8_t* begin, const uint8_t* end) {
  return findEither(begin, end, kCarriageReturn, kEndOfFileMark);
}

bool isWritable(const FileRecord& file) {
  return (file.mode & (kModeBitInput | kModeBitBinary)) == 0 && file.kind != FileKind::keyboard;
}

// Hands bytes to the system as one write request; a short write is error 61
// on a disk file and 57 on a character device.
void writeThroughSystem(FileTable& files, FileRecord& file, std::span<const uint8_t> bytes) {
  uint32_t written = 0;
  callSystem(files.os, [&] { return files.os.writeHandle(file.handle, bytes, written); });
  if (written < bytes.size()) {
    raiseError(file.kind == FileKind::diskFile ? err::kDiskFull : err::kDeviceIoError);
  }
  if (file.kind == FileKind::diskFile) file.bufferStart += bytes.size();
}

}  // namespace

Text readLine(FileTable& files, FileNumber number) {
  FileRecord& file = openRecord(files, number);
  // A file of a kind that is never read gets error 54 from fillBuffer.
  if ((file.mode & (kModeBitInput | kModeBitRandom)) == 0) raiseError(err::kBadFileMode);
  const bool device = file.kind != FileKind::diskFile;

  Text line;
  LineChunk chunk(files.texts, line);
  for (;;) {
    if (!fillBuffer(files, file)) break;
    const uint8_t* bytes = readBytes(file);
    const uint8_t* begin = bytes + file.index;
    const uint8_t* end = bytes + file.fill;
    const uint8_t* stop = findLineStop(begin, end);
    chunk.take(bytes, file.index, static_cast<size_t>(stop - begin));
    if (stop == end) continue;

    if (*stop == kEndOfFileMark) {
      // On a disk file the mark stays unread, so that nothing after it is
      // ever read; a device hands it over once.
      if (device) ++file.index;
      break;
    }
    ++file.index;  // the CR
    if (!device && fillBuffer(files, file) && readBytes(file)[file.index] == kLineFeed) {
      ++file.index;
    }
    chunk.flush();
    return line;
  }
  if (chunk.empty()) raiseError(err::kInputPastEnd);
  chunk.flush();
  return line;
}

void writeText(FileTable& files, FileNumber number, const Text& text) {
  FileRecord& file = openRecord(files, number);
  if (!isWritable(file)) raiseError(err::kBadFileMode);
  switch (file.kind) {
    case FileKind::diskFile:
    case FileKind::characterDevice:
      // An empty text writes nothing: not even a request, which would set
      // the file's length.
      if (text.empty()) return;
      writeThroughSystem(files, file, text.bytes());
      break;
    case FileKind::nullDevice:
      break;
    case FileKind::screen:
      printText(files.screen, text);
      break;
    case FileKind::console:
      for (uint8_t byte : text.bytes()) files.os.consoleByteOut(byte);
      break;
    default:
      raiseError(err::kBadFileMode);
  }
  file.index += text.length();
}

void writeLineEnd(FileTable& files, FileNumber number) {
  FileRecord& file = openRecord(files, number);
  if (!isWritable(file)) raiseError(err::kBadFileMode);
  switch (file.kind) {
    case FileKind::diskFile:
    case FileKind::characterDevice:
      writeThroughSystem(files, file, kLineEnd);
      break;
    case FileKind::nullDevice:
      break;
    case FileKind::screen:
      printLineEnd(files.screen);
      break;
    case FileKind::console:
      files.os.consoleByteOut(kCarriageReturn);
      files.os.consoleByteOut(kLineFeed);
      break;
    default:
      raiseError(err::kBadFileMode);
  }
  file.index = 0;
}

std::span<const uint8_t> bufferedInput(FileTable& files, FileNumber number) {
  FileRecord* file = findFile(files, number);
  if (file == nullptr || file->kind != FileKind::diskFile ||
      (file->mode & (kModeBitInput | kModeBitRandom)) == 0) {
    return {};
  }
  return {readBytes(*file) + file->index, static_cast<size_t>(file->fill - file->index)};
}

void takeBufferedInput(FileTable& files, FileNumber number, size_t count) {
  FileRecord& file = openRecord(files, number);
  file.index += static_cast<uint32_t>(count);
}

bool readMoreInput(FileTable& files, FileNumber number) {
  FileRecord* file = findFile(files, number);
  if (file == nullptr || !file->wideBuffer || file->narrowReads ||
      (file->mode & (kModeBitInput | kModeBitRandom)) == 0) {
    return false;
  }
  uint8_t* const buffer = file->wideBuffer.get();
  const uint32_t unread = file->fill - file->index;
  if (unread == kWideBlockSize) return false;
  std::memmove(buffer, buffer + file->index, unread);
  file->bufferStart += file->index;
  file->index = 0;
  file->fill = unread;
  // A read that fails here is left for readLine to meet again at the same
  // place, where it is reported.
  uint32_t count = 0;
  const uint64_t position = file->bufferStart + unread;
  if (!files.os.setPosition(file->handle, position).ok() ||
      !files.os.readHandle(file->handle, {buffer + unread, kWideBlockSize - unread}, count).ok()) {
    return false;
  }
  file->fill += std::min(count, kWideBlockSize - unread);
  return count > 0;
}

bool writesToDisk(FileTable& files, FileNumber number) {
  const FileRecord* file = findFile(files, number);
  return file != nullptr && file->kind == FileKind::diskFile && isWritable(*file);
}

SystemStatus writeLines(FileTable& files, FileNumber number, std::span<const uint8_t> bytes,
                        uint32_t& written) {
  FileRecord& file = openRecord(files, number);
  written = 0;
  const SystemStatus status = files.os.writeHandle(file.handle, bytes, written);
  if (status.ok()) file.bufferStart += written;
  file.index = 0;
  return status;
}

}  // namespace htm2txt
