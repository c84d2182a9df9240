// The forms of the scan of whole blocks. The vector form is compiled once
// for each target that the vector library (Highway) knows for this
// machine's architecture: this file includes itself through
// foreach_target.h, once a target. The program picks the widest that the
// processor runs by asking the processor itself; the library's own
// dispatch is not used, as its library (libhwy) measures its timer when
// it is loaded, which costs time at every start and, under a tight memory
// limit, ends the program before it can say "Program too big".
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "converter/whole_blocks.cpp"
// The AVX-512 target with byte compression (VBMI2) as well.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "converter/whole_blocks.h"

HWY_BEFORE_NAMESPACE();
namespace htm2txt {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Where the vectors are no wider than the portable form's, or are only
// emulated, there is no vector form: the portable form runs.
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128 || (HWY_ARCH_X86 && HWY_TARGET > HWY_SSSE3)

// (no vector form)

#else

// The bits of a mask of the lanes from lane i of 64, in bits, where bit j
// of byte j / 8 stands for lane j.
template <class D, class M>
HWY_INLINE void storeBits(D d, M mask, size_t i, uint8_t* bits) {
  hn::StoreMaskBits(d, mask, bits + i / 8);
}

HWY_INLINE uint64_t bitsOf(const uint8_t* bits) {
  uint64_t word;
  std::memcpy(&word, bits, 8);
  return word;
}

const uint8_t* StripBlocks(WholeBlocks& s, const uint8_t* block, const uint8_t* end) {
  if constexpr (std::endian::native != std::endian::little) {
    return stripBlocksPortably(s, block, end);
  }
  const hn::CappedTag<uint8_t, 64> d;
  const size_t lanes = hn::Lanes(d);
  const auto open = hn::Set(d, '<');
  const auto close = hn::Set(d, '>');
  const auto cr = hn::Set(d, kCarriageReturn);
  const auto lf = hn::Set(d, kLineFeed);
  const auto mark = hn::Set(d, kEndOfFileMark);
  while (end - block >= 2 * 64) {
    alignas(8) uint8_t opens[8], closes[8], crs[8], odd[8];
    for (size_t i = 0; i < 64; i += lanes) {
      const auto bytes = hn::LoadU(d, block + i);
      const auto after = hn::LoadU(d, block + i + 1);
      const auto isCr = hn::Eq(bytes, cr);
      storeBits(d, hn::Eq(bytes, open), i, opens);
      storeBits(d, hn::Eq(bytes, close), i, closes);
      storeBits(d, isCr, i, crs);
      // A 1Ah, or a CR without a LF after it.
      storeBits(d, hn::Or(hn::Eq(bytes, mark), hn::AndNot(hn::Eq(after, lf), isCr)), i, odd);
    }
    if (bitsOf(odd) != 0) return block;
    const uint8_t* next = stripUsualBlock(
        s, block, bitsOf(opens), bitsOf(closes), bitsOf(crs), [&](uint64_t kept) HWY_ATTR {
          if (kept == ~uint64_t{0}) {
            std::memcpy(s.out, block, 64);
            s.out += 64;
            return;
          }
          alignas(8) uint8_t keptBits[8];
          std::memcpy(keptBits, &kept, 8);
          for (size_t i = 0; i < 64; i += lanes) {
            const auto bytes = hn::LoadU(d, block + i);
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
            // Packed in a register, then stored whole: the output has room
            // for the lanes past the kept bytes, and the processors with
            // these vectors pack in a register much faster than to memory.
            const auto mask = hn::LoadMaskBits(d, keptBits + i / 8);
            hn::StoreU(hn::Compress(bytes, mask), d, s.out);
            s.out += hn::CountTrue(d, mask);
#else
            s.out += hn::CompressBitsStore(bytes, keptBits + i / 8, d, s.out);
#endif
          }
        });
    if (next == nullptr) return block;
    block = next;
  }
  return block;
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace htm2txt
HWY_AFTER_NAMESPACE();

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

const uint8_t* stripBlocksPortably(WholeBlocks& s, const uint8_t* block, const uint8_t* end) {
  const BlockClassifier classes('<', '>', kCarriageReturn, kLineFeed, kEndOfFileMark);
  while (end - block >= 2 * BlockClassifier::kBlockBytes) {
    const BlockMasks masks = classes.classify(block);
    if (masks.unusual) return block;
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
    if (next == nullptr) return block;
    block = next;
  }
  return block;
}

}  // namespace htm2txt
#endif  // HWY_ONCE
