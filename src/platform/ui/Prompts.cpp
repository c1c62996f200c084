/*
 * Converts between the text forms that automation hosts use and what Qt's dialogs take.
 * QtFileFilter walks "description|patterns" pairs into Qt's ";;"-separated filters. FontChoiceText
 * and FontChoiceOf write and read the comma-separated font form.
 */
#include "platform/ui/Prompts.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/AnsiCase.h"

namespace qor::ui {

std::string QtFileFilter(std::string_view filter) {
  std::string out;
  std::size_t pos = 0;
  // An empty filter gives an empty string. Setting `pos` past the end (size + 1) ends the loop
  // after the last pair.
  while (pos <= filter.size() && !filter.empty()) {
    std::size_t bar = filter.find('|', pos);
    std::string_view description = filter.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
    std::string_view patterns;
    if (bar != std::string_view::npos) {
      std::size_t next = filter.find('|', bar + 1);
      patterns = filter.substr(bar + 1, next == std::string_view::npos ? std::string_view::npos : next - bar - 1);
      pos = next == std::string_view::npos ? filter.size() + 1 : next + 1;
    } else {
      pos = filter.size() + 1;
    }
    if (!out.empty()) out += ";;";
    out.append(description);
    // Example: "Text files|*.log;*.txt" gives "Text files (*.log *.txt)". A description that
    // already has a '(' is copied as it is.
    if (!patterns.empty() && description.find('(') == std::string_view::npos) {
      std::string p(patterns);
      for (char& c : p)
        if (c == ';') c = ' ';  // "*.log;*.txt" is one filter with two patterns
      out += " (" + p + ")";
    }
  }
  return out;
}

std::string FontChoiceText(const FontChoice& f) {
  std::string s = f.name + "," + std::to_string(f.pointSize);
  if (f.bold) s += ",bold";
  if (f.italic) s += ",italic";
  if (f.underline) s += ",underline";
  if (f.strikeOut) s += ",strikeout";
  return s;
}

FontChoice FontChoiceOf(std::string_view text) {
  auto size = [](std::string_view p) -> std::optional<int> {
    bool negative = false;
    if (!p.empty() && (p[0] == '-' || p[0] == '+')) negative = p[0] == '-', p.remove_prefix(1);
    // At most ten digits, so the value cannot overflow int64_t. The clamp turns "0" or "-5" into 1
    // and "999" into 400; a non-number gives nullopt.
    if (p.empty() || p.size() > 10) return std::nullopt;
    int64_t v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return static_cast<int>(std::clamp<int64_t>(negative ? -v : v, 1, 400));
  };
  FontChoice f;
  std::size_t start = 0;
  for (int part = 0; start <= text.size(); ++part) {
    const std::size_t comma = text.find(',', start);
    std::string_view p = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    const std::string upper = platform::UpperAnsiText(p);
    // Part 0 is always the name. A number is taken only as part 1; any other part, part 1
    // included, is tried as a style word, so "Arial,bold" keeps size 8 and is bold.
    if (part == 0)
      f.name = std::string(p);
    else if (part == 1 && size(p))
      f.pointSize = *size(p);
    else if (upper == "BOLD")
      f.bold = true;
    else if (upper == "ITALIC")
      f.italic = true;
    else if (upper == "UNDERLINE")
      f.underline = true;
    else if (upper == "STRIKEOUT")
      f.strikeOut = true;
    // `start <= size` lets a trailing empty part after a final comma be read; the loop ends when
    // no comma remains.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return f;
}

}  // namespace qor::ui
