// The controlling terminal as the PC's screen and keyboard.
#pragma once

#include <cstdint>
#include <memory>

#include "base/machine_services.h"
#include "platform/console_link.h"

namespace htm2txt {

// The terminal serves the file services too: the console byte input
// ("KYBD:") reads its keys, and it shows what is drawn before they wait.
class LinuxTerminal : public MachineServices, public ConsoleLink {};

// Opens /dev/tty, saves its settings and puts it into raw mode; nullptr
// when the program has no controlling terminal. Where the memory for the
// terminal's own state cannot be had, the settings are put back, nothing
// has been written, and std::bad_alloc is thrown. The settings are put back,
// with the common modes (default colours, insert mode off, ASCII, normal
// cursor keys and keypad, line wrap, a shown cursor), when the object is
// destroyed, on a termination signal and on a fault; what was drawn stays
// on the screen, with the cursor where it was put last. Putting them back
// never waits long for a terminal that takes no output.
//
// The screen: video mode 3 (80 columns), or 1 (40 columns) when the terminal
// is narrower than 80 columns at start. The first drawing sets the modes
// the drawing needs and erases the whole terminal; page 0 is shown from
// the terminal's top-left corner, and a terminal smaller than the grid
// shows the part of it that holds the cursor (platform/terminal/screen_renderer.h).
// A drawing is made when the program waits for a key or before the file
// services wait, at the end, after a resize, and while the program works
// at most every kFrameMs at screenWritten. While the bytes of further keys
// are queued (a paste, keys typed ahead), taking a key draws at most every
// kFrameMs too; what is left is drawn before the keyboard is waited for,
// also for the rest of a key. Codes outside printable ASCII show as their
// code page 437 glyphs in a UTF-8 locale, as '?' in any other.
//
// The keyboard: keys as platform/terminal/key_decoder.h gives them. Bytes typed
// before the terminal was opened are kept, each with the meaning it has
// alone (Enter typed then is Enter too; an Esc then is Esc, not Alt with
// the next key); bytes typed while the program works are read at each
// drawing with the time they came, and decoded by those times. While the
// line editor reads keys (setLineEditing), the keypad is in application
// mode and every key is a key; at any other time Ctrl+C is the break: the
// program ends as on SIGINT (every byte written reaches its file, the
// terminal is given back, exit status 130).
//
// Job control: on a stop (SIGTSTP, SIGTTIN, SIGTTOU) the terminal is given
// back, then the program stops; once continued (SIGCONT, also after
// SIGSTOP) it takes raw mode again and redraws everything.
//
// When the terminal hangs up, the program ends as on SIGHUP. Where SIGHUP
// is ignored it goes on without a keyboard: every key is Enter, except
// for the line editor, where the program ends as on SIGHUP instead, so
// that a half-typed name is never taken.
std::unique_ptr<LinuxTerminal> openLinuxTerminal();

// The longest time between two drawings while the program works.
inline constexpr int kFrameMs = 16;

// The same on a terminal descriptor that stays the caller's (it is not
// closed), such as the slave side of a pseudo-terminal in a test; nullptr
// when fd is not a terminal.
std::unique_ptr<LinuxTerminal> openLinuxTerminalOn(int fd);

}  // namespace htm2txt
