#include "platform/ui/Prompts.h"

namespace qor::ui {

std::string QtFileFilter(std::string_view filter) {
  std::string out;
  std::size_t pos = 0;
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
    if (!patterns.empty() && description.find('(') == std::string_view::npos) {
      std::string p(patterns);
      for (char& c : p)
        if (c == ';') c = ' ';  // "*.log;*.txt" is one filter with two patterns
      out += " (" + p + ")";
    }
  }
  return out;
}

}  // namespace qor::ui
