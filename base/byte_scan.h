// Searching short byte ranges for one of two byte values, sixteen and
// eight bytes at a time. Lines of HTML are short, and the library's search costs more to
// set up for each of them than the search itself.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

}  // namespace byte_scan_detail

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
