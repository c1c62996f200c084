/*
 * Reads a whole file into memory, splits it into lines at CR, LF or CRLF, and keeps a cursor over
 * those lines. Line and Fields work on the line under the cursor, and Next moves the cursor. Until
 * Load succeeds there are no lines, so Line throws.
 */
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

  // The old lines are replaced only after the new file has been read, so a Load that throws keeps
  // the previous lines and cursor.
  lines_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c != '\r' && c != '\n') continue;
    // Every terminator ends a line and empty lines are kept: "a\r\n\nb" gives "a", "" and "b".
    lines_.emplace_back(content, start, i - start);
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last terminator is a line of its own. A trailing terminator adds no empty line.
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
  SplitFields(Line(), fields_);
  return fields_;
}

void TCSVParse::SplitFields(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::string_view rest = line;
  // "a;;b;" gives "a", "" and "b"; ";" gives a single empty field; an empty line gives no fields.
  for (std::size_t semicolon; (semicolon = rest.find(';')) != std::string_view::npos; rest.remove_prefix(semicolon + 1))
    fields.emplace_back(rest.substr(0, semicolon));
  if (!rest.empty()) fields.emplace_back(rest);
}

int TCSVParse::Next() {
  // One step at LineCount sets the cursor to -1. Line throws at both LineCount and -1.
  if (cursor_ < LineCount())
    ++cursor_;
  else
    cursor_ = -1;
  return cursor_;
}

}  // namespace qor::support
