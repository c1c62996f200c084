/*
 * Parses the settings text into a vector of Line records, each keeping its raw text and its
 * ending, and edits that vector in place so that Text() can rebuild the file by joining raw and
 * end. Parse splits the lines and tracks the current section header, and ParseLine classifies each
 * single line. Get, Set and Entries look entries up by section and key, and the first matching
 * line wins. Set either rewrites a found line or inserts through Insert, which also chooses the
 * new line's ending. The free functions convert typed values and choose a plain or quoted
 * spelling, so that what Set writes parses back to the same value.
 */
#include "router/hosted/settings/IniDocument.h"

#include <cctype>
#include <charconv>
#include <unordered_set>

namespace qor::router {

namespace {

// LF never reaches here, because Parse splits lines at it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A quoted value from its opening quote: the decoded text and where the quoted part ends.
std::string Unquote(std::string_view s, std::size_t& end) {
  std::string out;
  // Index 0 is the opening quote, so decoding starts after it.
  std::size_t i = 1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      // end points past the closing quote; e.g. for "a b" ; c the value is a b, end is 5, and " ;
      // c" is left for the comment.
      end = i + 1;
      return out;
    }
    // A backslash as the very last character has nothing to escape and is kept by the plain append
    // below.
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      switch (n) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        default: out += n; break;  // \\ \" and anything else stand for themselves
      }
      continue;
    }
    out += c;
  }
  end = s.size();  // no closing quote: the rest of the line
  return out;
}

// Where an inline comment starts in an unquoted value: a ';' or '#' after white space.
std::size_t CommentStart(std::string_view s) {
  // Starting at 1 is enough because the value is already trimmed; "9600;8;pNone;1" has no space
  // before any ';' and stays whole.
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((s[i] == ';' || s[i] == '#') && IsSpace(s[i - 1])) return i;
  return std::string_view::npos;
}

}  // namespace

IniPath SplitDottedKey(std::string_view dotted) {
  // The last dot splits, so "Root.SerialLink.PortNo" is key PortNo of section Root.SerialLink.
  std::size_t dot = dotted.rfind('.');
  if (dot == std::string_view::npos) return {IniDocument::kGeneral, std::string(dotted)};
  return {std::string(dotted.substr(0, dot)), std::string(dotted.substr(dot + 1))};
}

std::optional<bool> ParseIniBool(std::string_view text) {
  text = Trim(text);
  // Compares in lower case letter by letter, so "TRUE" and "True" match, while "yes" or "on" give
  // nullopt.
  auto is = [&](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
  };
  if (is("true") || is("1")) return true;
  if (is("false") || is("0")) return false;
  return std::nullopt;
}

std::optional<int32_t> ParseIniInt(std::string_view text) {
  text = Trim(text);
  int32_t value = 0;
  const char* begin = text.data();
  // std::from_chars rejects a leading '+', so it is skipped here; begin == end below rejects "+"
  // alone and the empty text.
  if (!text.empty() && text.front() == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // An out-of-range number such as 2147483648 sets ec and gives nullopt, as does trailing text
  // like "12abc", where end stops short.
  if (ec != std::errc() || end != text.data() + text.size() || begin == end) return std::nullopt;
  return value;
}

std::string EncodeIniValue(std::string_view value) {
  // Quoting is chosen when the plain text would read back differently: leading or trailing white
  // space would be trimmed, and a leading quote would start unquoting.
  bool quote = !value.empty() && (IsSpace(value.front()) || IsSpace(value.back()) || value.front() == '"');
  for (std::size_t i = 0; i < value.size() && !quote; ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    // Control bytes, DEL, and a ';' or '#' after white space (which ParseLine would cut off as a
    // comment) force quotes; e.g. "a ;b" is written quoted, while "9600;8" stays plain.
    if (c < 0x20 || c == 0x7f || ((c == ';' || c == '#') && i > 0 && IsSpace(value[i - 1]))) quote = true;
  }
  if (!quote) return std::string(value);
  // The escapes are exactly the ones Unquote decodes, so the quoted text decodes back to value.
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: out += c; break;
    }
  }
  return out += '"';
}

IniDocument::Line IniDocument::ParseLine(std::string_view text, const std::string& section) {
  Line line;
  line.raw = std::string(text);
  // Classification uses the trimmed text, while raw keeps the original so that Text() gives the
  // line back unchanged.
  std::string_view t = Trim(text);
  if (t.empty()) {
    line.kind = Kind::Blank;
  } else if (t.front() == ';' || t.front() == '#') {
    line.kind = Kind::Comment;
  } else if (t.front() == '[') {
    std::size_t close = t.find(']');
    std::string_view rest = close == std::string_view::npos ? std::string_view() : Trim(t.substr(close + 1));
    // A header needs a nonempty name ("[]" is rejected) and at most a comment after the ']'; a '['
    // line that fails this stays Other, even when it holds '='.
    if (close != std::string_view::npos && close > 1 && (rest.empty() || rest.front() == ';' || rest.front() == '#')) {
      line.kind = Kind::Section;
      line.section = std::string(Trim(t.substr(1, close - 1)));
    }
  } else if (std::size_t eq = t.find('='); eq != std::string_view::npos && eq > 0 &&
                                           t.find('\0') == std::string_view::npos) {
    // An entry needs '=' after at least one character and no NUL byte; any other line that reaches
    // here stays Other and is reported as unread.
    line.kind = Kind::Entry;
    line.section = section;
    line.key = std::string(Trim(t.substr(0, eq)));
    std::string_view v = Trim(t.substr(eq + 1));
    if (!v.empty() && v.front() == '"') {
      std::size_t end = 0;
      line.value = Unquote(v, end);
      // The comment keeps everything after the closing quote, spaces included, so that Set can
      // append it unchanged.
      line.comment = std::string(v.substr(end));
    } else if (std::size_t c = CommentStart(v); c != std::string_view::npos) {
      // keep backs up over the white space before the comment, so "a ; x" gives the value "a" and
      // the comment " ; x".
      std::size_t keep = c;
      while (keep > 0 && IsSpace(v[keep - 1])) --keep;
      line.value = std::string(v.substr(0, keep));
      line.comment = std::string(v.substr(keep));
    } else {
      line.value = std::string(v);
    }
    if (line.key.empty()) line.kind = Kind::Other;
  }
  return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  // Keys before any header belong to General.
  std::string section = kGeneral;
  std::size_t number = 0;
  bool lfSeen = false, crSeen = false;
  while (!text.empty()) {
    std::size_t at = text.find_first_of("\r\n");
    std::string_view raw = text.substr(0, at);
    std::string_view end;
    if (at != std::string_view::npos) {
      // CR LF counts as one ending only when the LF directly follows; "X=1\r\r\n" gives X=1 ending
      // in CR, then a blank line ending in CR LF.
      end = text.substr(at, text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
      // Lines we add end as the file's first line ending in LF does; a CR alone only in a file
      // that has no LF at all (a stray CR in a CR LF file is no reason to write more of them).
      if (end != "\r" && !lfSeen) doc.newline_ = std::string(end), lfSeen = true;
      // A later LF ending still replaces a CR chosen here, since lfSeen stays false; a file with
      // no line ending at all keeps the default "\n".
      if (end == "\r" && !lfSeen && !crSeen) doc.newline_ = "\r", crSeen = true;
    }
    // A text ending in a line ending yields no empty last line, because the loop stops once text
    // is empty; a final line without an ending keeps end empty.
    text.remove_prefix(raw.size() + end.size());
    Line line = ParseLine(raw, section);
    line.end = std::string(end);
    ++number;
    if (line.kind == Kind::Section) section = line.section;
    // number is 1-based and counts every line, blank ones included, as an editor numbers them.
    if (line.kind == Kind::Other) doc.unread_.push_back(number);
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

// A linear scan that returns the first match, so for a repeated key Get reads and Set changes only
// the first line.
const IniDocument::Line* IniDocument::Find(std::string_view section, std::string_view key) const {
  for (const Line& l : lines_)
    if (l.kind == Kind::Entry && l.section == section && l.key == key) return &l;
  return nullptr;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  if (const Line* l = Find(section, key)) return l->value;
  return std::nullopt;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (Line* l = const_cast<Line*>(Find(section, key))) {
    // An unchanged value leaves raw untouched, so the line keeps its original spelling and Text()
    // stays byte for byte.
    if (l->value == value) return;
    l->value = std::string(value);
    // Keep where the line was indented and its comment.
    std::size_t indent = 0;
    while (indent < l->raw.size() && IsSpace(l->raw[indent])) ++indent;
    // Spaces around '=' are not kept; e.g. "  Baud = 9600 ; fast" set to 19200 becomes "
    // Baud=19200 ; fast".
    l->raw = l->raw.substr(0, indent) + l->key + "=" + EncodeIniValue(value) + l->comment;
    return;
  }
  Line entry;
  entry.kind = Kind::Entry;
  entry.section = std::string(section);
  entry.key = std::string(key);
  entry.value = std::string(value);
  entry.raw = entry.key + "=" + EncodeIniValue(value);
  // After the last entry of the section (its last header when it has none).
  std::size_t at = lines_.size();
  bool found = false;
  std::string current = kGeneral;
  bool inSection = section == kGeneral;
  // General has no header of its own, so it always counts as found; its entries go after the last
  // General entry before any header, or at the top.
  if (inSection) found = true, at = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.kind == Kind::Section) {
      current = l.section;
      inSection = current == section;
      // Each header of the section moves at to just after it, and each entry in any block of the
      // section moves it past that entry; the last such position wins.
      if (inSection) found = true, at = i + 1;
    } else if (inSection && l.kind == Kind::Entry) {
      at = i + 1;
    }
  }
  if (found) {
    Insert(at, std::move(entry));
    return;
  }
  // A blank line separates the new section from a last line that is not blank; ParseLine("")
  // classifies it as Blank.
  if (!lines_.empty() && lines_.back().kind != Kind::Blank) Insert(lines_.size(), ParseLine("", current));
  Line header;
  header.kind = Kind::Section;
  header.section = std::string(section);
  header.raw = "[" + header.section + "]";
  Insert(lines_.size(), std::move(header));
  Insert(lines_.size(), std::move(entry));
}

void IniDocument::Insert(std::size_t at, Line line) {
  // A last line without an ending gets one when a line comes after it: the only change an
  // insertion makes to a line already there.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = newline_;
  line.end = newline_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::size_t IniDocument::RemoveKeys(std::string_view section, std::string_view prefix) {
  std::size_t before = lines_.size();
  // Headers and comments stay even when their section loses all its keys; an empty prefix removes
  // every entry of the section.
  std::erase_if(lines_, [&](const Line& l) {
    return l.kind == Kind::Entry && l.section == section && std::string_view(l.key).starts_with(prefix);
  });
  return before - lines_.size();
}

std::vector<std::pair<std::string, std::string>> IniDocument::Entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  // The views point into lines_, which this loop does not change, so they stay valid; the first
  // occurrence wins, as in Find.
  std::unordered_set<std::string_view> seen;
  for (const Line& l : lines_)
    if (l.kind == Kind::Entry && l.section == section && seen.insert(l.key).second) out.emplace_back(l.key, l.value);
  return out;
}

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const Line& l : lines_)
    if (l.kind == Kind::Entry && seen.insert(l.section).second) out.push_back(l.section);
  return out;
}

std::string IniDocument::Text() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.raw;
    out += l.end;
  }
  return out;
}

bool IniDocument::HasContent() const {
  for (const Line& l : lines_)
    if (l.kind == Kind::Section || l.kind == Kind::Entry) return true;
  return false;
}

}  // namespace qor::router
