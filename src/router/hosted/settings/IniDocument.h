// The settings file's text form: sections, key=value lines and comments, read and edited without
// losing what a person wrote by hand. Pure functions and values over 8-bit texts; the file itself
// (locking, atomic replacement) is SettingsFile's.
//
// The rules, compatible with what Qt's ini writer produces:
// - "[Name]" starts a section; a key before any section header is in "General".
// - Lines starting with ';' or '#' (after white space) are comments; blank lines are kept.
// - "key=value": key and value trimmed. A value in double quotes is unquoted with the escapes
//   \\ \" \n \r \t \0; an unquoted value ends at a ';' or '#' that follows white space (an inline
//   comment), so "9600;8;pNone;1" stays whole.
// - A dotted path "A.B.C" names key "C" of section "A.B"; "C" alone is key "C" of "General".
// - Lines that are none of these are kept as they are and reported by their number.
// - A line ends at CR LF, LF or a CR alone (as Qt's reader has it: "X=1\r\r\n" is the line X=1 and
//   a blank line), and keeps the ending it was read with. Text() gives back every line not changed
//   through Set exactly as it was read, so an unchanged document writes its file byte for byte.
//   Lines added end as the file's first line ending in LF does (CR in a file without LF, else LF).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::router {

struct IniPath {
  std::string section;
  std::string key;
};
IniPath SplitDottedKey(std::string_view dotted);

// Typed values as the settings file holds them: booleans are written true/false and read from
// true/false/1/0 in any letter case; integers are 32-bit decimal with an optional sign.
std::optional<bool> ParseIniBool(std::string_view text);
std::optional<int32_t> ParseIniInt(std::string_view text);
inline const char* IniBoolText(bool value) { return value ? "true" : "false"; }

// The text a value is written as: plain when it reads back unchanged, else quoted and escaped.
std::string EncodeIniValue(std::string_view value);

class IniDocument {
 public:
  static constexpr const char* kGeneral = "General";

  IniDocument() = default;
  static IniDocument Parse(std::string_view text);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::optional<std::string> Get(std::string_view dotted) const {
    IniPath p = SplitDottedKey(dotted);
    return Get(p.section, p.key);
  }
  // Replaces the first line of the key (keeping an inline comment), or adds the key at the end of
  // its section, or the section at the end of the text.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void Set(std::string_view dotted, std::string_view value) {
    IniPath p = SplitDottedKey(dotted);
    Set(p.section, p.key, value);
  }
  // Removes every line of the section whose key starts with `prefix`; the count removed.
  std::size_t RemoveKeys(std::string_view section, std::string_view prefix);
  // The keys and values of a section in file order (the first of a repeated key).
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

  // The sections that hold keys, in the order of their first key.
  std::vector<std::string> Sections() const;

  std::string Text() const;
  // 1-based numbers of the lines that were neither blank, comment, section nor key=value.
  const std::vector<std::size_t>& UnreadLines() const { return unread_; }
  // Whether any line was understood (a file of nothing but garbage is not a settings file).
  bool HasContent() const;

 private:
  enum class Kind { Blank, Comment, Section, Entry, Other };
  struct Line {
    Kind kind = Kind::Other;
    std::string raw;      // the line as written, without its end
    std::string end;      // "\n", "\r\n", "\r", or "" for a last line without one
    std::string section;  // Section: its name; Entry: the section it is in
    std::string key;      // Entry
    std::string value;    // Entry, decoded
    std::string comment;  // Entry: an inline comment with the white space before it, kept on rewrite
  };
  static Line ParseLine(std::string_view text, const std::string& section);
  const Line* Find(std::string_view section, std::string_view key) const;
  void Insert(std::size_t at, Line line);

  std::vector<Line> lines_;
  std::vector<std::size_t> unread_;
  std::string newline_ = "\n";  // the ending of lines we add
};

}  // namespace qor::router
