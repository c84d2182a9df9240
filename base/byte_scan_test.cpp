#include "base/byte_scan.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

// Every position of the first match, in every alignment and length up to
// three 16-byte blocks, against the plain search; bytes next to the values
// sought (and the high bit) must not match.
TEST(ByteScanTest, FindsTheFirstOfEitherByteAnywhere) {
  std::mt19937 random(3);
  const uint8_t noise[] = {'<' - 1, '<' + 1, '>' + 1, 0x80 | '<', 0, 0xff, 'a'};
  std::vector<uint8_t> buffer(64 + 8);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length <= 48; ++length) {
      for (size_t hit = 0; hit <= length; ++hit) {
        for (uint8_t& byte : buffer) byte = noise[random() % std::size(noise)];
        uint8_t* begin = buffer.data() + offset;
        if (hit < length) begin[hit] = (hit % 2) ? '<' : '>';
        // A later match must not hide the first.
        if (hit + 1 < length) begin[length - 1] = '>';
        const uint8_t* expected =
            std::find_if(begin, begin + length, [](uint8_t b) { return b == '<' || b == '>'; });
        ASSERT_EQ(findEither(begin, begin + length, '<', '>'), expected)
            << "offset " << offset << " length " << length << " hit " << hit;
        const uint8_t* expectedClose = std::find(begin, begin + length, '>');
        ASSERT_EQ(findByte(begin, begin + length, '>'), expectedClose)
            << "offset " << offset << " length " << length << " hit " << hit;
      }
    }
  }
}

// The masks of where each value lies, for blocks of random bytes drawn
// mostly from the values and their neighbours, both ways of making them
// against the plain comparison, byte by byte.
TEST(ByteScanTest, MasksMarkExactlyTheBytesOfEachValue) {
  std::mt19937 random(5);
  const uint8_t values[] = {'<', '>', '\r', '\n', 0x1a};
  const uint8_t pool[] = {'<', '>', '\r', '\n', 0x1a, '<' - 1, '>' + 1, '\r' + 1, 0x80 | '<', 0, 0xff, 'a', 0x9a};
  const ByteMasks64<5> masks64(values);
  const FourBytes four('<', '>', '\r', 0x1a);
  std::vector<uint8_t> block(64);
  for (int round = 0; round < 2000; ++round) {
    for (uint8_t& byte : block) byte = pool[random() % std::size(pool)];
    uint64_t expected[5] = {};
    for (size_t i = 0; i < 64; ++i) {
      for (size_t k = 0; k < 5; ++k) {
        if (block[i] == values[k]) expected[k] |= uint64_t{1} << i;
      }
    }
    uint64_t got[5];
    masks64.match(block.data(), got);
    uint64_t portable[5];
    masks64.matchPortably(block.data(), portable);
    for (size_t k = 0; k < 5; ++k) {
      ASSERT_EQ(got[k], expected[k]) << "round " << round << " value " << k;
      ASSERT_EQ(portable[k], expected[k]) << "round " << round << " value " << k;
    }
    const uint64_t anyOfFour = expected[0] | expected[1] | expected[2] | expected[4];
    ASSERT_EQ(four.matches(block.data()), anyOfFour & 0xffff) << round;
    ASSERT_EQ(four.matchesPortably(block.data()), anyOfFour & 0xffff) << round;
    const size_t count = random() % 16;
    ASSERT_EQ(four.matchesShort(block.data(), count), anyOfFour & ((1u << count) - 1)) << round;
  }
}

}  // namespace
}  // namespace htm2txt
