/*
 * Converts text between the locale's character set and the components' Windows-1252 texts, going
 * through native-order UTF-16. LocaleText decides once, at construction, whether the set can be
 * treated as UTF-8; if not, it converts with iconv through the Converter wrapper. A malformed
 * input byte becomes U+FFFD, and an unencodable output character becomes "?". ToolText pairs a
 * LocaleText, read from the environment when the ToolText is built, with the program's name. It
 * writes a warning to standard error whenever a text loses characters.
 */
#include "platform/text/LocaleText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "platform/text/AnsiText.h"

namespace qor::platform {

namespace {

// Native byte order lets iconv's output bytes be copied straight into char16_t storage, and lets a
// u16string_view be fed to iconv as raw bytes.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Owns one iconv descriptor for one direction; Ok() is false when iconv_open failed, and only an
// open descriptor is closed.
class Converter {
 public:
  Converter(const char* to, const std::string& from) : cd_(::iconv_open(to, from.c_str())) {}
  ~Converter() {
    if (Ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts what it can into `out`; false at a sequence it cannot convert (left at `in`).
  bool Run(const char*& in, std::size_t& inLeft, std::string& out) {
    char buf[512];
    while (inLeft > 0) {
      char* o = buf;
      std::size_t oLeft = sizeof buf;
      char* i = const_cast<char*>(in);
      std::size_t r = ::iconv(cd_, &i, &inLeft, &o, &oLeft);
      in = i;
      out.append(buf, sizeof buf - oLeft);
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    ::iconv(cd_, nullptr, nullptr, &o, &oLeft);  // the closing shift sequence of stateful sets
    out.append(buf, sizeof buf - oLeft);
    return true;
  }
  // Returns a stateful set to its initial shift state; the callers do this after skipping a bad
  // sequence.
  void Reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Lower-cases and drops '-' and '_', so "ANSI_X3.4-1968" folds to "ansix3.41968" and "UTF-8" to
// "utf8".
std::string Folded(std::string_view name) {
  std::string out;
  for (unsigned char c : name)
    if (c != '-' && c != '_') out += static_cast<char>(std::tolower(c));
  return out;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

LocaleText::LocaleText(std::string_view codeset) : codeset_(codeset) {
  std::string folded = Folded(codeset);
  if (folded == "utf8" || folded == "ansix3.41968" || folded == "ascii" || folded == "usascii" || folded.empty())
    return;
  // Both directions must open, or the set is treated as UTF-8; the converters are opened only to
  // test and closed at once.
  utf8_ = !Converter(kUtf16, codeset_).Ok() || !Converter(codeset_.c_str(), kUtf16).Ok();
}

LocaleText LocaleText::FromEnvironment() {
  locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return LocaleText("ANSI_X3.4-1968");  // a locale that is not installed: the C locale
  // The codeset is copied into a std::string before freelocale, because the returned pointer may
  // belong to the locale object.
  std::string codeset = ::nl_langinfo_l(CODESET, loc);
  ::freelocale(loc);
  return LocaleText(codeset);
}

std::u16string LocaleText::ToWide(std::string_view bytes) const {
  if (utf8_) return FromUtf8(bytes);
  Converter c(kUtf16, codeset_);
  std::string units;
  const char* in = bytes.data();
  std::size_t left = bytes.size();
  // Example: "A", then a byte the set rejects, then "B" gives "A", U+FFFD, "B"; each rejected byte
  // costs one replacement character and a reset.
  while (!c.Run(in, left, units)) {
    // A malformed or cut sequence: one byte becomes one replacement character.
    units.append(reinterpret_cast<const char*>(u"\uFFFD"), 2);
    ++in;
    --left;
    c.Reset();
  }
  // Only whole two-byte units are copied into the result.
  std::u16string out(units.size() / 2, u'\0');
  std::copy(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(out.size() * 2),
            reinterpret_cast<char*>(out.data()));
  return out;
}

std::string LocaleText::ToAnsi(std::string_view bytes, bool* lost) const {
  std::u16string wide = ToWide(bytes);
  std::string out;
  out.reserve(wide.size());
  bool any = false;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char c;
    // The character ToAnsiChar left in `c` is appended either way; for a surrogate pair the low
    // half is skipped, so the pair yields one character.
    if (!ToAnsiChar(wide[i], c)) {
      any = true;
      if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) ++i;
    }
    out += c;
  }
  if (lost) *lost = any;
  return out;
}

std::string LocaleText::FromAnsi(std::string_view ansi, bool* lost) const {
  // Bytes below 0x80 are the same in Windows-1252 and UTF-8, so pure ASCII needs no conversion.
  if (utf8_ && std::all_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (lost) *lost = false;
    return std::string(ansi);
  }
  return FromWide(platform::FromAnsi(ansi), lost);
}

std::string LocaleText::FromWide(std::u16string_view text, bool* lost) const {
  // Cleared first so the UTF-8 return reports nothing lost.
  if (lost) *lost = false;
  if (utf8_) return ToUtf8(text);
  Converter c(codeset_.c_str(), kUtf16);
  std::string out;
  const char* in = reinterpret_cast<const char*>(text.data());
  std::size_t left = text.size() * 2;
  while (!c.Run(in, left, out)) {
    // A character the set cannot hold (a surrogate pair is one character).
    std::size_t at = text.size() - left / 2;
    std::size_t skip = IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]) ? 2 : 1;
    out += '?';
    in += skip * 2;
    left -= skip * 2;
    if (lost) *lost = true;
    c.Reset();
  }
  return out;
}

ToolText::ToolText(std::string program) : program_(std::move(program)), locale_(LocaleText::FromEnvironment()) {}

std::string ToolText::In(std::string_view bytes) const {
  bool lost = false;
  std::string out = locale_.ToAnsi(bytes, &lost);
  if (lost)
    std::fprintf(stderr, "%s: warning: Windows-1252 cannot hold every character of \"%.*s\"; each such character "
                 "became \"?\"\n", program_.c_str(), static_cast<int>(bytes.size()), bytes.data());
  return out;
}

namespace {

void WarnOutputLost(const std::string& program, const LocaleText& locale) {
  // Once: a listener printing many such lines would otherwise repeat it for each.
  static bool warned = false;
  if (warned) return;
  warned = true;
  std::fprintf(stderr, "%s: warning: the locale's character set (%s) cannot show every character of the output; "
               "each such character became \"?\"\n", program.c_str(), locale.Codeset().c_str());
}

}  // namespace

std::string ToolText::Out(std::string_view ansi) const {
  bool lost = false;
  std::string out = locale_.FromAnsi(ansi, &lost);
  if (lost) WarnOutputLost(program_, locale_);
  return out;
}

std::string ToolText::OutUtf8(std::string_view utf8) const {
  // A UTF-8 locale takes the UTF-8 text unchanged; otherwise it is decoded to UTF-16 and encoded
  // for the locale.
  if (locale_.IsUtf8()) return std::string(utf8);
  bool lost = false;
  std::string out = locale_.FromWide(FromUtf8(utf8), &lost);
  if (lost) WarnOutputLost(program_, locale_);
  return out;
}

}  // namespace qor::platform
