// The call sites of the program's own procedures: the number that the
// fatal report shows after "pgm-ctr:" for an error raised on behalf of a
// call. Each is written here once, as the number users see, beside the call
// it belongs to; a procedure records it (setCallSite) just before making
// the call.
//
// Only calls that can raise an error have a site here. The program's other
// calls have numbers of their own in the same count, but no report ever
// shows them: making an empty text, printing, ending a screen line,
// measuring or comparing texts, and handing a value made by the call before
// to a variable (which moves it, with no copy to fail).
#pragma once

#include "runtime/error_trap.h"

namespace htm2txt::site {

// The opening dialogue.
inline constexpr CallSite kTitleText = 140;      // constantText of the title
inline constexpr CallSite kPatternText = 155;    // constantText of "*.htm"
inline constexpr CallSite kListDirectory = 159;  // listDirectory
inline constexpr CallSite kReadAnswer = 176;     // promptAndReadLine, making the answer

// The conversion pass: the names and the two opens.
inline constexpr CallSite kCopyName = 198;      // baseName = enteredName
inline constexpr CallSite kHtmExtension = 213;  // constantText of ".htm"
inline constexpr CallSite kHtmName = 217;       // baseName + ".htm"
inline constexpr CallSite kOpenHtm = 233;       // openFile of NAME.htm for Input
inline constexpr CallSite kTxtExtension = 248;  // constantText of ".txt"
inline constexpr CallSite kTxtName = 252;       // baseName + ".txt"
inline constexpr CallSite kOpenTxt = 268;       // openFile of NAME.txt for Output

// The read loop and the tag stripper.
inline constexpr CallSite kReadLine = 287;        // readLine of file 1
inline constexpr CallSite kTakeByte = 369;        // substringText of one byte of the line
inline constexpr CallSite kOpeningBracket = 394;  // constantText of "<"
inline constexpr CallSite kClosingBracket = 443;  // constantText of ">"
inline constexpr CallSite kKeepByte = 499;        // outText joined with ch
inline constexpr CallSite kWriteText = 560;       // writeText to file 2
inline constexpr CallSite kWriteLineEnd = 564;    // writeLineEnd to file 2

// The closing step and the closing screen.
inline constexpr CallSite kCloseFiles = 588;     // closeAllFiles
inline constexpr CallSite kLocateClosing = 603;  // locateCursor to row 10, column 20
// constantText of the closing lines that are not empty: 1, 4, 6 and 8.
inline constexpr CallSite kReadyText = 610;
inline constexpr CallSite kSendText = 655;
inline constexpr CallSite kAddressText = 685;
inline constexpr CallSite kUpgradesText = 715;

}  // namespace htm2txt::site
