#include "platform/host_names.h"

#include <string>

#include <gtest/gtest.h>

namespace htm2txt {
namespace {

TEST(HostNames, CodePageCharactersTravelAsUtf8AndBack) {
  const struct {
    std::string cp437;
    std::string host;
  } cases[] = {
      {"index.htm", "index.htm"},
      {"caf\x82.htm", "caf\xC3\xA9.htm"},  // é
      {"\x9C"
       "5.txt",
       "\xC2\xA3"
       "5.txt"},                                                 // £
      {"\xE0\xE1", "\xCE\xB1\xC3\x9F"},                          // α ß
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
      {"\xFF", "\xC2\xA0"},                                      // no-break space
      {"\x01\x7F", "\x01\x7F"},                                  // below 128: themselves
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437ToHostName(c.cp437), c.host) << c.host;
    EXPECT_EQ(hostNameToCp437(c.host), c.cp437) << c.host;
  }
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(hostNameToCp437(cp437ToHostName(one)), one) << "byte " << byte;
  }
}

TEST(HostNames, NamesTheCodePageCannotHoldPassAsTheirBytes) {
  const char* cases[] = {
      "\xFF\xFE.htm",             // not UTF-8
      "\xC3",                     // cut short
      "\xC0\xAF",                 // overlong "/"
      "\xED\xA0\x80",             // a surrogate
      "\xF4\x90\x80\x80",         // beyond the last code point
      "price\xE2\x82\xAC.htm",    // the euro sign is not in the code page
      "caf\xC3\xA9\xE2\x82\xAC",  // one missing character keeps the whole name
      "\xE2\x98\xBA.htm",         // the face glyph of code 1 is no name character
  };
  for (const char* name : cases) EXPECT_EQ(hostNameToCp437(name), name) << name;
}

}  // namespace
}  // namespace htm2txt
