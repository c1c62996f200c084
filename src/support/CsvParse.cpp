#include "support/CsvParse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qor::support {

int TCSVParse::Load() {
  std::string path = Folder + FileName;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path + "\": " + std::strerror(errno));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + path + "\"");

  lines_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines_.emplace_back(content, start, i - start);
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) lines_.emplace_back(content, start);
  cursor_ = 0;
  return LineCount();
}

const std::string& TCSVParse::Line() const {
  if (cursor_ < 0 || cursor_ >= LineCount())
    throw std::out_of_range("TCSVParse: line index " + std::to_string(cursor_) + " out of bounds (" +
                            std::to_string(LineCount()) + " lines)");
  return lines_[static_cast<std::size_t>(cursor_)];
}

const std::vector<std::string>& TCSVParse::Fields() {
  const std::string& line = Line();
  fields_.clear();
  std::string field;
  for (char c : line) {
    if (c == ';') {
      fields_.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields_.push_back(std::move(field));
  return fields_;
}

int TCSVParse::Next() {
  if (cursor_ < LineCount())
    ++cursor_;
  else
    cursor_ = -1;
  return cursor_;
}

}  // namespace qor::support
