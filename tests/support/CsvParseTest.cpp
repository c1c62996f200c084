/*
 * Tests the CSV reader against real files written into a fresh temporary folder for each test. It
 * covers the mixed line endings, splitting fields on semicolons without any quoting, stepping the
 * line cursor and its bounds, and a folder prefix joined to the file name. It also covers a
 * missing file, which throws, and an empty file, which loads no lines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/CsvParse.h"

using namespace qor::support;
namespace fs = std::filesystem;

namespace {

class CsvParseFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "qor-csv-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so the template must live in a writable
    // string and not a literal.
    dir_ = ::mkdtemp(t.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& content) {
    std::string file = (dir_ / "log.csv").string();
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  fs::path dir_;
};

TEST_F(CsvParseFile, ReadsEveryLineEndingAndVisitsLinesInOrder) {
  TCSVParse csv;
  // The "\n\r" pair counts as two endings and yields the empty third line. A trailing ";" adds no
  // field, so the second line has three fields, not four.
  csv.FileName = Write("1;a;b\r\n2;;c;\n\r3\rlast");
  ASSERT_EQ(csv.Load(), 5);
  std::vector<std::vector<std::string>> seen;
  for (int i = 0; i < csv.LineCount(); ++i) {
    seen.push_back(csv.Fields());
    csv.Next();
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(seen, (std::vector<V>{{"1", "a", "b"}, {"2", "", "c"}, {}, {"3"}, {"last"}}));
  EXPECT_EQ(csv.Index(), 5) << "the cursor may stand one past the last line";
  EXPECT_THROW(csv.Line(), std::out_of_range);
  EXPECT_EQ(csv.Next(), -1);
  EXPECT_THROW(csv.Fields(), std::out_of_range);
  EXPECT_EQ(csv.Next(), 0);
}

TEST_F(CsvParseFile, FieldsKeepBlanksAndHaveNoQuoting) {
  TCSVParse csv;
  csv.FileName = Write(" a ;\"b;c\";d;e\n;\n");
  ASSERT_EQ(csv.Load(), 2);
  EXPECT_EQ(csv.Fields(), (std::vector<std::string>{" a ", "\"b", "c\"", "d", "e"}));
  csv.Next();
  // Unlike the trailing semicolon above, a line made only of ";" still keeps one empty field
  // rather than none.
  EXPECT_EQ(csv.Fields(), (std::vector<std::string>{""})) << "one \";\" alone gives one empty field";
}

TEST_F(CsvParseFile, FolderIsAPrefixAndMissingFilesThrow) {
  Write("x\n");
  TCSVParse csv;
  csv.Folder = dir_.string() + "/";
  csv.FileName = "log.csv";
  EXPECT_EQ(csv.Load(), 1);
  csv.FileName = "missing.csv";
  EXPECT_THROW(csv.Load(), std::runtime_error);
  TCSVParse empty;
  empty.FileName = Write("");
  EXPECT_EQ(empty.Load(), 0);
  EXPECT_THROW(empty.Line(), std::out_of_range);
}

}  // namespace
