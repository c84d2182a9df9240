/*
 * Checks decodeKey by feeding it scripted bytes and comparing the keys it gives with expected
 * text. BurstSource plays bursts with a pause between them and also checks how long the decoder
 * asks to wait; decodeAll calls decodeKey until the bytes are used up, and describe turns the keys
 * into hex pairs that the case tables can state. TimedSource replaces the bursts by a delay for
 * each byte, to test the limit of the wait itself. Both sources simulate time by returning
 * nullopt, so no test really waits.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testing/sim_machine.h"

namespace htm2txt {
namespace {

// Bytes as a terminal delivers them: each burst arrives at once, and a pause
// longer than the decoder's wait lies between two bursts.
class BurstSource final : public KeyByteSource {
 public:
  explicit BurstSource(std::vector<std::string> bursts) : bursts_(std::move(bursts)) {}

  // Plays the script forward. A pause costs one timed call, which returns nullopt and moves to the
  // next burst, so the call after it gets that burst's first byte. With the bursts ESC and "x",
  // the calls give ESC, nullopt, then 'x'.
  std::optional<uint8_t> nextByte(int timeoutMs) override {
    if (timeoutMs == kWaitForever) {
      // Only the first byte of a key may be waited for without limit: a
      // decoder that waits so inside a key hangs on a lone Esc.
      EXPECT_TRUE(atKeyStart_) << "waited without limit inside a key";
      // The permission is used up by the first unlimited wait, so a second one in the same
      // decodeKey call fails the test.
      atKeyStart_ = false;
      while (burst_ < bursts_.size() && offset_ == bursts_[burst_].size()) nextBurst();
    } else {
      // Every limited wait must use exactly the header's constant; a decoder with a wait of its
      // own would fail here even if its keys were right.
      EXPECT_EQ(timeoutMs, kKeyByteWaitMs);
      if (burst_ < bursts_.size() && offset_ == bursts_[burst_].size()) {
        nextBurst();  // the pause passes: the wait runs out
        return std::nullopt;
      }
    }
    // Past the last burst the input has ended, so even an unlimited wait returns at once. Below
    // this line offset_ is inside the current burst, because both branches above have already
    // dealt with a burst that is used up.
    if (burst_ == bursts_.size()) return std::nullopt;
    return static_cast<uint8_t>(bursts_[burst_][offset_++]);
  }

  // Asks whether bytes are left, not whether bursts are. A last burst that has been read to its
  // end counts as exhausted although burst_ still points at it, so decodeAll does not start
  // another key on ended input.
  bool exhausted() const {
    for (size_t b = burst_; b < bursts_.size(); ++b) {
      // The offset belongs to the current burst alone; later bursts still have all their bytes.
      if ((b == burst_ ? offset_ : 0) < bursts_[b].size()) return false;
    }
    return true;
  }
  // Must be called before each decodeKey, since atKeyStart_ starts false and is cleared by the
  // first unlimited wait.
  void startKey() { atKeyStart_ = true; }

 private:
  void nextBurst() {
    ++burst_;
    offset_ = 0;
  }

  std::vector<std::string> bursts_;
  // Index of the burst being read; it equals bursts_.size() once the script has been played to its
  // end.
  size_t burst_ = 0;
  // Index of the next byte in that burst. It may equal the burst's size, which means that the
  // pause after the burst has not passed yet.
  size_t offset_ = 0;
  bool atKeyStart_ = false;
};

// Writes the keys as "0D/1C 0A/24", character code first, with one blank between two keys. No keys
// give an empty string, which is how a case says that nothing must come out.
std::string describe(const std::vector<KeyStroke>& keys) {
  std::string text;
  for (const KeyStroke& key : keys) {
    char one[16];
    std::snprintf(one, sizeof one, "%s%02X/%02X", text.empty() ? "" : " ", key.charCode,
                  key.scanCode);
    text += one;
  }
  return text;
}

// Every key the bursts give, decoding until the bytes are used up.
std::string decodeAll(std::vector<std::string> bursts) {
  BurstSource source(std::move(bursts));
  std::vector<KeyStroke> keys;
  // The loop counts bytes, not keys, because a call may rightly give no key. The guard ends the
  // loop when a decoder returns without reading; it also means that a run of a million ESC bytes
  // must not take a call for each byte.
  for (int guard = 0; !source.exhausted() && guard < 1000; ++guard) {
    source.startKey();
    for (const KeyStroke& key : decodeKey(source)) keys.push_back(key);
  }
  return describe(keys);
}

struct KeyCase {
  const char* name;
  // Bytes in one string arrive together; a new string means a pause first. The same bytes can
  // therefore mean different keys, depending on how they are split.
  std::vector<std::string> bursts;
  const char* keys;  // charCode/scanCode in hex, one per key
};

TEST(KeyDecoder, ControlAndPrintableBytes) {
  // NUL is built with a count because a string made from a plain literal would end at the zero
  // byte and be empty. Shift and Ctrl do not change the scan code: 'Z' and Ctrl+Z both have 2Ch.
  const KeyCase cases[] = {
      {"CR is Enter", {{CR}}, "0D/1C"},
      {"LF stays 10", {{LF}}, "0A/24"},
      {"CR then LF are two keys", {{CR, LF}}, "0D/1C 0A/24"},
      {"DEL is Backspace", {{DEL}}, "08/0E"},
      {"BS is Backspace", {{BS}}, "08/0E"},
      {"Tab", {{TAB}}, "09/0F"},
      {"Ctrl+C", {"\x03"}, "03/2E"},
      {"Ctrl+A and Ctrl+Z", {"\x01\x1a"}, "01/1E 1A/2C"},
      {"Ctrl+@ is NUL", {std::string(1, '\0')}, "00/03"},
      {"Ctrl+Backslash to Ctrl+_", {"\x1c\x1d\x1e\x1f"}, "1C/2B 1D/1B 1E/07 1F/0C"},
      {"letters, digits, blank", {"aZ5 "}, "61/1E 5A/2C 35/06 20/39"},
      {"shifted punctuation", {"~|?"}, "7E/29 7C/2B 3F/35"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bursts), c.keys) << c.name;
}

TEST(KeyDecoder, EscapeSequences) {
  // An xterm modifier parameter is 1 plus the sum of Shift 1, Alt 2 and Ctrl 4: 5 is Ctrl, and 7
  // is Alt with Ctrl, where Alt wins. The VT220 numbers have gaps (F5 is 15, F6 is 17, F10 is 21,
  // F11 is 23), so a plain offset does not give the key. In rxvt's Shift form '$' ends the
  // sequence, though in standard CSI it is an intermediate byte; the "a" after it shows that no
  // further byte is taken.
  const KeyCase cases[] = {
      {"CSI Up", {esc("[A")}, "00/48"},
      {"CSI Down", {esc("[B")}, "00/50"},
      {"CSI Right", {esc("[C")}, "00/4D"},
      {"CSI Left", {esc("[D")}, "00/4B"},
      {"CSI Home", {esc("[H")}, "00/47"},
      {"CSI End", {esc("[F")}, "00/4F"},
      {"SS3 Left", {esc("OD")}, "00/4B"},
      {"SS3 Up", {esc("OA")}, "00/48"},
      {"SS3 Home", {esc("OH")}, "00/47"},
      {"SS3 End", {esc("OF")}, "00/4F"},
      {"SS3 F1 to F4", {esc("OP") + esc("OQ") + esc("OR") + esc("OS")}, "00/3B 00/3C 00/3D 00/3E"},
      {"SS3 keypad Enter", {esc("OM")}, "0D/1C"},
      {"xterm Ctrl+Left", {esc("[1;5D")}, "00/73"},
      {"xterm Alt+Left", {esc("[1;3D")}, "00/9B"},
      {"xterm Ctrl+Alt+Left: Alt wins", {esc("[1;7D")}, "00/9B"},
      {"xterm Shift+Up is Up", {esc("[1;2A")}, "00/48"},
      {"xterm Ctrl+Home and Ctrl+End", {esc("[1;5H") + esc("[1;5F")}, "00/77 00/75"},
      {"xterm Shift+F1, Ctrl+F1, Alt+F1",
       {esc("[1;2P") + esc("[1;5P") + esc("[1;3P")},
       "00/54 00/5E 00/68"},
      {"SS3 with a modifier: Shift+F2", {esc("O2Q")}, "00/55"},
      {"xterm Ctrl+F5 and Shift+F12", {esc("[15;5~") + esc("[24;2~")}, "00/62 00/88"},
      {"xterm Ctrl+Page Up, Alt+Page Down", {esc("[5;5~") + esc("[6;3~")}, "00/84 00/A1"},
      {"VT220 Home 1 and 7", {esc("[1~") + esc("[7~")}, "00/47 00/47"},
      {"VT220 Insert", {esc("[2~")}, "00/52"},
      {"VT220 Delete", {esc("[3~")}, "00/53"},
      {"Ctrl+Delete", {esc("[3;5~")}, "00/93"},
      {"VT220 End 4 and 8", {esc("[4~") + esc("[8~")}, "00/4F 00/4F"},
      {"VT220 Page Up", {esc("[5~")}, "00/49"},
      {"VT220 Page Down", {esc("[6~")}, "00/51"},
      {"VT220 F1 to F5",
       {esc("[11~") + esc("[12~") + esc("[13~") + esc("[14~") + esc("[15~")},
       "00/3B 00/3C 00/3D 00/3E 00/3F"},
      {"VT220 F6 to F10",
       {esc("[17~") + esc("[18~") + esc("[19~") + esc("[20~") + esc("[21~")},
       "00/40 00/41 00/42 00/43 00/44"},
      {"VT220 F11 and F12", {esc("[23~") + esc("[24~")}, "00/85 00/86"},
      {"Linux console F1 and F5", {esc("[[A") + esc("[[E")}, "00/3B 00/3F"},
      {"Linux console Shift+F1, Shift+F3, Shift+F8",
       {esc("[25~") + esc("[28~") + esc("[34~")},
       "00/54 00/56 00/5B"},
      {"rxvt Ctrl+Left and Ctrl+Up", {esc("Od") + esc("Oa")}, "00/73 00/8D"},
      {"rxvt Shift+Up is Up", {esc("[a")}, "00/48"},
      {"rxvt Ctrl+Home, Ctrl+F1, Ctrl+Delete",
       {esc("[7^") + esc("[11^") + esc("[3^")},
       "00/77 00/5E 00/93"},
      {"rxvt Shift+Home, and the key after it", {esc("[7$") + "a"}, "00/47 61/1E"},
      {"rxvt Ctrl+Shift+F1", {esc("[11@")}, "00/5E"},
      {"keypad digits in application mode",
       {esc("Op") + esc("Oq") + esc("Ot") + esc("Oy")},
       "30/52 31/4F 34/4B 39/49"},
      {"keypad operators in application mode",
       {esc("Ok") + esc("Om") + esc("Oj") + esc("Oo") + esc("On")},
       "2B/4E 2D/4A 2A/37 2F/35 2E/53"},
      {"Shift+Tab", {esc("[Z")}, "00/0F"},
      {"sequences back to back", {esc("[A") + esc("[B") + "x"}, "00/48 00/50 78/2D"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bursts), c.keys) << c.name;
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreConsumedWhole) {
  // The byte after a sequence proves where the decoder stopped: reading too little would add keys,
  // reading too much would lose the 'a'. The 40 digits exceed any built-in integer type's usual
  // range, yet must be consumed up to the '~'. A CR inside a sequence ends it and is still decoded
  // as Enter.
  const KeyCase cases[] = {
      {"unknown VT220 number", {esc("[99~") + "a"}, "61/1E"},
      {"unknown final byte", {esc("[1;5X") + "a"}, "61/1E"},
      {"mouse report (private parameters)", {esc("[<0;12;5M") + "a"}, "61/1E"},
      {"intermediate byte", {esc("[1 q") + "a"}, "61/1E"},
      {"unknown SS3 key", {esc("Oz") + "a"}, "61/1E"},
      {"very long parameters", {esc("[" + std::string(40, '1') + "~") + "a"}, "61/1E"},
      {"cut off by a pause", {esc("[1;"), "a"}, "61/1E"},
      {"broken by a control byte, which counts", {esc("[1") + std::string(1, CR)}, "0D/1C"},
      {"Linux console form cut off", {esc("[["), "a"}, "61/1E"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bursts), c.keys) << c.name;
}

TEST(KeyDecoder, EscAloneAndWithAlt) {
  // Grouping decides the result: two ESC in separate bursts are two Esc keys, but in one burst
  // they are Alt+Esc. ESC O and ESC [ also begin sequences, so just the pause makes them Alt+O and
  // Alt+[; without it, ESC O a would be rxvt's Ctrl+Up.
  const KeyCase cases[] = {
      {"lone Esc by the pause", {esc("")}, "1B/01"},
      {"Esc, pause, then a sequence", {esc(""), esc("[D")}, "1B/01 00/4B"},
      {"Esc, pause, then a letter", {esc(""), "x"}, "1B/01 78/2D"},
      {"two lone Esc", {esc(""), esc("")}, "1B/01 1B/01"},
      {"rxvt Alt+Up: Esc and a sequence at once", {esc(esc("[A"))}, "00/98"},
      {"Alt+Esc", {esc(esc(""))}, "00/01"},
      {"Alt+Enter", {esc(std::string(1, CR))}, "00/1C"},
      {"Alt+Backspace", {esc(std::string(1, DEL))}, "00/0E"},
      {"Alt+Tab", {esc(std::string(1, TAB))}, "00/A5"},
      {"Alt+. and Alt+/", {esc(".") + esc("/")}, "00/34 00/35"},
      {"Alt+Space", {esc(" ")}, "20/39"},
      {"Alt+F1", {esc(esc("OP"))}, "00/68"},
      {"Alt+e acute has no PC key", {esc("\xc3\xa9") + "a"}, "61/1E"},
      {"Alt+Ctrl+J has no PC key", {esc(std::string(1, LF)) + "a"}, "61/1E"},
      {"Alt+x", {esc("x")}, "00/2D"},
      {"Alt+Shift+X", {esc("X")}, "00/2D"},
      {"Alt+1 and Alt+0", {esc("1") + esc("0")}, "00/78 00/81"},
      {"Alt+- and Alt+=", {esc("-") + esc("=")}, "00/82 00/83"},
      {"Alt+O (ESC O and a pause)", {esc("O"), "a"}, "00/18 61/1E"},
      {"Alt+[ (ESC [ and a pause)", {esc("["), "a"}, "00/1A 61/1E"},
      {"Alt+; and Alt+Shift+1", {esc(";") + esc("!")}, "00/27 00/78"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bursts), c.keys) << c.name;
}

// A paste of many ESC bytes decodes as the same ESC bytes typed one after
// the other at once always have: one key, the one after the last ESC, with
// Alt once for each ESC before it. A run that long must not take stack for
// each of its bytes.
TEST(KeyDecoder, LongRunsOfEsc) {
  constexpr size_t kLong = 1000000;
  const std::string run(kLong, ESC);
  // Each ESC adds Alt to what follows, and a key that already has Alt has no further Alt form. So
  // ESC ESC y gives nothing, while ESC ESC [ A is Alt+Up, since its second ESC belongs to the
  // sequence; a third ESC leaves no key. The blank stays itself under Alt, however often that is
  // applied. A byte that breaks a sequence or character starts afresh, without Alt.
  const KeyCase cases[] = {
      {"a long run, then a pause: Alt+Alt+Esc, no key", {run}, ""},
      {"a long run, a pause, a letter", {run, "a"}, "61/1E"},
      {"a long run and a sequence: no key", {run + "[A"}, ""},
      {"a long run and a blank: Alt+Space, which stays itself", {run + " "}, "20/39"},
      {"a long run and a sequence broken by CR, which counts",
       {run + "[1" + std::string(1, CR)},
       "0D/1C"},
      {"a long run and a character broken by a letter, which counts",
       {run + "\xc3" + "a"},
       "61/1E"},
      {"a long run, a pause, two Esc: Alt+Esc", {run, esc(esc(""))}, "00/01"},
      {"three Esc and a letter: no PC key",
       {"x" + std::string(3, ESC) + "y", esc("")},
       "78/2D 1B/01"},
      {"two Esc and a letter: no PC key", {std::string(2, ESC) + "y"}, ""},
      {"two Esc and a sequence: Alt with it", {std::string(2, ESC) + "[A"}, "00/98"},
      {"three Esc and a sequence: no PC key", {std::string(3, ESC) + "[A" + "z"}, "7A/2C"},
      {"two Esc and Enter: no PC key", {std::string(2, ESC) + std::string(1, CR) + "z"}, "7A/2C"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bursts), c.keys) << c.name;
}

TEST(KeyDecoder, Utf8Characters) {
  // The literals are split before "a" because a hex escape takes every hex digit that follows, and
  // 'a' is one. C3h A9h carries the bits 3 and 29h, which make E9h, e acute, and code page 437 has
  // that at 82h. The overlong forms would give 0, 7Fh and '/' if their bits were simply joined, so
  // they check that the decoder rejects them.
  const KeyCase cases[] = {
      {"e acute is 82h", {"\xc3\xa9"}, "82/00"},
      {"three-byte character (full block)", {"\xe2\x96\x88"}, "DB/00"},
      {"the glyphs of control codes are no keys: a face (1), a note (0Dh), an arrow (1Bh), "
       "a bullet (8)",
       {"\xe2\x98\xba\xe2\x99\xaa\xe2\x86\x90\xe2\x97\x98"
        "a"},
       "61/1E"},
      {"a house is 7Fh", {"\xe2\x8c\x82"}, "7F/00"},
      {"euro sign: not in the code page",
       {"\xe2\x82\xac"
        "a"},
       "61/1E"},
      {"emoji: not in the code page",
       {"\xf0\x9f\x98\x80"
        "a"},
       "61/1E"},
      {"stray continuation byte",
       {"\xa9"
        "a"},
       "61/1E"},
      {"invalid first byte",
       {"\xff\xc0\xc1"
        "a"},
       "61/1E"},
      {"overlong NUL",
       {"\xc0\x80"
        "a"},
       "61/1E"},
      {"overlong DEL",
       {"\xc1\xbf"
        "a"},
       "61/1E"},
      {"overlong form of '/'",
       {"\xe0\x80\xaf"
        "a"},
       "61/1E"},
      {"surrogate",
       {"\xed\xa0\x80"
        "a"},
       "61/1E"},
      {"cut off by a pause", {"\xc3", "a"}, "61/1E"},
      {"broken by an ASCII byte, which counts",
       {"\xe2\x96"
        "a"},
       "61/1E"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bursts), c.keys) << c.name;
}

// Bytes that arrive each some milliseconds after the one before, read by a
// decoder that waits as long as it says: a byte comes when the wait is at
// least its delay; otherwise the wait runs out, and that much of the delay
// has passed.
class TimedSource final : public KeyByteSource {
 public:
  struct Arrival {
    // Delay since the byte before, less the waits that have already run out on this byte.
    int afterMs;
    char byte;
  };
  explicit TimedSource(std::vector<Arrival> arrivals) : arrivals_(std::move(arrivals)) {}

  std::optional<uint8_t> nextByte(int timeoutMs) override {
    if (next_ == arrivals_.size()) return std::nullopt;
    // A reference, so that the time taken off below is kept for the next call.
    Arrival& arrival = arrivals_[next_];
    // A delay equal to the wait still delivers the byte. At 51 ms a wait of 50 runs out and leaves
    // 1 ms, and the next unlimited wait gets the byte.
    if (timeoutMs != kWaitForever && arrival.afterMs > timeoutMs) {
      arrival.afterMs -= timeoutMs;
      return std::nullopt;
    }
    ++next_;
    return static_cast<uint8_t>(arrival.byte);
  }
  bool exhausted() const { return next_ == arrivals_.size(); }

 private:
  std::vector<Arrival> arrivals_;
  size_t next_ = 0;
};

TEST(KeyDecoder, TheRestOfAKeyMayTakeUpTo50Milliseconds) {
  // The limit holds for each byte, not for the whole key: Ctrl+Left with five gaps of 45 ms takes
  // 225 ms and is still one key. The rows with 50 and 51 ms lie on either side of the limit.
  const struct {
    const char* name;
    std::vector<TimedSource::Arrival> arrivals;
    const char* keys;
  } cases[] = {
      {"Left arrow, 20 ms between its bytes", {{0, ESC}, {20, '['}, {20, 'D'}}, "00/4B"},
      {"Ctrl+Left, 45 ms between its bytes",
       {{0, ESC}, {45, '['}, {45, '1'}, {45, ';'}, {45, '5'}, {45, 'D'}},
       "00/73"},
      {"e acute, its second byte 30 ms later", {{0, '\xc3'}, {30, '\xa9'}}, "82/00"},
      {"Alt+x, x 50 ms after ESC", {{0, ESC}, {50, 'x'}}, "00/2D"},
      {"Esc, x 51 ms after it", {{0, ESC}, {51, 'x'}}, "1B/01 78/2D"},
      {"Esc, then Left's other bytes 60 ms later",
       {{0, ESC}, {60, '['}, {0, 'D'}},
       "1B/01 5B/1A 44/20"},
      {"a character cut off after 51 ms", {{0, '\xc3'}, {51, 'a'}}, "61/1E"},
  };
  for (const auto& c : cases) {
    // The source gets its own copy of the arrivals, because reading changes their delays and the
    // table is const.
    TimedSource source(c.arrivals);
    std::vector<KeyStroke> keys;
    for (int guard = 0; !source.exhausted() && guard < 100; ++guard) {
      for (const KeyStroke& key : decodeKey(source)) keys.push_back(key);
    }
    EXPECT_EQ(describe(keys), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace htm2txt
