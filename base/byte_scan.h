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

// The bytes of 64 from p that equal each of N values, as one mask of 64
// bits a value, bit i for the byte p[i]. The 64 bytes must be readable.
template <size_t N>
class ByteMasks64 {
 public:
  explicit ByteMasks64(const uint8_t (&values)[N]) {
    for (size_t k = 0; k < N; ++k) {
      values_[k] = values[k];
#if defined(__SSE2__)
      spread_[k] = _mm_set1_epi8(static_cast<char>(values[k]));
#endif
    }
  }

  void match(const uint8_t* p, uint64_t (&masks)[N]) const {
#if defined(__SSE2__)
    for (size_t k = 0; k < N; ++k) masks[k] = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      for (size_t k = 0; k < N; ++k) {
        const auto bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, spread_[k])));
        masks[k] |= uint64_t{bits} << (16 * part);
      }
    }
#else
    matchPortably(p, masks);
#endif
  }

  // match without vector instructions, eight bytes a word.
  void matchPortably(const uint8_t* p, uint64_t (&masks)[N]) const {
    using namespace byte_scan_detail;
    for (size_t k = 0; k < N; ++k) masks[k] = 0;
    for (int part = 0; part < 8; ++part) {
      const uint64_t word = loadInOrder(p + 8 * part);
      for (size_t k = 0; k < N; ++k) {
        const uint64_t bits = gatherHighBits(zeroBytesExactly(word ^ (kOnes * values_[k])));
        masks[k] |= bits << (8 * part);
      }
    }
  }

 private:
  uint8_t values_[N];
#if defined(__SSE2__)
  __m128i spread_[N];
#endif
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


}  // namespace htm2txt
