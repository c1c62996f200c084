// Reading a text file line by line and cutting lines into ";"-separated fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::support {

class TCSVParse {
 public:
  std::string Folder;    // put directly in front of FileName
  std::string FileName;

  // Reads the whole file; the current line becomes line 0. Throws std::runtime_error when the file
  // cannot be read.
  int Load();
  int LineCount() const { return static_cast<int>(lines_.size()); }
  // The current line; throws std::out_of_range when the cursor is outside the lines.
  const std::string& Line() const;
  // Fields of the current line. The list belongs to this object and is reused by the next call.
  const std::vector<std::string>& Fields();
  // The same cut for any line: every ";" ends a field, the text after the last ";" is a field only
  // when it is not empty, nothing is quoted.
  static void SplitFields(std::string_view line, std::vector<std::string>& fields);
  // Moves to the next line and returns its index: up to LineCount (one past the last line), then -1,
  // and from -1 on to 0 again.
  int Next();
  int Index() const { return cursor_; }

 private:
  std::vector<std::string> lines_;
  std::vector<std::string> fields_;
  int cursor_ = 0;
};

}  // namespace qor::support
