/*
 * Gives the automation value its type code, its equality, its conversion to other types and a
 * readable description. Convert first follows a reference to its target. Each numeric target then
 * reads the value through AsNumber, where text is parsed by ParseNumber, and integers are rounded
 * and range-checked. Text targets are built from each type's own formatting. TypeName and Describe
 * use the same type codes for logs, and Describe recurses into variant arrays. Text crosses to and
 * from 8-bit through the code-page helpers, so parsing and printing see the system code page.
 */
#include "platform/automation/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/text/AnsiText.h"

namespace qor::automation {

// A byte array keeps its elements in `bytes` and leaves `items` empty; every other element type
// uses `items`.
std::size_t SafeArray::Count() const { return elementType == VT_UI1 ? bytes.size() : items.size(); }

SafeArray SafeArray::Bytes(std::string b, int32_t lowerBound) {
  SafeArray a;
  a.elementType = VT_UI1;
  a.lowerBound = lowerBound;
  a.bytes = std::move(b);
  return a;
}

SafeArray SafeArray::Of(VarType elementType, std::vector<Variant> items, int32_t lowerBound) {
  SafeArray a;
  a.elementType = elementType;
  a.lowerBound = lowerBound;
  a.items = std::move(items);
  return a;
}

uint16_t Variant::Type() const {
  // The cases follow the order of the alternatives in v_. Any index without a case is read as the
  // Variant* of a reference, whose target's type gets VT_BYREF added.
  switch (v_.index()) {
    case 0: return VT_EMPTY;
    case 1: return VT_I2;
    case 2: return VT_I4;
    case 3: return VT_R8;
    case 4: return VT_BOOL;
    case 5: return VT_DATE;
    case 6: return VT_BSTR;
    // An array reports VT_ARRAY combined with its element type; a byte array gives VT_ARRAY |
    // VT_UI1.
    case 7: return static_cast<uint16_t>(VT_ARRAY | Array()->elementType);
    case 9: return VT_UI1;
    default: return static_cast<uint16_t>(VT_BYREF | std::get<Variant*>(v_)->Type());
  }
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.v_.index() != b.v_.index()) return false;
  // The indices already match, so b holds an array too, and the two are compared field by field.
  if (const SafeArray* x = a.Array()) {
    const SafeArray* y = b.Array();
    return x->elementType == y->elementType && x->lowerBound == y->lowerBound && x->items == y->items &&
           x->bytes == y->bytes;
  }
  // A reference compares its pointer, not the value it points at.
  return a.v_ == b.v_;
}

namespace {

std::optional<double> ParseNumber(const BStr& text) {
  std::string s = platform::ToAnsi(text);
  // Only spaces and tabs are trimmed; an empty or all-blank text is no number.
  std::size_t b = s.find_first_not_of(" \t");
  std::size_t e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  std::string_view t(s.data() + b, e - b + 1);
  // from_chars rejects a leading plus, so it is dropped here. " +12.5 " thus gives 12.5, while
  // "12abc" fails because the parse must reach the end.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> AsNumber(const Variant& v) {
  switch (v.Type()) {
    // Empty counts as 0 and true as -1, so converting true to VT_I4 gives -1.
    case VT_EMPTY: return 0.0;
    case VT_UI1: return v.UI1();
    case VT_I2: return v.I2();
    case VT_I4: return v.I4();
    case VT_R8: return v.R8();
    case VT_DATE: return v.DateValue().days;
    case VT_BOOL: return v.Bool() ? -1.0 : 0.0;
    case VT_BSTR: return ParseNumber(v.Str());
    default: return std::nullopt;
  }
}

std::optional<int64_t> RoundToInteger(double d, int64_t lo, int64_t hi) {
  if (!std::isfinite(d)) return std::nullopt;
  // 2.5 rounds to 2 and 3.5 to 4. The range check runs on the rounded value, so 255.4 fits a byte,
  // while 255.5 rounds to 256 and fails.
  double r = std::nearbyint(d);  // the default rounding mode: half to even
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return std::nullopt;
  return static_cast<int64_t>(r);
}

std::string NumberText(double d) {
  char buf[64];
  // Without a format, to_chars gives the shortest text that reads back to the same double; 0.1
  // becomes "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

BStr Wide(const std::string& s) { return platform::FromAnsi(s); }

}  // namespace

std::optional<Variant> Convert(const Variant& input, uint16_t type) {
  // Conversion works on a reference's target. VT_VARIANT, or a type that already matches, returns
  // that target as a plain value.
  const Variant& value = input.Deref();
  if (type == VT_VARIANT || value.Type() == type) return value;
  if (type & VT_ARRAY) return std::nullopt;  // arrays only as exactly that type
  // A value that is an array converts to no scalar type.
  if (value.Array()) return std::nullopt;
  switch (type) {
    case VT_UI1: {
      auto d = AsNumber(value);
      auto i = d ? RoundToInteger(*d, 0, 255) : std::nullopt;
      return i ? std::optional<Variant>(Variant(static_cast<uint8_t>(*i))) : std::nullopt;
    }
    case VT_I2:
    case VT_I4: {
      auto d = AsNumber(value);
      if (!d) return std::nullopt;
      auto i = type == VT_I2 ? RoundToInteger(*d, INT16_MIN, INT16_MAX) : RoundToInteger(*d, INT32_MIN, INT32_MAX);
      if (!i) return std::nullopt;
      return type == VT_I2 ? Variant(static_cast<int16_t>(*i)) : Variant(static_cast<int32_t>(*i));
    }
    case VT_R8: {
      auto d = AsNumber(value);
      return d ? std::optional<Variant>(Variant(*d)) : std::nullopt;
    }
    case VT_DATE: {
      // Text can become any numeric type, but never a date.
      if (value.Type() == VT_BSTR) return std::nullopt;
      auto d = AsNumber(value);
      return d ? std::optional<Variant>(Variant(Date{*d})) : std::nullopt;
    }
    case VT_BOOL: {
      // "true" or "false", in any case, is read as a flag. Any other text must parse as a number,
      // where nonzero means true, so "0" gives false and "abc" fails.
      if (value.Type() == VT_BSTR) {
        std::string s = platform::ToAnsi(value.Str());
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (s == "true") return Variant(true);
        if (s == "false") return Variant(false);
      }
      auto d = AsNumber(value);
      return d ? std::optional<Variant>(Variant(*d != 0)) : std::nullopt;
    }
    case VT_BSTR:
      switch (value.Type()) {
        case VT_EMPTY: return Variant(BStr());
        case VT_UI1: return Variant(Wide(std::to_string(value.UI1())));
        case VT_I2: return Variant(Wide(std::to_string(value.I2())));
        case VT_I4: return Variant(Wide(std::to_string(value.I4())));
        case VT_R8: return Variant(Wide(NumberText(value.R8())));
        case VT_DATE: return Variant(Wide(NumberText(value.DateValue().days)));
        // A flag's text is "True" or "False", which the VT_BOOL branch above reads back.
        case VT_BOOL: return Variant(BStr(value.Bool() ? u"True" : u"False"));
        default: return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

std::string TypeName(uint16_t type) {
  std::string prefix;
  if (type & VT_BYREF) prefix = "BYREF ";
  // The flag bits are stripped before naming, and a base type without a name here shows as "?".
  uint16_t base = type & ~(VT_BYREF | VT_ARRAY);
  const char* name = "?";
  switch (base) {
    case VT_EMPTY: name = "EMPTY"; break;
    case VT_I2: name = "I2"; break;
    case VT_I4: name = "I4"; break;
    case VT_R8: name = "R8"; break;
    case VT_DATE: name = "DATE"; break;
    case VT_BSTR: name = "BSTR"; break;
    case VT_BOOL: name = "BOOL"; break;
    case VT_VARIANT: name = "VARIANT"; break;
    case VT_UI1: name = "UI1"; break;
    default: break;
  }
  if (type & VT_ARRAY) return prefix + "ARRAY(" + name + ")";
  return prefix + name;
}

namespace {

std::string Quote(const BStr& s) { return platform::EscapeText(platform::ToAnsi(s), true); }

std::string ValueText(const Variant& v) {
  switch (v.Type()) {
    // An empty value gives no text, so Describe prints just "EMPTY".
    case VT_EMPTY: return "";
    case VT_UI1: return std::to_string(v.UI1());
    case VT_I2: return std::to_string(v.I2());
    case VT_I4: return std::to_string(v.I4());
    case VT_R8: return NumberText(v.R8());
    case VT_DATE: return NumberText(v.DateValue().days);
    case VT_BOOL: return v.Bool() ? "true" : "false";
    case VT_BSTR: return Quote(v.Str());
    default: break;
  }
  return "";
}

}  // namespace

std::string Describe(const Variant& input) {
  const Variant& v = input.Deref();
  std::string prefix = input.IsByRef() ? "BYREF " : "";
  if (const SafeArray* a = v.Array()) {
    std::string out = prefix + "ARRAY(" + TypeName(a->elementType) + ", lb " + std::to_string(a->lowerBound) + ") ";
    // Each byte prints as two upper-case hex digits, as in "ARRAY(UI1, lb 0) bytes:0AFF"; buf
    // holds the two digits and the terminator.
    if (a->elementType == VT_UI1) {
      out += "bytes:";
      char buf[4];
      for (unsigned char c : a->bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
      }
      return out;
    }
    out += "[";
    for (std::size_t i = 0; i < a->items.size(); ++i) {
      if (i) out += ", ";
      // Elements of a variant array carry their own types and are described in full; elements of a
      // typed array show only their value.
      out += a->elementType == VT_VARIANT ? Describe(a->items[i]) : ValueText(a->items[i]);
    }
    return out + "]";
  }
  std::string text = ValueText(v);
  // A reference to an I4 of 5 gives "BYREF I4 5", because the prefix comes from the input and the
  // type name from its target.
  return prefix + TypeName(v.Type()) + (text.empty() ? "" : " " + text);
}

}  // namespace qor::automation
