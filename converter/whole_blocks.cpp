// The forms of the scan of whole blocks. The vector form is compiled once
// for each target that the vector library (Highway) knows for this
// machine's architecture: this file includes itself through
// foreach_target.h, once a target. The program picks the widest that the
// processor runs by asking the processor itself; the library's own
// dispatch is not used, as its library (libhwy) measures its timer when
// it is loaded, which costs time at every start and, under a tight memory
// limit, ends the program before it can say "Program too big".
#include <cstring>

// Once, not for each target: for each mask of 8 bytes, where each kept
// byte of a group of 8 is found, in order, and how many are kept.
#ifndef HTM2TXT_WHOLE_BLOCKS_PACKING
#define HTM2TXT_WHOLE_BLOCKS_PACKING
#include <cstdint>

namespace htm2txt {
namespace {

struct Packing {
  alignas(64) uint8_t from[256][8];
  uint8_t count[256];
};

constexpr Packing makePacking() {
  Packing packing{};
  for (int mask = 0; mask < 256; ++mask) {
    uint8_t count = 0;
    for (uint8_t byte = 0; byte < 8; ++byte) {
      if ((mask >> byte & 1) != 0) packing.from[mask][count++] = byte;
    }
    packing.count[mask] = count;
  }
  return packing;
}

constexpr Packing kPacking = makePacking();

}  // namespace
}  // namespace htm2txt
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "converter/whole_blocks.cpp"
// The AVX-512 target with byte compression (VBMI2) as well.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "converter/whole_blocks.h"

// A vector form for the targets of the table below: on x86-64 those from
// SSSE3 up, on 64-bit ARM NEON. Elsewhere (vectors no wider than the
// portable form's, only emulated ones, or those of other processors, such
// as ARM's scalable vectors, which this form is not written for) there is
// no vector form, not even the target's namespace (whose compile flags
// would then apply to nothing): the portable form runs.
#if (HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3) || (HWY_ARCH_ARM_A64 && HWY_TARGET == HWY_NEON)

HWY_BEFORE_NAMESPACE();
namespace htm2txt {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Every processor of these targets but SSSE3 counts bits in one instruction.
#if HWY_ARCH_X86 && HWY_TARGET == HWY_SSSE3
using Count = CountInWords;
#else
using Count = CountInstruction;
#endif

// The bits of a mask as the low bits of a word, lane i's bit i.
template <class D, class M>
HWY_INLINE uint64_t bitsOf(D d, M mask) {
  uint8_t bits[8] = {};
  hn::StoreMaskBits(d, mask, bits);
  uint64_t word;
  std::memcpy(&word, bits, 8);
  return word;
}

const uint8_t* StripBlocks(WholeBlocks& state, const uint8_t* block, const uint8_t* end) {
  if constexpr (std::endian::native != std::endian::little) {
    return stripBlocksPortably(state, block, end);
  }
  const hn::CappedTag<uint8_t, 64> d;
  constexpr size_t kLanes = hn::MaxLanes(d);
  constexpr size_t kParts = 64 / kLanes;
  const auto open = hn::Set(d, '<');
  const auto close = hn::Set(d, '>');
  const auto cr = hn::Set(d, kCarriageReturn);
  const auto lf = hn::Set(d, kLineFeed);
  const auto mark = hn::Set(d, kEndOfFileMark);
  // The state is worked on in a copy of its own, which stays in registers:
  // the bytes stored through its output pointer could be its own fields
  // for all the compiler knows, which would send every field through
  // memory for each block.
  WholeBlocks s = state;
  const uint8_t* const firstLine = s.line;
  bool lineFeedFirst = false;
  while (end - block >= 2 * 64) {
    hn::Vec<decltype(d)> bytes[kParts];
    uint64_t opens = 0, closes = 0, crs = 0, odd = 0;
    for (size_t part = 0; part < kParts; ++part) {
      const size_t shift = part * kLanes;
      bytes[part] = hn::LoadU(d, block + shift);
      const auto after = hn::LoadU(d, block + shift + 1);
      const auto isCr = hn::Eq(bytes[part], cr);
      opens |= bitsOf(d, hn::Eq(bytes[part], open)) << shift;
      closes |= bitsOf(d, hn::Eq(bytes[part], close)) << shift;
      crs |= bitsOf(d, isCr) << shift;
      // A 1Ah, or a CR without a LF after it.
      odd |= bitsOf(d, hn::Or(hn::Eq(bytes[part], mark), hn::AndNot(hn::Eq(after, lf), isCr)));
    }
    if (odd != 0 || lineTooLong(s, block, crs)) break;
    const KeptBytes kept = keptBytes(s.inTag, opens, closes, crs, lineFeedFirst);
#if HWY_TARGET == HWY_AVX3_DL
    // Packed in a register, then stored whole: the output has room for
    // the lanes past the kept bytes, and the processors with these
    // vectors pack in a register much faster than to memory.
    alignas(8) uint8_t bits[8];
    std::memcpy(bits, &kept.kept, 8);
    hn::StoreU(hn::Compress(bytes[0], hn::LoadMaskBits(d, bits)), d, s.out);
    s.out += Count::of(kept.kept);
#else
    // Without a compress of bytes in the processor, the library's
    // stands in for it with several steps a vector, slower here than the
    // portable form's moves; the bytes of each group of 8 are put in
    // order with one shuffle from a table, and the group stored whole.
    const hn::CappedTag<uint8_t, 8> d8;
    for (size_t group = 0; group < 8; ++group) {
      const unsigned mask = static_cast<unsigned>(kept.kept >> (8 * group) & 0xff);
      const auto from = hn::LoadU(d8, kPacking.from[mask]);
      hn::StoreU(hn::TableLookupBytes(hn::LoadU(d8, block + 8 * group), from), d8, s.out);
      s.out += kPacking.count[mask];
    }
#endif
    lineFeedFirst = takeLines<Count>(s, block, crs, kept);
    block += 64;
  }
  block = leaveBlocks(s, block, firstLine, lineFeedFirst);
  state = s;
  return block;
}

}  // namespace HWY_NAMESPACE
}  // namespace htm2txt
HWY_AFTER_NAMESPACE();

#endif

#if HWY_ONCE
namespace htm2txt {

namespace {

// Whether the processor runs each target: every extension that its code
// is compiled for and that the compilers can ask for (each processor with
// AVX2 has F16C, and each with VBMI2 has VAES), with the state of its
// registers kept by the system.
#if HWY_ARCH_X86
bool runsSsse3() { return __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3"); }
bool runsSse4() {
  return runsSsse3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul") &&
         __builtin_cpu_supports("aes");
}
bool runsAvx2() {
  return runsSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("fma");
}
bool runsAvx3() {
  return runsAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
bool runsAvx3Dl() {
  return runsAvx3() && __builtin_cpu_supports("avx512vnni") &&
         __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bitalg") &&
         __builtin_cpu_supports("avx512vpopcntdq");
}
#endif
bool always() { return true; }

constexpr VectorTarget kTargets[] = {
#if HWY_ARCH_X86
#if HWY_TARGETS & HWY_AVX3_DL
    {"AVX3_DL", "", &N_AVX3_DL::StripBlocks, &runsAvx3Dl},
#endif
#if HWY_TARGETS & HWY_AVX3
    {"AVX3", "", &N_AVX3::StripBlocks, &runsAvx3},
#endif
#if HWY_TARGETS & HWY_AVX2
    {"AVX2", "", &N_AVX2::StripBlocks, &runsAvx2},
#endif
#if HWY_TARGETS & HWY_SSE4
    {"SSE4", "", &N_SSE4::StripBlocks, &runsSse4},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {"SSSE3", "", &N_SSSE3::StripBlocks, &runsSsse3},
#endif
#elif HWY_ARCH_ARM_A64
// The vectors every 64-bit ARM processor has.
#if HWY_TARGETS & HWY_NEON
    {"NEON", "", &N_NEON::StripBlocks, &always},
#endif
#endif
#if defined(__SSE2__)
    {"portable", "SSE2", &stripBlocksPortably, &always},
#else
    {"portable", "words", &stripBlocksPortably, &always},
#endif
};

const VectorTarget* chosenTarget = nullptr;

}  // namespace

std::span<const VectorTarget> vectorTargets() { return kTargets; }

void chooseVectorTarget(const VectorTarget* target) { chosenTarget = target; }

const VectorTarget& chosenVectorTarget() {
  if (chosenTarget == nullptr) {
    for (const VectorTarget& target : kTargets) {
      if (target.runsHere()) {
        chosenTarget = &target;
        break;
      }
    }
  }
  return *chosenTarget;
}

const VectorTarget* vectorTargetNamed(const char* value) {
  if (value == nullptr) return nullptr;
  for (const VectorTarget& target : kTargets) {
    if (std::strcmp(target.name, value) == 0 && target.runsHere()) return &target;
  }
  return nullptr;
}

const uint8_t* stripBlocksPortably(WholeBlocks& state, const uint8_t* block, const uint8_t* end) {
  const BlockClassifier classes('<', '>', kCarriageReturn, kLineFeed, kEndOfFileMark);
  // A copy of the state, kept in registers (see StripBlocks).
  WholeBlocks s = state;
  while (end - block >= 2 * BlockClassifier::kBlockBytes) {
    const BlockMasks masks = classes.classify(block);
    if (masks.unusual) break;
    const uint8_t* next =
        stripUsualBlock(s, block, masks.first, masks.second, masks.third, [&](uint64_t kept) {
          // Each run of kept bytes is moved as a whole block of 64; the
          // input has that many after any byte of a block that goes this
          // way.
          for (uint64_t left = kept; left != 0;) {
            const int first = std::countr_zero(left);
            const int count = std::countr_one(left >> first);
            std::memcpy(s.out, block + first, 64);
            s.out += count;
            if (first + count == 64) break;
            left &= ~uint64_t{0} << (first + count);
          }
        });
    if (next == nullptr) break;
    block = next;
  }
  state = s;
  return block;
}

}  // namespace htm2txt
#endif  // HWY_ONCE
