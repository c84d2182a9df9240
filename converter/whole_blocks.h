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
  // The last line taken, from its first byte to its CR.
  const uint8_t* lastLine = nullptr;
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
// mask for the byte block[i]) and no CR lacks its LF: the in-tag state by
// the carry of one addition, the kept bytes handed to pack as a mask, which
// appends them to s.out; then the lines that end in the block are taken.
// Gives the next block, or null when a line is too long for this way (the
// steps for single bytes find it so), with nothing done.
template <class Pack>
inline const uint8_t* stripUsualBlock(WholeBlocks& s, const uint8_t* block, uint64_t opens,
                                      uint64_t closes, uint64_t crs, Pack&& pack) {
  // Only the first line can be too long, unless lines of 64 bytes are.
  if (crs != 0 && (s.longestLine < 64 || block + std::countr_zero(crs) - s.line >
                                             static_cast<ptrdiff_t>(s.longestLine))) {
    return nullptr;
  }
  // Between two closes, the bytes from the first open on are in a tag:
  // adding the opens to the bytes that are no close carries each first
  // open up to the next close, and out of the block when the block ends in
  // a tag.
  const uint64_t noClose = ~closes;
  uint64_t sum;
  const bool endsInTag = __builtin_add_overflow(noClose, opens | (s.inTag ? 1 : 0), &sum);
  const uint64_t inTag = noClose ^ sum;  // also the closes that end tags
  // Every CR and the LF after it stay, in a tag or not (the LF after a CR
  // that ends the block is the next block's first byte).
  const uint64_t lineEnds = crs | crs << 1;
  const uint64_t kept = ~(inTag | opens | closes) | lineEnds;
  pack(kept);
  s.inTag = endsInTag;
  if (crs == 0) return block + 64;
  const int last = 63 - std::countl_zero(crs);
  const uint64_t before = crs ^ uint64_t { 1 } << last;
  s.lastLine = before == 0 ? s.line : block + (63 - std::countl_zero(before)) + 2;
  s.lastLineEnd = block + last;
  s.line = block + last + 2;
  s.takenInTag = (inTag >> last & 1) != 0;
  if (last == 63) {
    *s.out++ = kLineFeed;
    s.takenOut = s.out;
    return block + 65;
  }
  s.takenOut = s.out - (last == 62 ? 0 : bitCount(kept >> (last + 2)));
  return block + 64;
}

}  // namespace htm2txt
