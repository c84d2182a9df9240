#include "converter/tag_stripper.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/byte_scan.h"
#include "base/pc_codes.h"
#include "converter/call_sites.h"
#include "converter/program_state.h"
#include "converter/whole_blocks.h"
#include "runtime/runtime.h"

namespace htm2txt {

namespace {

// Whether ch equals a one-byte constant: the constant is made at
// constantSite (the comparison cannot fail), then released.
bool chEquals(Runtime& rt, const ProgramState& s, std::string_view constant,
              CallSite constantSite) {
  setCallSite(rt, constantSite);
  const Text value = constantText(rt.texts, constant);
  return compareText(s.ch, value) == 0;
}

// The scan as the program states it: one byte a pass, every step a text
// operation at its own call site. Used when the text storage is so close to
// a limit that one of those operations could fail, so that the error comes
// from the same operation as it always has.
void stripLineByteByByte(Runtime& rt, ProgramState& s, uint16_t n) {
  TextStorage& texts = rt.texts;
  for (float index = 1; index <= n; index += 1) {
    setCallSite(rt, site::kTakeByte);
    assignText(s.ch, substringText(texts, s.lineText, static_cast<int16_t>(index), 1));

    if (chEquals(rt, s, "<", site::kOpeningBracket)) {
      s.inTag = 1;
      continue;
    }
    const bool closes = chEquals(rt, s, ">", site::kClosingBracket);
    if (closes) {
      s.inTag = 0;
    } else if (s.inTag == 0) {
      // outText joined with ch and assigned back; the join is the one
      // operation here that can fail.
      setCallSite(rt, site::kKeepByte);
      appendText(texts, s.outText, s.ch.bytes());
    }
  }
}

// The scan of stripRuns: the bytes of line outside tags, each run of them
// copied to out where kCopy is set, only counted otherwise; inTag carried
// in and out. Gives their count.
template <bool kCopy>
size_t scanRuns(std::span<const uint8_t> line, bool& inTag, uint8_t* out) {
  size_t count = 0;
  const uint8_t* p = line.data();
  const uint8_t* const end = p + line.size();
  while (p < end) {
    if (inTag) {
      const uint8_t* close = findByte(p, end, '>');
      if (close == end) break;
      p = close + 1;
      inTag = false;
      continue;
    }
    // A ">" outside a tag is dropped and changes nothing else.
    const uint8_t* stop = findEither(p, end, '<', '>');
    const size_t run = static_cast<size_t>(stop - p);
    if constexpr (kCopy) std::memcpy(out + count, p, run);
    count += run;
    if (stop == end) break;
    inTag = *stop == '<';
    p = stop + 1;
  }
  return count;
}

// The same scan over runs of bytes: outText grows at once by the bytes
// between tags, as their append would make it grow, and they are stripped
// straight into it (no line's worth of them is gathered on the stack).
// Only used when no text operation of the scan could fail.
void stripLineByRuns(Runtime& rt, ProgramState& s, uint16_t n) {
  const std::span<const uint8_t> line = s.lineText.bytes();
  bool inTag = s.inTag != 0;
  bool inTagAfter = inTag;
  const size_t count = scanRuns<false>(line, inTagAfter, nullptr);
  if (count > 0) stripRuns(line, inTag, appendRoom(rt.texts, s.outText, count));
  s.inTag = inTagAfter ? 1 : 0;
  // ch holds the last byte scanned, as after the byte-by-byte scan.
  assignBytes(rt.texts, s.ch, s.lineText.bytes().subspan(n - 1, 1));
}

}  // namespace

size_t stripRuns(std::span<const uint8_t> line, bool& inTag, uint8_t* out) {
  return scanRuns<true>(line, inTag, out);
}

namespace {

// Appends the bytes [from, to) to out; a run of up to 32 bytes is moved as
// whole blocks when the input has them from its start.
inline void keepRun(uint8_t*& out, const uint8_t* from, const uint8_t* to,
                    const uint8_t* inputEnd) {
  const size_t n = static_cast<size_t>(to - from);
  if (n <= 16 && inputEnd - from >= 16) {
    std::memcpy(out, from, 16);
  } else if (n <= 32 && inputEnd - from >= 32) {
    std::memcpy(out, from, 32);
  } else {
    std::memcpy(out, from, n);
  }
  out += n;
}

// The scan of stripWholeLines. Most of the input goes 64 bytes at a time
// with no step for single bytes, in the form of the scan chosen for the
// machine (converter/whole_blocks.h). A block that holds a 1Ah or a CR without a LF after it,
// and the last bytes of the input, go sixteen bytes at a time with one step
// for each bracket, CR and 1Ah.
class WholeLineScan {
 public:
  using Stop = WholeLines::Stop;

  WholeLineScan(std::span<const uint8_t> input, bool inTag, uint8_t* out, size_t longestLine)
      : begin_(input.data()), end_(begin_ + input.size()) {
    s_.longestLine = longestLine;
    s_.line = begin_;
    s_.out = out;
    s_.takenOut = out;
    s_.inTag = inTag;
    s_.takenInTag = inTag;
  }

  Stop run() {
    const BlockStripper stripBlocks = chosenVectorTarget().strip;
    const uint8_t* block = begin_;
    // A block goes whole when the input has 64 bytes after its last byte.
    while (end_ - block >= 2 * BlockClassifier::kBlockBytes) {
      block = stripBlocks(s_, block, end_);
      if (end_ - block < 2 * BlockClassifier::kBlockBytes) break;
      const uint8_t* next = nullptr;
      const std::optional<Stop> stop = bytesOf(block, block + 64, next);
      if (stop) return *stop;
      block = next;
    }
    const uint8_t* next = nullptr;
    const std::optional<Stop> stop = bytesOf(block, end_, next);
    if (stop && *stop != Stop::moreInput) return *stop;
    return static_cast<size_t>(end_ - s_.line) > s_.longestLine ? Stop::longLine : Stop::moreInput;
  }

  const uint8_t* lineBegin() const { return s_.line; }
  uint8_t* takenOut() const { return s_.takenOut; }
  bool takenInTag() const { return s_.takenInTag; }
  const uint8_t* lastLineEnd() const { return s_.lastLineEnd; }

 private:
  // The bytes [from, to) sixteen at a time, one step for each bracket, CR
  // and 1Ah; next is where the following block starts (after a LF that
  // follows a CR at to - 1). Stops at a 1Ah, a line too long, or a CR at
  // the end of the input; nothing when it went through to the end.
  std::optional<Stop> bytesOf(const uint8_t* from, const uint8_t* to, const uint8_t*& next) {
    const uint8_t* run = from;  // the first byte not yet kept or dropped
    const uint8_t* block = from;
    for (; block < to; run = block) {
      const ptrdiff_t left = to - block;
      uint32_t found = left >= FourBytes::kBlockBytes
                           ? specials_.matches(block)
                           : specials_.matchesShort(block, static_cast<size_t>(left));
      const uint8_t* blockEnd = block + std::min<ptrdiff_t>(left, FourBytes::kBlockBytes);
      while (found != 0) {
        const uint8_t* at = block + std::countr_zero(found);
        found &= found - 1;
        const uint8_t byte = *at;
        if (byte == '<' || byte == '>') {
          // Bytes in a tag go; a "<" in a tag changes nothing; a ">"
          // outside one is dropped.
          if (!s_.inTag) keepRun(s_.out, run, at, end_);
          s_.inTag = byte == '<';
          run = at + 1;
          continue;
        }
        if (byte == kEndOfFileMark) return Stop::endMark;
        // A CR: the line is whole once the byte after it is there.
        if (end_ - at < 2) return Stop::moreInput;
        if (static_cast<size_t>(at - s_.line) > s_.longestLine) return Stop::longLine;
        if (!s_.inTag) keepRun(s_.out, run, at, end_);
        *s_.out++ = kCarriageReturn;
        *s_.out++ = kLineFeed;
        s_.lastLineEnd = at;
        s_.line = at[1] == kLineFeed ? at + 2 : at + 1;
        run = s_.line;
        s_.takenOut = s_.out;
        s_.takenInTag = s_.inTag;
        // A LF just past the block moves the next block on by a byte.
        if (s_.line > blockEnd) blockEnd = s_.line;
      }
      if (!s_.inTag) keepRun(s_.out, run, blockEnd, end_);
      block = blockEnd;
    }
    next = block;
    return std::nullopt;
  }

  const FourBytes specials_{'<', '>', kCarriageReturn, kEndOfFileMark};

  const uint8_t* const begin_;
  const uint8_t* const end_;
  WholeBlocks s_;
};

// Whether the byte at p is a byte of its line: not a CR, nor a LF after one.
bool isLineByte(const uint8_t* begin, const uint8_t* p) {
  return *p != kCarriageReturn && !(*p == kLineFeed && p > begin && p[-1] == kCarriageReturn);
}

}  // namespace

WholeLines stripWholeLines(std::span<const uint8_t> input, bool& inTag, uint8_t* out,
                           size_t longestLine) {
  WholeLineScan scan(input, inTag, out, longestLine);
  WholeLines done;
  done.stop = scan.run();
  const uint8_t* const begin = input.data();
  done.taken = static_cast<size_t>(scan.lineBegin() - begin);
  done.written = static_cast<size_t>(scan.takenOut() - out);
  inTag = scan.takenInTag();
  const uint8_t* const lastEnd = scan.lastLineEnd();
  if (lastEnd == nullptr) return done;
  // The last line begins after the line end before it, or at the start.
  const uint8_t* const cr = findLastByte(begin, lastEnd, kCarriageReturn);
  done.lastLine = cr == nullptr ? begin : cr + 1 + (cr[1] == kLineFeed ? 1 : 0);
  done.lastLineEnd = lastEnd;
  // The last line that has any bytes is found going back over the empty
  // ones, before which only line ends lie.
  for (const uint8_t* p = lastEnd; p > begin; --p) {
    if (isLineByte(begin, p - 1)) {
      done.lastByte = p - 1;
      break;
    }
  }
  return done;
}

void stripLine(Runtime& rt, ProgramState& s) {
  const uint16_t n = textLength(s.lineText);
  if (n == 0) return;
  // The most the byte-by-byte scan ever holds at once beyond what is live
  // now: ch and outText (when they are empty at the start) and one value
  // made while both live (the next piece, a constant, or the join's new
  // outText); in bytes, at most three one-byte values and outText with its
  // joined successor.
  const size_t longest = size_t{s.outText.length()} + n;
  const size_t values = 3;
  const size_t bytes = 3 * TextStorage::pieceSize(1) + 2 * TextStorage::pieceSize(longest);
  if (longest <= TextStorage::kMaxLength && rt.texts.hasRoom(values, bytes)) {
    stripLineByRuns(rt, s, n);
  } else {
    stripLineByteByByte(rt, s, n);
  }
}

}  // namespace htm2txt
