/*
 * Implements the named bag, the tagged byte stream and the exchange pass. Each PropertyExchange
 * call sends one property through ExchangeOne, which acts by mode. It writes the property to the
 * bag or stream, reads it back, or sets the default. Bag values are Variants converted to the
 * property's type, while stream values are found by position and a one-byte tag. Because stream
 * values carry no names, loading a stream needs the same order of calls that saved it.
 */
#include "platform/com/PropertyBag.h"

#include "platform/text/AnsiText.h"

namespace qor::com {

using namespace automation;

// A linear search by exact name copies the first match into `value`. When the name is absent,
// `value` is left untouched.
bool PropertyBag::Read(const std::string& name, Variant& value) const {
  for (const auto& [n, v] : items_)
    if (n == name) return value = v, true;
  return false;
}

// Writing an existing name replaces its value in place and keeps its first position; a new name
// goes at the end.
void PropertyBag::Write(const std::string& name, Variant value) {
  for (auto& [n, v] : items_)
    if (n == name) return void(v = std::move(value));
  items_.emplace_back(name, std::move(value));
}

namespace {

// One property for every mode: save writes it, reset takes the default, load takes the bag's value
// when it converts to `type`, else the default.
template <class T, class ToVariant, class FromVariant, class Put, class Get>
bool ExchangeOne(PropertyExchange::Mode mode, PropertyBag* bag, PropertyStream* stream, const std::string& name,
                 T& value, const T& defaultValue, uint16_t type, ToVariant toVariant, FromVariant fromVariant,
                 Put put, Get get) {
  // The stream modes use only `stream` and the others only `bag`. Load and LoadStream tolerate a
  // null source and fall back to the default.
  switch (mode) {
    case PropertyExchange::Mode::SaveStream:
      put(*stream, value);
      return true;
    case PropertyExchange::Mode::LoadStream:
      if (stream && get(*stream, value)) return true;
      value = defaultValue;
      return false;
    case PropertyExchange::Mode::Save:
      bag->Write(name, toVariant(value));
      return true;
    case PropertyExchange::Mode::Reset:
      value = defaultValue;
      return false;
    case PropertyExchange::Mode::Load: {
      Variant v;
      std::optional<Variant> converted;
      // A bag value of another type is accepted when Convert succeeds. For example, BSTR "12" read
      // for a Long gives 12, while BSTR "abc" does not convert, so the default is used.
      if (bag && bag->Read(name, v) && (converted = Convert(v, type))) {
        value = fromVariant(*converted);
        return true;
      }
      value = defaultValue;
      return false;
    }
  }
  return false;
}

}  // namespace

bool PropertyExchange::Text(const std::string& name, std::string& value, const std::string& defaultValue,
                            bool storeEmpty) {
  // Leaving an empty text out returns false, as when nothing was written. A later Load then gives
  // the default, which need not be empty.
  if (mode_ == Mode::Save && !storeEmpty && value.empty()) return false;
  // Texts are 8-bit here and become UTF-16 only inside the bag.
  return ExchangeOne(
      mode_, bag_, stream_, name, value, defaultValue, VT_BSTR,
      [](const std::string& s) { return Variant(platform::FromAnsi(s)); },
      [](const Variant& v) { return platform::ToAnsi(v.Str()); },
      [](PropertyStream& st, const std::string& v) { st.PutText(v); },
      [](PropertyStream& st, std::string& v) { return st.GetText(v); });
}

bool PropertyExchange::Long(const std::string& name, int32_t& value, int32_t defaultValue) {
  return ExchangeOne(
      mode_, bag_, stream_, name, value, defaultValue, VT_I4, [](int32_t i) { return Variant(i); },
      [](const Variant& v) { return v.I4(); }, [](PropertyStream& st, int32_t v) { st.PutLong(v); },
      [](PropertyStream& st, int32_t& v) { return st.GetLong(v); });
}

// In a stream, true is -1 and false is 0; loading takes any nonzero number as true.
bool PropertyExchange::Bool(const std::string& name, bool& value, bool defaultValue) {
  return ExchangeOne(
      mode_, bag_, stream_, name, value, defaultValue, VT_BOOL, [](bool b) { return Variant(b); },
      [](const Variant& v) { return v.Bool(); }, [](PropertyStream& st, bool v) { st.PutLong(v ? -1 : 0); },
      [](PropertyStream& st, bool& v) {
        int32_t n = 0;
        if (!st.GetLong(n)) return false;
        v = n != 0;
        return true;
      });
}

void PropertyExchange::Version(int32_t version) {
  // A bag gets a _Version entry; loading from a bag does not read it.
  if (mode_ == Mode::Save) bag_->Write("_Version", Variant(version));
  if (mode_ == Mode::SaveStream) stream_->PutLong(version);
  if (mode_ == Mode::LoadStream) {
    int32_t stored = 0;
    stream_->GetLong(stored);  // a stream of another version still reads by order
  }
}

namespace {
constexpr char kLongTag = 'L', kTextTag = 'T';
}

void PropertyStream::PutLong(int32_t v) {
  // Each long takes five bytes, tag 'L' then the value low byte first; for example 258 gives L 02
  // 01 00 00.
  bytes_ += kLongTag;
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((u >> (8 * i)) & 0xFF);
}

void PropertyStream::PutText(const std::string& s) {
  // A text takes tag 'T', a four-byte little-endian length, then its bytes; for example "ab" gives
  // T 02 00 00 00 a b.
  bytes_ += kTextTag;
  auto n = static_cast<uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((n >> (8 * i)) & 0xFF);
  bytes_ += s;
}

bool PropertyStream::GetLong(int32_t& v) {
  // On a wrong tag or too few bytes, read_ is unchanged, so the caller's default applies and the
  // next Get looks at the same position.
  if (read_ + 5 > bytes_.size() || bytes_[read_] != kLongTag) return false;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t{static_cast<unsigned char>(bytes_[read_ + 1 + static_cast<std::size_t>(i)])} << (8 * i);
  v = static_cast<int32_t>(u);
  read_ += 5;
  return true;
}

bool PropertyStream::GetText(std::string& s) {
  if (read_ + 5 > bytes_.size() || bytes_[read_] != kTextTag) return false;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t{static_cast<unsigned char>(bytes_[read_ + 1 + static_cast<std::size_t>(i)])} << (8 * i);
  if (n > bytes_.size() - read_ - 5) return false;  // a damaged stream never reads past its end
  s = bytes_.substr(read_ + 5, n);
  read_ += 5 + n;
  return true;
}

}  // namespace qor::com
