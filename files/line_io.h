// Reading and writing lines of files opened with openFile.
//
// Lines end with CR LF, CR alone, the end of the data or a 1Ah byte; a LF
// not after a CR is an ordinary byte of the line; a 1Ah stops all further
// reading. Output lines end with CR LF. No other byte is translated.
#pragma once

#include <cstddef>
#include <span>

#include "files/file_table.h"

namespace htm2txt {

class Text;

// The next line of a file open for Input, without its line end. Error 62 at
// the end of the data, 15 for a line over 32,750 bytes, 52, 54, the text
// storage errors and the mapped system errors.
Text readLine(FileTable& files, FileNumber number);

// Writes the bytes of text as one request, no line end; an empty text makes
// no request. Error 61 when the disk takes fewer bytes (57 for a character
// device), 52, 54, mapped errors.
void writeText(FileTable& files, FileNumber number, const Text& text);

// Writes CR LF as one request. Errors as writeText.
void writeLineEnd(FileTable& files, FileNumber number);

// For converting many lines at once where nothing can fail: the bytes of a
// disk file open for Input that lie in its buffer, read but not yet taken
// by readLine (empty for any other file). They stay as they are until the
// next readLine of the file.
std::span<const uint8_t> bufferedInput(FileTable& files, FileNumber number);

// Takes count of the buffered bytes, as readLine takes the lines and line
// ends they hold.
void takeBufferedInput(FileTable& files, FileNumber number, size_t count);

// Moves the buffered bytes not yet taken to the front of the buffer of a
// disk file open for Input that is read in large blocks and reads more of
// the file after them, so that a line begun near the end of the buffer
// lies whole in it; false when no byte came (the end of the file, a read
// that failed, a full buffer, a file read otherwise), with the same bytes
// buffered as before. A failing read raises nothing: readLine meets it
// again where the exact reads would.
bool readMoreInput(FileTable& files, FileNumber number);

// Whether the number is a disk file open for Output, which writeLines
// writes to.
bool writesToDisk(FileTable& files, FileNumber number);

// Writes the texts and line ends of whole lines as one request to a disk
// file open for Output, raising nothing: written is what the disk took
// (fewer bytes than given when it is full), meaningful only with a
// successful status. The column is 0 after it, as after writeLineEnd.
SystemStatus writeLines(FileTable& files, FileNumber number, std::span<const uint8_t> bytes,
                        uint32_t& written);

}  // namespace htm2txt
