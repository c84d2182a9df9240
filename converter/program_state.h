// The program's own variables: five texts and the in-tag flag. All start
// empty or 0.
#pragma once

#include <cstdint>
#include <memory>

#include "base/text.h"

namespace htm2txt {

struct ProgramState {
  Text enteredName;
  Text baseName;
  Text lineText;
  Text ch;
  Text outText;
  float inTag = 0;  // 1 while the scan is inside a tag; never reset

  // Not a variable of the program: room for the bytes of a line that lie
  // outside tags, made by the tag stripper when it first needs it (a
  // line's worth is too much for the stack); empty until then, and when
  // there was no memory for it.
  std::unique_ptr<uint8_t[]> keptRoom;
};

}  // namespace htm2txt
