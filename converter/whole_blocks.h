// The scan of stripWholeLines over whole blocks of 64 bytes, in two forms:
// one in the widest vectors of the machine, chosen when the program runs
// (AVX-512, AVX2, SSE4 or SSSE3 on x86-64, NEON on 64-bit ARM), which
// packs the kept bytes of a block by their mask; and the portable one (SSE2
// on x86-64, whole words elsewhere), which moves them run by run. Both give
// the same bytes; the portable one runs where the machine has no wider
// vectors, or when it is chosen.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_scan.h"
#include "base/pc_codes.h"

namespace htm2txt {

// What the scan of whole lines carries from block to block.
struct WholeBlocks {
  size_t longestLine = 0;
  const uint8_t* line = nullptr;  // the first byte of the line being scanned
  uint8_t* out = nullptr;         // where the next kept byte goes
  uint8_t* takenOut = nullptr;    // the end of the output of the lines taken
  bool inTag = false;
  bool takenInTag = false;  // the in-tag state after the lines taken
  // The CR of the last line taken (the line's first byte is found after
  // the scan, going back from it).
  const uint8_t* lastLineEnd = nullptr;
};

// Strips the blocks of 64 bytes from block on while the input has 64 bytes
// after the block's last byte and every CR of the block has a LF after it,
// no byte is a 1Ah and no line grows too long; gives the first block it
// left (end - block < 128, or a block for the steps for single bytes).
// The output runs up to 64 bytes ahead of the kept bytes.
using BlockStripper = const uint8_t* (*)(WholeBlocks& s, const uint8_t* block, const uint8_t* end);

// A form of the scan of whole blocks built into the program: its name
// ("AVX3_DL", "AVX2", "NEON", ... for the vector targets, "portable"), the
// kind of the portable form's vectors ("SSE2", or "words" where it has
// none) or "" and whether this processor runs it.
struct VectorTarget {
  const char* name;
  const char* detail;
  BlockStripper strip;
  bool (*runsHere)();
};

// The forms built in, the widest first and the portable one, which every
// machine runs, last.
std::span<const VectorTarget> vectorTargets();

// The form that stripWholeLines uses in this process from now on: null
// (the default) for the first that the processor runs.
void chooseVectorTarget(const VectorTarget* target);
const VectorTarget& chosenVectorTarget();

// The form named by the value of the environment variable HTM2TXT_VECTOR
// (null when it is not set) where the processor runs it ("portable", or
// one of the vector targets), else null.
const VectorTarget* vectorTargetNamed(const char* value);

// The portable form.
const uint8_t* stripBlocksPortably(WholeBlocks& s, const uint8_t* block, const uint8_t* end);

// The steps of a block once its brackets and CRs are known (bit i of a
// mask for the byte block[i]) and no CR lacks its LF, in parts, so that
// each form packs the kept bytes between them in its own way: whether a
// line ending in the block is too long for this way (the steps for single
// bytes then find it so); which bytes are kept, by the carry of one
// addition; and, once the kept bytes are appended to s.out, the lines that
// end in the block taken. They are always inlined, also into the functions
// that are compiled for wider vectors, where they use those. None of them
// branches on whether a block holds a CR or where, which is as good as
// random on ordinary text, and the next block is always 64 bytes on, so
// that its loads do not wait for this block's steps.

// Only the first line can be too long, unless lines of 64 bytes are.
[[gnu::always_inline]] inline bool lineTooLong(const WholeBlocks& s, const uint8_t* block,
                                               uint64_t crs) {
  const ptrdiff_t first = block + std::countr_zero(crs) - s.line;
  return (crs != 0) & (s.longestLine < 64 || first > static_cast<ptrdiff_t>(s.longestLine));
}

struct KeptBytes {
  uint64_t kept;   // the bytes that go to the output
  uint64_t inTag;  // the bytes in a tag, and the closes that end tags
  bool endsInTag;  // whether the block ends in a tag
};

// lineFeedFirst: the block before ended with a CR, whose LF is this
// block's first byte.
[[gnu::always_inline]] inline KeptBytes keptBytes(bool inTag, uint64_t opens, uint64_t closes,
                                                  uint64_t crs, bool lineFeedFirst) {
  // Between two closes, the bytes from the first open on are in a tag:
  // adding the opens to the bytes that are no close carries each first
  // open up to the next close, and out of the block when the block ends in
  // a tag.
  const uint64_t noClose = ~closes;
  uint64_t sum;
  KeptBytes bytes;
  bytes.endsInTag = __builtin_add_overflow(noClose, opens | (inTag ? 1 : 0), &sum);
  bytes.inTag = noClose ^ sum;
  // Every CR and the LF after it stay, in a tag or not.
  const uint64_t lineEnds = crs | crs << 1 | (lineFeedFirst ? 1 : 0);
  bytes.kept = ~(bytes.inTag | opens | closes) | lineEnds;
  return bytes;
}

// The number of bits set in a word: the processor's instruction where the
// form is compiled for a processor that has one, else bitCount.
struct CountInstruction {
  [[gnu::always_inline]] static int of(uint64_t word) { return __builtin_popcountll(word); }
};
struct CountInWords {
  [[gnu::always_inline]] static int of(uint64_t word) { return bitCount(word); }
};

// Takes the lines that end in the block, setting the fields with no
// branch; gives whether the block ends
// with a CR, whose LF, the next block's first byte, the next block keeps
// (the lines taken already count it). The end of the last line taken is
// not kept up here: it is s.line - 2 (see leaveBlocks).
template <class Count>
[[gnu::always_inline]] inline bool takeLines(WholeBlocks& s, const uint8_t* block, uint64_t crs,
                                             const KeptBytes& bytes) {
  s.inTag = bytes.endsInTag;
  const bool ends = crs != 0;
  const int last = 63 - std::countl_zero(crs | 1);
  const bool endsAtLast = ends & (last == 63);
  uint8_t* const takenOut = s.out + endsAtLast - Count::of(bytes.kept >> last >> 2);
  // The fields move by their distance to the new value where the block
  // ends a line, else by 0: the compilers make branches of conditional
  // expressions here.
  const uintptr_t moves = uintptr_t{0} - ends;
  const auto moved = [](auto* field, auto* to, uintptr_t mask) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(field);
    return reinterpret_cast<decltype(field)>(from + ((reinterpret_cast<uintptr_t>(to) - from) & mask));
  };
  s.line = moved(s.line, block + last + 2, moves);
  s.takenOut = moved(s.takenOut, takenOut, moves);
  s.takenInTag = (s.takenInTag & !ends) | ((bytes.inTag >> last & 1) != 0 && ends);
  return endsAtLast;
}

// Where the blocks stop at block, having begun with the line at line: a
// LF left for block to keep is written and passed over, and the end of the
// last line taken set. Gives the first block left.
[[gnu::always_inline]] inline const uint8_t* leaveBlocks(WholeBlocks& s, const uint8_t* block,
                                                         const uint8_t* line, bool lineFeedFirst) {
  if (s.line != line) s.lastLineEnd = s.line - 2;
  if (!lineFeedFirst) return block;
  *s.out++ = kLineFeed;
  return block + 1;
}

// The same steps for the portable form, which packs the kept bytes with
// pack (appending the bytes of a mask to s.out) and branches where a block
// holds no CR: where the packing branches on the runs of kept bytes
// anyway, this costs less than choosing every field. Gives the next block
// (65 bytes on after a CR as the block's last byte, whose LF is written
// here), or null when a line is too long for this way, with nothing done.
template <class Pack>
inline const uint8_t* stripUsualBlock(WholeBlocks& s, const uint8_t* block, uint64_t opens,
                                      uint64_t closes, uint64_t crs, Pack&& pack) {
  if (crs != 0 && lineTooLong(s, block, crs)) return nullptr;
  const KeptBytes bytes = keptBytes(s.inTag, opens, closes, crs, false);
  pack(bytes.kept);
  s.inTag = bytes.endsInTag;
  if (crs == 0) return block + 64;
  const int last = 63 - std::countl_zero(crs);
  s.lastLineEnd = block + last;
  s.line = block + last + 2;
  s.takenInTag = (bytes.inTag >> last & 1) != 0;
  if (last == 63) {
    *s.out++ = kLineFeed;
    s.takenOut = s.out;
    return block + 65;
  }
  s.takenOut = s.out - (last == 62 ? 0 : bitCount(bytes.kept >> (last + 2)));
  return block + 64;
}

}  // namespace htm2txt
