// Finding byte values in short ranges: the first of one or two values,
// sixteen and eight bytes at a time (lines of HTML are short, and the
// library's search costs more to set up for each of them than the search
// itself), and masks of where several values lie in a block. Vector
// instructions where the machine always has them (SSE2 on x86-64), whole
// words elsewhere.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace htm2txt {

namespace byte_scan_detail {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// A high bit in each byte of word that equals the byte spread in pattern;
// the lowest bit set marks the first such byte exactly (bits above it may
// be set falsely, never bits below).
inline uint64_t equalBytes(uint64_t word, uint64_t pattern) {
  const uint64_t v = word ^ pattern;
  return (v - kOnes) & ~v & kHighs;
}

// A high bit in each byte of word that is zero, and in no other byte.
inline uint64_t zeroBytesExactly(uint64_t word) {
  constexpr uint64_t kLows = ~kHighs;
  return ~(((word & kLows) + kLows) | word | kLows);
}

// The high bits of each byte gathered into the low eight bits, the first
// byte's lowest.
inline uint32_t gatherHighBits(uint64_t highs) {
  return static_cast<uint32_t>(((highs >> 7) * 0x0102040810204080u) >> 56);
}

// Eight bytes in memory order, the first in the lowest bits.
inline uint64_t loadInOrder(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace byte_scan_detail

// The number of bits set in word, without the instruction that not every
// x86-64 machine has.
inline int bitCount(uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555u;
  word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
  word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((word * byte_scan_detail::kOnes) >> 56);
}

// Where three values lie in a block of 64 bytes, as masks of 64 bits (bit
// i for the byte p[i]), and whether the block is unusual: a byte of it is
// a fourth value, or the third value without a fifth right after it (the
// byte after the block counts for its last byte).
struct BlockMasks {
  uint64_t first = 0, second = 0, third = 0;
  bool unusual = false;
};

class BlockClassifier {
 public:
  static constexpr int kBlockBytes = 64;

  BlockClassifier(uint8_t first, uint8_t second, uint8_t third, uint8_t follower, uint8_t rare)
      : values_{first, second, third, follower, rare} {
#if defined(__SSE2__)
    for (int k = 0; k < 5; ++k) spread_[k] = _mm_set1_epi8(static_cast<char>(values_[k]));
#endif
  }

  // The 65 bytes from p must be readable.
  BlockMasks classify(const uint8_t* p) const {
#if defined(__SSE2__)
    BlockMasks masks;
    __m128i unusual = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part + 1));
      const __m128i third = _mm_cmpeq_epi8(block, spread_[2]);
      const __m128i alone = _mm_andnot_si128(_mm_cmpeq_epi8(after, spread_[3]), third);
      unusual = _mm_or_si128(unusual, _mm_or_si128(alone, _mm_cmpeq_epi8(block, spread_[4])));
      const int shift = 16 * part;
      masks.first |= uint64_t{bitsOf(_mm_cmpeq_epi8(block, spread_[0]))} << shift;
      masks.second |= uint64_t{bitsOf(_mm_cmpeq_epi8(block, spread_[1]))} << shift;
      masks.third |= uint64_t{bitsOf(third)} << shift;
    }
    masks.unusual = _mm_movemask_epi8(unusual) != 0;
    return masks;
#else
    return classifyPortably(p);
#endif
  }

  // classify without vector instructions, eight bytes a word.
  BlockMasks classifyPortably(const uint8_t* p) const {
    using namespace byte_scan_detail;
    BlockMasks masks;
    uint64_t unusual = 0;
    for (int part = 0; part < 8; ++part) {
      const uint64_t word = loadInOrder(p + 8 * part);
      const uint64_t after = loadInOrder(p + 8 * part + 1);
      const uint64_t third = zeroBytesExactly(word ^ (kOnes * values_[2]));
      unusual |= third & ~zeroBytesExactly(after ^ (kOnes * values_[3]));
      unusual |= zeroBytesExactly(word ^ (kOnes * values_[4]));
      const int shift = 8 * part;
      masks.first |= uint64_t{gatherHighBits(zeroBytesExactly(word ^ (kOnes * values_[0])))} << shift;
      masks.second |= uint64_t{gatherHighBits(zeroBytesExactly(word ^ (kOnes * values_[1])))}
                      << shift;
      masks.third |= uint64_t{gatherHighBits(third)} << shift;
    }
    masks.unusual = unusual != 0;
    return masks;
  }

 private:
#if defined(__SSE2__)
  static uint32_t bitsOf(__m128i lanes) { return static_cast<uint32_t>(_mm_movemask_epi8(lanes)); }
  __m128i spread_[5];
#endif
  uint8_t values_[5];
};

// The bytes of a block of kBlockBytes that equal one of four values, as one
// bit a byte, the first byte's the lowest. The 16 bytes from p must be
// readable.
class FourBytes {
 public:
  static constexpr int kBlockBytes = 16;

  FourBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
      : values_{a, b, c, d}
#if defined(__SSE2__)
        ,
        spread_{_mm_set1_epi8(static_cast<char>(a)), _mm_set1_epi8(static_cast<char>(b)),
                _mm_set1_epi8(static_cast<char>(c)), _mm_set1_epi8(static_cast<char>(d))}
#endif
  {
  }

  uint32_t matches(const uint8_t* p) const {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, spread_[0]), _mm_cmpeq_epi8(block, spread_[1])),
                     _mm_or_si128(_mm_cmpeq_epi8(block, spread_[2]), _mm_cmpeq_epi8(block, spread_[3])));
    return static_cast<uint32_t>(_mm_movemask_epi8(any));
#else
    return matchesPortably(p);
#endif
  }

  // The same for the count bytes (fewer than 16) from p, where the block
  // is cut short.
  uint32_t matchesShort(const uint8_t* p, size_t count) const {
    uint8_t block[kBlockBytes] = {};
    std::memcpy(block, p, count);
    return matches(block) & ((1u << count) - 1);
  }

  // matches without vector instructions, eight bytes a word.
  uint32_t matchesPortably(const uint8_t* p) const { return half(p) | half(p + 8) << 8; }

 private:
  uint32_t half(const uint8_t* p) const {
    using namespace byte_scan_detail;
    const uint64_t word = loadInOrder(p);
    uint64_t highs = 0;
    for (const uint8_t value : values_) highs |= zeroBytesExactly(word ^ (kOnes * value));
    return gatherHighBits(highs);
  }

  uint8_t values_[4];
#if defined(__SSE2__)
  __m128i spread_[4];
#endif
};


// The first byte of [begin, end) that equals a or b, or end.
inline const uint8_t* findEither(const uint8_t* begin, const uint8_t* end, uint8_t a, uint8_t b) {
  using namespace byte_scan_detail;
  if constexpr (std::endian::native == std::endian::little) {
    // Sixteen bytes at a time while they last, as two eight-byte halves of
    // lanes that are all ones where a byte matched.
    typedef uint8_t Lanes __attribute__((vector_size(16)));
    const Lanes lanesA = {a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a};
    const Lanes lanesB = {b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
    while (end - begin >= 16) {
      Lanes block;
      std::memcpy(&block, begin, 16);
      const auto matched = (block == lanesA) | (block == lanesB);
      uint64_t halves[2];
      std::memcpy(halves, &matched, 16);
      if ((halves[0] | halves[1]) != 0) {
        return halves[0] != 0 ? begin + std::countr_zero(halves[0]) / 8
                              : begin + 8 + std::countr_zero(halves[1]) / 8;
      }
      begin += 16;
    }
    const uint64_t spreadA = kOnes * a;
    const uint64_t spreadB = kOnes * b;
    while (end - begin >= 8) {
      uint64_t word;
      std::memcpy(&word, begin, 8);
      const uint64_t found = equalBytes(word, spreadA) | equalBytes(word, spreadB);
      if (found != 0) return begin + std::countr_zero(found) / 8;
      begin += 8;
    }
  }
  while (begin < end && *begin != a && *begin != b) ++begin;
  return begin;
}

// The first byte of [begin, end) that equals a, or end.
inline const uint8_t* findByte(const uint8_t* begin, const uint8_t* end, uint8_t a) {
  return findEither(begin, end, a, a);
}

// The last byte of [begin, end) that equals a, or null; sixteen bytes at a
// time from the end while they last.
inline const uint8_t* findLastByte(const uint8_t* begin, const uint8_t* end, uint8_t a) {
  if constexpr (std::endian::native == std::endian::little) {
    typedef uint8_t Lanes __attribute__((vector_size(16)));
    const Lanes lanes = {a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a};
    while (end - begin >= 16) {
      Lanes block;
      std::memcpy(&block, end - 16, 16);
      const auto matched = block == lanes;
      uint64_t halves[2];
      std::memcpy(halves, &matched, 16);
      if (halves[1] != 0) return end - 8 + (63 - std::countl_zero(halves[1])) / 8;
      if (halves[0] != 0) return end - 16 + (63 - std::countl_zero(halves[0])) / 8;
      end -= 16;
    }
  }
  while (end > begin) {
    if (*--end == a) return end;
  }
  return nullptr;
}


}  // namespace htm2txt
