// The serial port's parameter string: baud rate, data bits, parity and stop bits joined by the
// separator character ("9600;8;pNone;1"), and applying it to a port field by field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial/Parity.h"

namespace qor::serial {

// "9600", "8", "pNone", "1" joined by the separator.
std::string DefaultParametres(char separator);

// The parity a text names, case-sensitively: "None", "n", "N", "pNone"; "Odd", "o", "O", "pOdd";
// "Even", "e", "E", "pEven"; "Mark", "m", "M", "pMark"; "Space", "s", "S", "pSpace". Any other
// text is no parity, and no error.
platform::Parity ParityOf(std::string_view text);

// What applying a parameter string sets on a port, in this order; each answers whether the port
// took the value.
class IPortSettings {
 public:
  virtual ~IPortSettings() = default;
  virtual bool SetBaud(int32_t baud) = 0;
  virtual bool SetDataBits(int bits) = 0;
  virtual bool SetParity(platform::Parity parity) = 0;
  virtual bool SetStopBits(int bits) = 0;
};

// Splits the text at every separator, keeping empty fields, and sets the baud rate, the data bits,
// the parity and the stop bits from the first four fields, in that order. Stops at the first field
// that is missing, does not read as a decimal integer or that the port refuses, and answers false;
// what was set before it stays. Fields after the fourth are ignored.
bool ApplyParametres(std::string_view text, char separator, IPortSettings& port);

// The same, answering which field stopped it (None when all four applied), so that a tool can name
// it to its user.
enum class ParametresField { None, Baud, DataBits, Parity, StopBits };
ParametresField ApplyParametresField(std::string_view text, char separator, IPortSettings& port);
// "the baud rate", "the data bits", "the parity", "the stop bits"; empty for None.
const char* ParametresFieldName(ParametresField field);
// The text of a field of the parameter string (empty when it has no such field).
std::string_view ParametresFieldText(std::string_view text, char separator, ParametresField field);

}  // namespace qor::serial
