/*
 * Builds and reads the serial port's parameter string. ParityOf maps a parity text through a fixed
 * name table. Fields splits a text at the separator, and ApplyParametresField passes the first
 * four fields to an IPortSettings in order, stopping at the first failure. ApplyParametres and
 * ParametresFieldText both rely on that split, the latter indexing it by the field's enum value.
 */
#include "serial_link/PortParametres.h"

#include <array>
#include <vector>

#include "support/StrUtil.h"

namespace qor::serial {

using platform::Parity;

// With ',' as the separator this gives "9600,8,pNone,1".
std::string DefaultParametres(char separator) {
  return std::string("9600") + separator + "8" + separator + "pNone" + separator + "1";
}

Parity ParityOf(std::string_view text) {
  struct Name {
    std::string_view long_, short1, short2, prefixed;
    Parity parity;
  };
  static constexpr std::array<Name, 5> kNames = {{
      {"None", "n", "N", "pNone", Parity::None},
      {"Odd", "o", "O", "pOdd", Parity::Odd},
      {"Even", "e", "E", "pEven", Parity::Even},
      {"Mark", "m", "M", "pMark", Parity::Mark},
      {"Space", "s", "S", "pSpace", Parity::Space},
  }};
  for (const Name& n : kNames)
    if (text == n.long_ || text == n.short1 || text == n.short2 || text == n.prefixed) return n.parity;
  return Parity::None;
}

namespace {

// Empty fields are kept, and a text without a separator is one field: "9600;;pNone" gives "9600",
// "", "pNone", and "" gives one empty field.
std::vector<std::string_view> Fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return fields;
}

}  // namespace

bool ApplyParametres(std::string_view text, char separator, IPortSettings& port) {
  return ApplyParametresField(text, separator, port) == ParametresField::None;
}

ParametresField ApplyParametresField(std::string_view text, char separator, IPortSettings& port) {
  const std::vector<std::string_view> fields = Fields(text, separator);
  // An index past the last field and a field that does not read as an integer both give nullopt,
  // so a missing field and a bad one stop at the same field.
  auto number = [&](std::size_t i) { return i < fields.size() ? support::TryStrToInt(fields[i]) : std::nullopt; };
  const auto baud = number(0);
  if (!baud || !port.SetBaud(*baud)) return ParametresField::Baud;
  const auto bits = number(1);
  if (!bits || !port.SetDataBits(*bits)) return ParametresField::DataBits;
  // Parity cannot fail to parse, since ParityOf reads unknown texts as None; this field fails only
  // when there are fewer than three fields or the port refuses the parity.
  if (fields.size() < 3 || !port.SetParity(ParityOf(fields[2]))) return ParametresField::Parity;
  const auto stop = number(3);
  if (!stop || !port.SetStopBits(*stop)) return ParametresField::StopBits;
  return ParametresField::None;
}

const char* ParametresFieldName(ParametresField field) {
  switch (field) {
    case ParametresField::None: return "";
    case ParametresField::Baud: return "the baud rate";
    case ParametresField::DataBits: return "the data bits";
    case ParametresField::Parity: return "the parity";
    case ParametresField::StopBits: return "the stop bits";
  }
  return "";
}

std::string_view ParametresFieldText(std::string_view text, char separator, ParametresField field) {
  if (field == ParametresField::None) return {};
  const std::vector<std::string_view> fields = Fields(text, separator);
  // Baud is 1 in the enum, so Baud maps to field 0 and StopBits to field 3.
  const std::size_t i = static_cast<std::size_t>(field) - 1;
  return i < fields.size() ? fields[i] : std::string_view();
}

}  // namespace qor::serial
