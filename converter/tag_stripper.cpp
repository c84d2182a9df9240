#include "converter/tag_stripper.h"

#include <cstring>

#include "base/byte_scan.h"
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
