// The old system's names on a Linux host: code page 437 bytes against
// UTF-8 host names.
#pragma once

#include <string>
#include <string_view>

namespace htm2txt {

// A host name (UTF-8) in code page 437: bytes 0 to 127 stand for
// themselves, characters the code page has become their byte; a name that
// is not valid UTF-8, or holds a character the code page lacks, passes as
// its bytes.
std::string hostNameToCp437(std::string_view hostName);

// A code page 437 name as a UTF-8 host name: bytes 128 to 255 become their
// characters.
std::string cp437ToHostName(std::string_view name);

}  // namespace htm2txt
