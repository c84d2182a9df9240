// Reading and writing lines of files opened with openFile.
//
// Lines end with CR LF, CR alone, the end of the data or a 1Ah byte; a LF
// not after a CR is an ordinary byte of the line; a 1Ah stops all further
// reading. Output lines end with CR LF. No other byte is translated.
#pragma once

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

}  // namespace htm2txt
