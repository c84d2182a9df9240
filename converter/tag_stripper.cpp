#include "converter/tag_stripper.h"

#include <cstring>

#include "base/byte_scan.h"
#include "base/pc_codes.h"
#include "converter/call_sites.h"
#include "converter/program_state.h"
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

// The same scan over runs of bytes: the bytes between tags are gathered and
// appended to outText at once. Only used when no text operation of the scan
// could fail.
void stripLineByRuns(Runtime& rt, ProgramState& s, uint16_t n) {
  uint8_t kept[TextStorage::kMaxLength];
  bool inTag = s.inTag != 0;
  const size_t count = stripRuns(s.lineText.bytes(), inTag, kept);
  appendText(rt.texts, s.outText, {kept, count});
  s.inTag = inTag ? 1 : 0;
  // ch holds the last byte scanned, as after the byte-by-byte scan.
  assignBytes(rt.texts, s.ch, s.lineText.bytes().subspan(n - 1, 1));
}

}  // namespace

size_t stripRuns(std::span<const uint8_t> line, bool& inTag, uint8_t* out) {
  uint8_t* const first = out;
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
    std::memcpy(out, p, static_cast<size_t>(stop - p));
    out += stop - p;
    if (stop == end) break;
    inTag = *stop == '<';
    p = stop + 1;
  }
  return static_cast<size_t>(out - first);
}

namespace {

// Appends the bytes [from, to) to out; a run of up to 16 bytes is moved as
// one block when the input has 16 bytes from its start.
inline void keepRun(uint8_t*& out, const uint8_t* from, const uint8_t* to,
                    const uint8_t* inputEnd) {
  const size_t n = static_cast<size_t>(to - from);
  if (n <= 16 && inputEnd - from >= 16) {
    std::memcpy(out, from, 16);
  } else {
    std::memcpy(out, from, n);
  }
  out += n;
}

}  // namespace

WholeLines stripWholeLines(std::span<const uint8_t> input, bool& inTag, uint8_t* out,
                           size_t longestLine) {
  using Stop = WholeLines::Stop;
  const uint8_t* const begin = input.data();
  const uint8_t* const end = begin + input.size();
  uint8_t* const outBegin = out;
  const FourBytes specials('<', '>', kCarriageReturn, kEndOfFileMark);
  WholeLines done;
  // What the lines taken so far leave: their output and the in-tag state.
  uint8_t* takenOut = out;
  bool takenInTag = inTag;
  const uint8_t* line = begin;  // the line being scanned
  const uint8_t* run = begin;   // the first byte not yet kept or dropped

  // A block of bytes at a time; within it, one step for each "<", ">", CR
  // and 1Ah.
  const auto scan = [&]() -> Stop {
    for (const uint8_t* block = begin; block < end;) {
      const ptrdiff_t left = end - block;
      uint32_t found = left >= FourBytes::kBlockBytes
                           ? specials.matches(block)
                           : specials.matchesShort(block, static_cast<size_t>(left));
      const uint8_t* next = block + FourBytes::kBlockBytes;
      while (found != 0) {
        const uint8_t* at = block + std::countr_zero(found);
        found &= found - 1;
        const uint8_t byte = *at;
        if (byte == '<' || byte == '>') {
          // Bytes in a tag go; a "<" in a tag changes nothing; a ">"
          // outside one is dropped.
          if (!inTag) keepRun(out, run, at, end);
          inTag = byte == '<';
          run = at + 1;
          continue;
        }
        if (byte == kEndOfFileMark) return Stop::endMark;
        // A CR: the line is whole once the byte after it is there.
        if (end - at < 2) return Stop::moreInput;
        if (static_cast<size_t>(at - line) > longestLine) return Stop::longLine;
        if (!inTag) keepRun(out, run, at, end);
        *out++ = kCarriageReturn;
        *out++ = kLineFeed;
        done.lastLine = line;
        done.lastLineEnd = at;
        if (at > line) done.lastByte = at - 1;
        line = at[1] == kLineFeed ? at + 2 : at + 1;
        run = line;
        takenOut = out;
        takenInTag = inTag;
        // A LF that was the block's last byte ends it; one just past it
        // moves the next block on by a byte.
        if (line > next) next = line;
      }
      block = next;
    }
    return Stop::moreInput;
  };
  done.stop = scan();
  if (done.stop == Stop::moreInput && static_cast<size_t>(end - line) > longestLine) {
    done.stop = Stop::longLine;
  }
  done.taken = static_cast<size_t>(line - begin);
  done.written = static_cast<size_t>(takenOut - outBegin);
  inTag = takenInTag;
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
