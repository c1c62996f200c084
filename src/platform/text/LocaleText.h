// The user's character set (the locale's) and the components' texts (Windows-1252): the conversion
// command-line tools make on their command line, standard input and standard output. Documents
// (LCS XML) are not text for a terminal and keep their own bytes.
#pragma once

#include <string>
#include <string_view>

namespace qor::platform {

class LocaleText {
 public:
  // A character set named as nl_langinfo(CODESET) names it ("UTF-8", "ISO-8859-15"). ASCII (the
  // plain C locale) and a set the C library cannot convert count as UTF-8: ASCII text is the same
  // in both, and what terminals send beyond ASCII today is UTF-8.
  explicit LocaleText(std::string_view codeset);
  // The character set of the locale the environment asks for (LC_ALL, LC_CTYPE, LANG), read
  // without changing the process locale.
  static LocaleText FromEnvironment();

  const std::string& Codeset() const { return codeset_; }
  bool IsUtf8() const { return utf8_; }

  // Bytes in the locale's character set to a component text. Malformed bytes and characters that
  // Windows-1252 cannot hold become "?" (one per character) and set *lost.
  std::string ToAnsi(std::string_view bytes, bool* lost = nullptr) const;
  // A component text, or UTF-16, to the locale's character set; characters it cannot hold become
  // "?" and set *lost (never in UTF-8).
  std::string FromAnsi(std::string_view ansi, bool* lost = nullptr) const;
  std::string FromWide(std::u16string_view text, bool* lost = nullptr) const;

 private:
  std::u16string ToWide(std::string_view bytes) const;

  std::string codeset_;
  bool utf8_ = true;
};

// The edge of a command-line tool: converts with the environment's locale and warns on standard
// error, "<program>: warning: ...", whenever a text loses characters on the way.
class ToolText {
 public:
  explicit ToolText(std::string program);
  // A command-line argument (or a line of standard input) to a component text.
  std::string In(std::string_view bytes) const;
  // A component text, or a UTF-8 text (version blocks), for standard output or standard error.
  std::string Out(std::string_view ansi) const;
  std::string OutUtf8(std::string_view utf8) const;
  const LocaleText& Locale() const { return locale_; }

 private:
  std::string program_;
  LocaleText locale_;
};

}  // namespace qor::platform
