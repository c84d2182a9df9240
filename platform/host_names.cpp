/*
 * Converts names one character at a time; only the direction from the host can fail, and it then
 * returns its input unchanged.
 */
#include "platform/host_names.h"

#include "base/code_page_437.h"

namespace htm2txt {

std::string hostNameToCp437(std::string_view hostName) {
  std::string name;
  name.reserve(hostName.size());
  size_t at = 0;
  while (at < hostName.size()) {
    const std::optional<char32_t> codePoint = decodeUtf8(hostName, at);
    // Discards the part already converted, so a result never mixes the two encodings.
    if (!codePoint) return std::string(hostName);
    if (*codePoint < 0x80) {
      name += static_cast<char>(*codePoint);
      continue;
    }
    // Several host bytes shrink to one: C3 A9 becomes 82h.
    const std::optional<uint8_t> byte = highHalfByteOf(*codePoint);
    if (!byte) return std::string(hostName);
    name += static_cast<char>(*byte);
  }
  return name;
}

std::string cp437ToHostName(std::string_view name) {
  std::string hostName;
  hostName.reserve(name.size());
  for (const char c : name) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      hostName += c;
    } else {
      // One byte can become three here, outgrowing the reserve.
      appendUtf8(hostName, cp437ToUnicode(byte));
    }
  }
  return hostName;
}

}  // namespace htm2txt
