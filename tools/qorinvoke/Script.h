// The operations qorinvoke runs, parsed from its command line:
//   get NAME                get NAME(ARG, ...)
//   put NAME = VALUE        put NAME(ARG, ...) = VALUE
//   call NAME(ARG, ...)     wait SECONDS
// NAME may be #DISPID. Literals: 12 (I4), 12s (I2), 1.5 (R8), "text" or 'text' (BSTR; \" \\ \n \t \r
// escapes in double quotes), true / false (BOOL), empty, [A, B, ...] (array: typed when every
// element has one type, else of variants), bytes:414243 (array of unsigned bytes), date:45000.5.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"

namespace qor::tools {

struct Operation {
  enum Kind { Get, Put, Call, Wait } kind = Get;
  std::string name;            // member name, when not given by number
  automation::DISPID id = 0;   // when name is empty
  std::vector<automation::Variant> args;
  automation::Variant value;   // for Put
  double seconds = 0;          // for Wait
  std::string text;            // the operation as written, for messages
};

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Operation ParseOperation(const std::string& text);
automation::Variant ParseLiteral(const std::string& text);

}  // namespace qor::tools
