// The controlling terminal as the PC's screen and keyboard: the tty's
// input and output (raw mode, waiting with the signals in view, resizes,
// hang-ups, job control, the break key, keys typed ahead and their times).
// What a drawing writes comes from the screen renderer
// (platform/terminal/screen_renderer.h), in one write.
//
// The screen memory lives here.
//
// Escape sequences written (ECMA-48, and the DEC private modes):
//   CSI ? 6 l          DECOM    origin mode off       } the drawing's modes,
//   CSI r              DECSTBM  the whole screen as   } before the first
//                               the scroll region     } drawing and after
//   CSI 4 l            IRM      insert mode off       } the program was
//   ESC ( B            SCS      G0 is ASCII           } continued; all but
//   SI                 LS0      G0 in use             } DECOM and DECSTBM
//   CSI ? 1 l          DECCKM   normal cursor keys    } again at the end
//   ESC = / ESC >      DECKPAM  keypad in application mode while the line
//                      DECKPNM  is edited, in normal mode otherwise
//   CSI r ; c H        CUP      cursor to row r, column c (from 1)
//   CSI 2 J            ED       erase the whole display: at the first
//                               drawing, after a resize, a change of width
//                               or a continue
//   CSI 0 m            SGR      default colours (attribute 7), no blink
//   CSI 0 ; f ; b m    SGR      colours of another attribute: f is 30-37
//                               (90-97 bright), b is 40-47; a trailing ; 5
//                               for blink
//   CSI ? 7 l / h      DECAWM   line wrap off while drawing, on again after
//   CSI ? 25 l / h     DECTCEM  cursor hidden / shown
// Nothing is ever written to the standard output: the terminal is a
// descriptor of its own (/dev/tty), non-blocking, so that every wait for
// it has the signals in view.
#include "platform/terminal/terminal_linux.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/pc_codes.h"
#include "platform/signals_linux.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_renderer.h"

namespace htm2txt {

namespace {

constexpr int kRows = 25;
constexpr int kPages = 8;
constexpr size_t kPageBytes = 4096;
constexpr uint8_t kDefaultAttribute = 7;
constexpr uint8_t kCtrlC = 3;
// While keys are queued, how many are taken between two looks at the clock.
constexpr unsigned kKeysAClockRead = 32;
// How long the terminal is given to take the common modes when it is
// handed back: a terminal nobody reads must not hold the program's end.
constexpr int kHandBackWaitMs = 100;

volatile sig_atomic_t gResizeNoted = 0;

void noteResize(int) { gResizeNoted = 1; }

int columnsOfMode(uint8_t mode) { return mode <= 1 ? 40 : 80; }

int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the user's locale encodes characters in UTF-8. Asked of a locale
// object of its own, so the program's global locale stays as it is.
bool localeIsUtf8() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  const bool utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
  freelocale(locale);
  return utf8;
}

// The settings of raw mode: no echo, no line editing, no flow-control
// keys, no CR/LF translation, no output processing; a read returns as soon
// as one byte is there. Outside the line editor Ctrl+C is the terminal's
// interrupt key (and no other key is), so that the break reaches the
// program also while it waits on a file.
termios rawSettings(const termios& saved, bool editing) {
  termios raw = saved;
  raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  if (!editing) {
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = kCtrlC;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Writes what the terminal takes within kHandBackWaitMs, with
// async-signal-safe calls only.
void writeSoon(int fd, const char* bytes, size_t size) {
  for (int tries = 0; size > 0 && tries < 10;) {
    const ssize_t written = write(fd, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      ++tries;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, kHandBackWaitMs / 10);
      ++tries;
    } else {
      return;
    }
  }
}

struct Position {
  uint8_t row = 0;
  uint8_t column = 0;
};

// A byte typed, with the moment it was read (milliseconds, monotonic).
struct TypedByte {
  uint8_t byte;
  int64_t arrivedMs;
};

// The terminal's settings as found, while the object that puts them back
// is being made. putBack makes async-signal-safe calls only.
struct StartSettings {
  int fd = -1;
  termios saved{};
  int flags = 0;

  static void putBack(void* context) {
    const auto* start = static_cast<const StartSettings*>(context);
    tcsetattr(start->fd, TCSANOW, &start->saved);
    fcntl(start->fd, F_SETFL, start->flags);
  }
};

class TtyTerminal final : public LinuxTerminal, private KeyByteSource {
 public:
  static std::unique_ptr<LinuxTerminal> open(int fd, bool ownsFd) {
    termios saved;
    const int flags = fcntl(fd, F_GETFL);
    if (tcgetattr(fd, &saved) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      if (ownsFd) close(fd);
      return nullptr;
    }
    // Until the object that puts the terminal back exists, this puts it
    // back on every way out: a start that finds no memory for the object
    // (where even the failure may find none to be reported with) leaves the
    // terminal as it was.
    static StartSettings start;
    start = {fd, saved, flags};
    registerTerminationCleanup(&StartSettings::putBack, &start);
    registerFaultRestorer(&StartSettings::putBack, &start);
    const auto forgetStart = [] {
      unregisterFaultRestorer(&StartSettings::putBack, &start);
      unregisterTerminationCleanup(&StartSettings::putBack, &start);
    };
    // From the background, setting the terminal stops the program first
    // (SIGTTOU); it is set once the program is continued in the foreground.
    const termios raw = rawSettings(saved, false);
    while (tcsetattr(fd, TCSANOW, &raw) != 0) {
      if (errno != EINTR) {
        forgetStart();
        fcntl(fd, F_SETFL, flags);
        if (ownsFd) close(fd);
        return nullptr;
      }
      actOnTermination();
    }
    try {
      std::unique_ptr<LinuxTerminal> terminal(new TtyTerminal(fd, ownsFd, saved, flags));
      forgetStart();
      return terminal;
    } catch (const std::bad_alloc&) {
      forgetStart();
      StartSettings::putBack(&start);
      if (ownsFd) close(fd);
      throw;
    }
  }

  ~TtyTerminal() override {
    draw();
    unregisterJobControl(&handBackOnStop, &takeBackOnContinue, this);
    unregisterFaultRestorer(&restoreOnFault, this);
    unregisterTerminationCleanup(&restoreOnTermination, this);
    handBack();
    sigaction(SIGWINCH, &previousResizeAction_, nullptr);
    if (ownsFd_) {
      close(fd_);
    } else {
      fcntl(fd_, F_SETFL, savedFlags_);
    }
  }

  VideoState videoState() override { return {mode_, 0}; }

  void setVideoMode(uint8_t mode) override {
    const bool newWidth = columnsOfMode(mode) != columnsOfMode(mode_);
    mode_ = mode;
    if (newWidth) renderer_.setGridColumns(columnsOfMode(mode_));
  }

  CursorInfo readCursor(uint8_t page) override {
    const Position& at = cursors_[page % kPages];
    return {at.row, at.column, shape_};
  }

  void setCursorPosition(uint8_t page, uint8_t row, uint8_t column) override {
    cursors_[page % kPages] = {row, column};
  }

  void setCursorShape(CursorShape shape) override { shape_ = shape; }

  std::span<uint8_t> screenMemory() override { return memory_; }

  // While the program works, a drawing at most every kFrameMs; the keys
  // typed meanwhile are taken with it.
  void screenWritten() override {
    actOnTermination();
    if (frameDue()) {
      takeTypedBytes();
      draw();
    }
  }

  bool keyWaiting() override {
    actOnTermination();
    draw();
    takeTypedBytes();
    while (keys_.empty() && !hungUp_ && !input_.empty()) takeKeys();
    return !keys_.empty() || hungUp_;
  }

  // While the bytes of further keys are queued (a paste, keys typed while
  // the program worked), the drawing waits for them, with a frame at most
  // every kFrameMs; it is made before the keyboard is waited for.
  KeyStroke readKey() override {
    actOnTermination();
    for (;;) {
      if (!keys_.empty()) {
        const KeyStroke key = keys_.front();
        keys_.pop_front();
        return key;
      }
      if (hungUp_) {
        // No answer can be finished any more: the name typed so far is
        // not taken.
        if (editing_) endAsOnSignal(SIGHUP);
        return kEnterKey;
      }
      if (input_.empty()) takeTypedBytes();
      // The clock is read once every kKeysAClockRead keys: read for each
      // key, it took a third of the time a paste took to drain.
      if (input_.empty() || (++keysDeferred_ % kKeysAClockRead == 0 && frameDue())) {
        draw();
      } else {
        drawingDeferred_ = true;
      }
      takeKeys();
    }
  }

  void setLineEditing(bool editing) override {
    actOnTermination();
    if (editing == editing_) return;
    editing_ = editing;
    setRawMode();
    renderer_.setKeypadApplication(editing);
    draw();
  }

  uint8_t readKeyByte() override { return readKey().charCode; }

  void beforeWait() override {
    actOnTermination();
    draw();
  }

 private:
  TtyTerminal(int fd, bool ownsFd, const termios& saved, int flags)
      : fd_(fd), ownsFd_(ownsFd), saved_(saved), savedFlags_(flags) {
    for (size_t i = 0; i < memory_.size(); i += 2) {
      memory_[i] = ' ';
      memory_[i + 1] = kDefaultAttribute;
    }
    struct sigaction resize {};
    resize.sa_handler = noteResize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, &previousResizeAction_);
    querySize();
    // A terminal too narrow for 80 columns gets the 40-column mode.
    mode_ = terminalSize_.columns < 80 ? 1 : 3;
    renderer_ = ScreenRenderer(localeIsUtf8(), columnsOfMode(mode_), terminalSize_);
    takeBytesTypedBefore();
    registerTerminationCleanup(&restoreOnTermination, this);
    registerFaultRestorer(&restoreOnFault, this);
    registerJobControl(&handBackOnStop, &takeBackOnContinue, this);
  }

  // The bytes typed before raw mode came with no timing: each keeps the
  // meaning it has alone. They count as come long ago, all at one moment
  // except after an Esc, which the next byte follows too late to make a
  // key with it. Keys typed there went through the terminal's input
  // translation, which turned Enter into LF.
  void takeBytesTypedBefore() {
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0 || queued <= 0) return;
    const bool enterWasLf =
        (saved_.c_iflag & ICRNL) != 0 && (saved_.c_iflag & (INLCR | IGNCR)) == 0;
    const int64_t gap = kKeyByteWaitMs + 1;
    int64_t at = nowMs() - (static_cast<int64_t>(queued) + 1) * gap;
    std::vector<uint8_t> bytes(static_cast<size_t>(queued));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t count = read(fd_, bytes.data() + got, bytes.size() - got);
      if (count <= 0) break;
      got += static_cast<size_t>(count);
    }
    for (size_t i = 0; i < got; ++i) {
      const uint8_t byte = enterWasLf && bytes[i] == kLineFeed ? kCarriageReturn : bytes[i];
      input_.push_back({byte, at});
      if (byte == kEscapeByte) at += gap;
    }
  }

  void setRawMode() {
    const termios raw = rawSettings(saved_, editing_);
    tcsetattr(fd_, TCSANOW, &raw);
  }

  static void restoreOnTermination(void* context) {
    static_cast<TtyTerminal*>(context)->handBack();
  }

  // The same from inside a fault's signal handler: handBack makes
  // async-signal-safe calls only.
  static void restoreOnFault(void* context) { static_cast<TtyTerminal*>(context)->handBack(); }

  static void handBackOnStop(void* context) { static_cast<TtyTerminal*>(context)->handBack(); }

  // Continued: raw mode again, and everything drawn anew, in the size the
  // terminal has now.
  static void takeBackOnContinue(void* context) {
    auto* terminal = static_cast<TtyTerminal*>(context);
    terminal->handedBack_ = false;
    terminal->setRawMode();
    gResizeNoted = 1;
    terminal->renderer_.redrawEverything();
    terminal->redrawDue_ = true;
    ++terminal->continues_;
    if (!terminal->drawing_) terminal->draw();
  }

  // The terminal as it was found: the common modes, then the saved
  // settings. The screen and the cursor position stay. Async-signal-safe.
  void handBack() {
    if (handedBack_) return;
    handedBack_ = true;
    writeSoon(fd_, kCommonModes, sizeof kCommonModes - 1);
    tcsetattr(fd_, TCSANOW, &saved_);
  }

  void querySize() {
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      terminalSize_ = {size.ws_row, size.ws_col};
    }
  }

  bool frameDue() const { return redrawDue_ || nowMs() - lastFrameMs_ >= kFrameMs; }

  // Shows what changed since the last drawing: cells, the cursor position,
  // the cursor's visibility. A continue while it writes makes it draw
  // everything again.
  void draw() {
    if (drawing_) return;
    drawing_ = true;
    drawingDeferred_ = false;
    do {
      redrawDue_ = false;
      if (gResizeNoted != 0) {
        gResizeNoted = 0;
        querySize();
        renderer_.setTerminalSize(terminalSize_);
      }
      if (hungUp_ || handedBack_) break;
      const Position cursor = cursors_[0];
      const std::string out = renderer_.frame(memory_, cursor.row, cursor.column, shape_);
      if (!out.empty()) writeAll(out);
    } while (redrawDue_);
    drawing_ = false;
    lastFrameMs_ = nowMs();
  }

  // Writes a drawing, waiting for the terminal with the signals in view.
  // After a continue the rest is dropped: everything is drawn anew.
  void writeAll(std::string_view bytes) {
    const unsigned continues = continues_;
    while (!bytes.empty()) {
      actOnTermination();
      if (continues_ != continues || handedBack_) return;
      const ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waitFor(POLLOUT, kWaitForever)) return;
      } else {
        if (errno == EIO) hangUp();
        return;
      }
    }
  }

  // Decodes the next key's bytes into the queue of keys.
  void takeKeys() {
    for (const KeyStroke& key : decodeKey(*this)) keys_.push_back(key);
  }

  // The next byte by the times the bytes came: one that came more than
  // timeoutMs after the byte taken before it is not in time, whether it
  // is queued already or still to come.
  std::optional<uint8_t> nextByte(int timeoutMs) override {
    for (;;) {
      if (!input_.empty()) {
        const TypedByte next = input_.front();
        if (timeoutMs != kWaitForever && next.arrivedMs - lastTakenMs_ > timeoutMs) {
          return std::nullopt;
        }
        input_.pop_front();
        lastTakenMs_ = next.arrivedMs;
        return next.byte;
      }
      if (hungUp_) return std::nullopt;
      // The rest of a key may be long in coming: what the keys before it
      // changed is shown first.
      if (drawingDeferred_) draw();
      int wait = kWaitForever;
      if (timeoutMs != kWaitForever) {
        wait = static_cast<int>(std::max<int64_t>(lastTakenMs_ + timeoutMs - nowMs(), 0));
      }
      if (!waitFor(POLLIN, wait)) return std::nullopt;
      readInput();
    }
  }

  // Reads what has been typed so far into the queue, without waiting.
  void takeTypedBytes() {
    for (int reads = 0; reads < 64 && !hungUp_ && waitFor(POLLIN, 0); ++reads) {
      if (!readInput()) break;
    }
  }

  // Waits until the terminal is ready for events (true) or the time runs
  // out. Every wake-up acts on what the signal handlers noted; a wait for
  // input without limit also redraws after a resize or a continue. The
  // signals are blocked between the check and the wait, so one that comes
  // just before the wait ends it instead of going unnoticed.
  bool waitFor(short events, int timeoutMs) {
    const bool forever = timeoutMs == kWaitForever;
    const bool redraws = forever && events == POLLIN;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (!forever) {
      deadline.tv_sec += timeoutMs / 1000;
      deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
    }
    sigset_t wakers;
    sigemptyset(&wakers);
    for (const int* signal = notedSignalsBegin(); signal != notedSignalsEnd(); ++signal) {
      sigaddset(&wakers, *signal);
    }
    for (const int* signal = jobControlSignalsBegin(); signal != jobControlSignalsEnd(); ++signal) {
      sigaddset(&wakers, *signal);
    }
    sigaddset(&wakers, SIGWINCH);
    const auto noted = [] { return terminationPending() || jobControlPending(); };
    for (;;) {
      actOnTermination();
      // Still pending only while the cleanups run; then it wakes nothing.
      const bool pendingBefore = noted();
      if (redraws && (gResizeNoted != 0 || redrawDue_)) draw();
      if (hungUp_) return false;
      sigset_t previous;
      sigprocmask(SIG_BLOCK, &wakers, &previous);
      if ((!pendingBefore && noted()) || (redraws && gResizeNoted != 0)) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        continue;
      }
      timespec remaining{};
      if (!forever) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left =
            (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
        if (left > 0) {
          remaining.tv_sec = static_cast<time_t>(left / 1000000000LL);
          remaining.tv_nsec = static_cast<long>(left % 1000000000LL);
        }
      }
      pollfd ready{fd_, events, 0};
      const int result = ppoll(&ready, 1, forever ? nullptr : &remaining, &previous);
      const int error = errno;
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      if (result < 0 && error == EINTR) continue;
      if (result == 0) return false;
      if (result > 0 && (ready.revents & events) != 0) return true;
      hangUp();
      return false;
    }
  }

  // Reads the bytes there are into the queue, with the time they came;
  // false when there were none.
  bool readInput() {
    uint8_t buffer[256];
    const ssize_t count = read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      const int64_t now = nowMs();
      for (ssize_t i = 0; i < count; ++i) input_.push_back({buffer[i], now});
      return true;
    }
    if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) hangUp();
    return false;
  }

  // The terminal went away: the program ends as on a hangup signal, after
  // its cleanups. Where hangups are ignored it goes on with no keyboard.
  void hangUp() {
    if (hungUp_) return;
    hungUp_ = true;
    raise(SIGHUP);
    actOnTermination();
  }

  const int fd_;
  const bool ownsFd_;
  const termios saved_;
  const int savedFlags_;
  // Given back: at the end, or while the program is stopped.
  volatile bool handedBack_ = false;
  bool hungUp_ = false;
  bool editing_ = false;
  bool drawing_ = false;
  bool redrawDue_ = false;
  // A drawing waits for the keys queued (readKey).
  bool drawingDeferred_ = false;
  unsigned keysDeferred_ = 0;
  unsigned continues_ = 0;
  int64_t lastFrameMs_ = 0;
  struct sigaction previousResizeAction_ {};
  TerminalSize terminalSize_{kRows, 80};
  uint8_t mode_ = 3;

  std::vector<uint8_t> memory_ = std::vector<uint8_t>(kPages * kPageBytes);
  Position cursors_[kPages];
  CursorShape shape_;

  ScreenRenderer renderer_{false, 80, terminalSize_};

  std::deque<TypedByte> input_;
  int64_t lastTakenMs_ = 0;
  std::deque<KeyStroke> keys_;
};

}  // namespace

std::unique_ptr<LinuxTerminal> openLinuxTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return TtyTerminal::open(fd, /*ownsFd=*/true);
}

std::unique_ptr<LinuxTerminal> openLinuxTerminalOn(int fd) {
  return TtyTerminal::open(fd, /*ownsFd=*/false);
}

}  // namespace htm2txt
