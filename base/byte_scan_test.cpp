#include "base/byte_scan.h"

#include <algorithm>
#include <bit>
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

// The same for the last match of one byte, going back from the end: an
// earlier match (at the start) must not hide it.
TEST(ByteScanTest, FindsTheLastOfOneByteAnywhere) {
  std::mt19937 random(5);
  const uint8_t noise[] = {'\r' - 1, '\r' + 1, 0x80 | '\r', 0, 0xff, '\n'};
  std::vector<uint8_t> buffer(64 + 8);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length <= 48; ++length) {
      for (size_t hit = 0; hit <= length; ++hit) {
        for (uint8_t& byte : buffer) byte = noise[random() % std::size(noise)];
        uint8_t* begin = buffer.data() + offset;
        if (hit > 0 && length > 0) begin[0] = '\r';
        if (hit < length) begin[hit] = '\r';
        const uint8_t* expected = nullptr;
        for (const uint8_t* p = begin; p < begin + length; ++p) {
          if (*p == '\r') expected = p;
        }
        ASSERT_EQ(findLastByte(begin, begin + length, '\r'), expected)
            << "offset " << offset << " length " << length << " hit " << hit;
      }
    }
  }
}

// The masks of a block, for blocks of random bytes drawn mostly from the
// values and their neighbours, both ways of making them against the plain
// comparison byte by byte; and the masks of four values in 16 bytes.
TEST(ByteScanTest, MasksMarkExactlyTheBytesOfEachValue) {
  std::mt19937 random(5);
  const uint8_t pool[] = {'<', '>', '\r', '\n', 0x1a, '<' - 1, '>' + 1, '\r' + 1, 0x80 | '<', 0, 0xff, 'a', 0x9a};
  const BlockClassifier classifier('<', '>', '\r', '\n', 0x1a);
  const FourBytes four('<', '>', '\r', 0x1a);
  std::vector<uint8_t> block(65);
  for (int round = 0; round < 4000; ++round) {
    // Half the rounds without the rare value, and every CR but now and
    // then one with a LF after it, so that usual blocks come too.
    for (uint8_t& byte : block) byte = pool[random() % std::size(pool)];
    for (size_t i = 0; i < 64; ++i) {
      if (round % 2 == 0 && block[i] == 0x1a) block[i] = 'a';
      if (block[i] == '\r' && random() % 8 != 0) block[i + 1] = '\n';
    }
    BlockMasks expected;
    for (size_t i = 0; i < 64; ++i) {
      const uint64_t bit = uint64_t{1} << i;
      if (block[i] == '<') expected.first |= bit;
      if (block[i] == '>') expected.second |= bit;
      if (block[i] == '\r') expected.third |= bit;
      if (block[i] == 0x1a || (block[i] == '\r' && block[i + 1] != '\n')) expected.unusual = true;
    }
    for (const BlockMasks& got : {classifier.classify(block.data()), classifier.classifyPortably(block.data())}) {
      ASSERT_EQ(got.first, expected.first) << round;
      ASSERT_EQ(got.second, expected.second) << round;
      ASSERT_EQ(got.third, expected.third) << round;
      ASSERT_EQ(got.unusual, expected.unusual) << round;
    }
    uint64_t anyOfFour = expected.first | expected.second | expected.third;
    for (size_t i = 0; i < 16; ++i) {
      if (block[i] == 0x1a) anyOfFour |= uint64_t{1} << i;
    }
    ASSERT_EQ(four.matches(block.data()), anyOfFour & 0xffff) << round;
    ASSERT_EQ(four.matchesPortably(block.data()), anyOfFour & 0xffff) << round;
    const size_t count = random() % 16;
    ASSERT_EQ(four.matchesShort(block.data(), count), anyOfFour & ((1u << count) - 1)) << round;
    const uint64_t word = expected.first ^ expected.third << 3 ^ uint64_t{random()} << 32;
    ASSERT_EQ(bitCount(word), std::popcount(word)) << round;
  }
}

}  // namespace
}  // namespace htm2txt
