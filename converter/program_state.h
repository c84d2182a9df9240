// The program's own variables: five texts and the in-tag flag. All start
// empty or 0.
#pragma once

#include "base/text.h"

namespace htm2txt {

struct ProgramState {
  Text enteredName;
  Text baseName;
  Text lineText;
  Text ch;
  Text outText;
  float inTag = 0;  // 1 while the scan is inside a tag; never reset
};

}  // namespace htm2txt
