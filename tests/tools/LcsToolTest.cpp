/*
 * Runs the lcs tool as a separate process through RunTool and checks its exit status, its exact
 * stdout and stderr, and the file afterwards. Each test works on its own copy of the SerialLink3
 * example in a temporary folder. Status 2 comes back where the command line itself is refused, and
 * 1 where a file or document fails. A parameterised suite feeds both tree and set paths that are
 * not regular files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ToolRun.h"

namespace fs = std::filesystem;
using namespace qor::tools::testing;

namespace {

// Default options add no environment and no stdin, so most tests only pass arguments.
ToolResult Lcs(const std::vector<std::string>& args, const ToolOptions& options = {}) {
  return RunTool(LCS_TOOL, args, options);
}

class LcsTool : public ::testing::Test {
 protected:
  // SetUp runs before every test, so each test starts from an unmodified copy; fs::copy_file
  // throws on failure, which fails the test.
  void SetUp() override { fs::copy_file(fs::path(EXAMPLES_DIR) / "SerialLink3.lcs.xml", file_); }
  TempDir dir_;
  // Declared after dir_, so dir_ already exists when this path is built from it; swapping the two
  // members would break that.
  std::string file_ = dir_ / "cfg.xml";
};

TEST_F(LcsTool, FmtReproducesTheExampleAndCompactsIt) {
  ToolResult r = Lcs({"fmt", file_});
  ASSERT_EQ(r.status, 0) << r.err;
  // Byte-for-byte equality: fmt of an untouched example must reproduce the file exactly.
  EXPECT_EQ(r.out, ReadFile(file_)) << "the example is kept in the writer's own form";
  ToolOptions fromStdin;
  fromStdin.stdinFile = file_;
  ToolResult compact = Lcs({"fmt", "--compact", "-"}, fromStdin);
  ASSERT_EQ(compact.status, 0);
  // Not even a trailing newline is allowed in compact output read from stdin.
  EXPECT_EQ(compact.out.find('\n'), std::string::npos);
}

TEST_F(LcsTool, GetSetAndTree) {
  ToolResult r = Lcs({"get", file_, "ChronicleNT3X.MaxNoOfEvents"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "50\n");
  ASSERT_EQ(Lcs({"set", file_, "ChronicleNT3X.MaxNoOfEvents", "int", "75"}).status, 0);
  ASSERT_EQ(Lcs({"set", file_, "New.Deeper.Text", "text", "a <b>"}).status, 0);
  // The lower-case path finds the property just set, so lookup ignores case.
  EXPECT_EQ(Lcs({"get", file_, "chroniclent3x.maxnoofevents"}).out, "75\n");
  EXPECT_EQ(Lcs({"get", file_, "New.Deeper.Text"}).out, "a <b>\n");

  ToolResult bad = Lcs({"set", file_, "ChronicleNT3X.MaxNoOfEvents", "text", "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "lcs: ChronicleNT3X.MaxNoOfEvents is an int property, not text\n");
  // A value that is not a whole integer is a usage error (2), unlike a type clash with an existing
  // property (1).
  EXPECT_EQ(Lcs({"set", file_, "PortNo", "int", "12x"}).status, 2);

  ToolResult tree = Lcs({"tree", file_});
  ASSERT_EQ(tree.status, 0);
  // Sections are indented two spaces and properties four, with text values quoted.
  EXPECT_NE(tree.out.find("  [ChronicleNT3X]\n    LogFile (text) = \"EventLog.csv\"\n"), std::string::npos)
      << tree.out;
}

TEST_F(LcsTool, BrokenDocumentReportsAndLeavesTheFileAlone) {
  // The set must fail on this document and leave its bytes exactly as they were.
  WriteFile(file_, "<LCS name=\"R\"><NTP_INT name=\"a\" value=\"\"/></LCS>");
  std::string before = ReadFile(file_);
  ToolResult r = Lcs({"set", file_, "a", "int", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("DecodeAndInsertProperty  DecodeProperty failed at characterindex: 12"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(file_), before);
  EXPECT_EQ(Lcs({"fmt", dir_ / "missing.xml"}).status, 1);
  EXPECT_EQ(Lcs({"frobnicate"}).status, 2);
}

// set on a file that does not exist says how to start one; --create starts it, its root named
// after the file, and options may stand after the operands too.
TEST_F(LcsTool, SetStartsANewDocumentOnlyWhenAsked) {
  const std::string fresh = dir_ / "plant.lcs.xml";
  ToolResult r = Lcs({"set", fresh, "Line.Speed", "int", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lcs: cannot open " + fresh +
                       ": No such file or directory; lcs set --create starts a new document\n");
  EXPECT_FALSE(fs::exists(fresh));

  r = Lcs({"set", "--create", fresh, "Line.Speed", "int", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The file plant.lcs.xml gets the root name "plant".
  EXPECT_EQ(Lcs({"tree", fresh}).out, "plant\n  [Line]\n    Speed (int) = 3\n");
  // --create after the operands is accepted; on an existing file it changes nothing about reading,
  // so Line.Speed keeps 3.
  r = Lcs({"set", fresh, "Line.Name", "text", "A", "--create"});
  ASSERT_EQ(r.status, 0) << r.err << " (an existing file is read as always)";
  EXPECT_EQ(Lcs({"get", fresh, "Line.Speed"}).out, "3\n");
  // Only set takes --create; fmt with it is a usage error.
  EXPECT_EQ(Lcs({"fmt", "--create", fresh}).status, 2);
}

// A document keeps six decimals of a float: a value that does not survive that is reported.
TEST_F(LcsTool, SetWarnsWhenAFloatLosesPrecision) {
  struct Case {
    const char* value;
    const char* warning;
  } cases[] = {
      {"0.5", ""},
      {"-12.125", ""},
      {"0.1234567", "lcs: warning: F.x is stored as 0.123457, not 0.1234567: a document keeps six decimals\n"},
      {"1e-9", "lcs: warning: F.x is stored as 0, not 1e-09: a document keeps six decimals\n"},
  };
  // A value with at most six decimals passes silently; 0.1234567 rounds at the sixth to 0.123457,
  // and 1e-9 rounds to 0 and prints as 1e-09.
  for (const Case& c : cases) {
    ToolResult r = Lcs({"set", file_, "F.x", "float", c.value});
    EXPECT_EQ(r.status, 0) << c.value;
    EXPECT_EQ(r.err, c.warning) << c.value;
  }
}

// Names and values cross the command line and the output in the locale's character set (UTF-8
// here); the document keeps the code page's bytes.
TEST_F(LcsTool, SpeaksTheLocaleAndWritesTheDocumentsOwnBytes) {
  ToolResult set = Lcs({"set", file_, "Sé.Navn", "text", "Tromsø"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, "");
  // É is stored as the single byte 0xE9 of Windows-1252, not as two UTF-8 bytes.
  EXPECT_NE(ReadFile(file_).find("<LCS name=\"S\xE9\">"), std::string::npos) << "one byte per character";
  EXPECT_NE(Lcs({"fmt", file_}).out.find("value=\"Troms\xF8\""), std::string::npos) << "fmt writes a document";
  EXPECT_EQ(Lcs({"get", file_, "sÉ.navn"}).out, "Tromsø\n") << "found without regard to case, printed in UTF-8";
  EXPECT_NE(Lcs({"tree", file_}).out.find("  [Sé]\n    Navn (text) = \"Tromsø\"\n"), std::string::npos);
  ToolOptions plainC;
  plainC.env = {"LC_ALL=C"};
  // Even under LC_ALL=C, arguments and output are treated as UTF-8.
  EXPECT_EQ(Lcs({"get", file_, "Sé.Navn"}, plainC).out, "Tromsø\n") << "the C locale is read as UTF-8";

  ToolResult lost = Lcs({"set", file_, "Sé.Navn", "text", "Ω=1"});
  ASSERT_EQ(lost.status, 0) << lost.err;
  // Ω has no Windows-1252 byte, so it is stored as "?" and later reads back as "?=1".
  EXPECT_EQ(lost.err, "lcs: warning: Windows-1252 cannot hold every character of \"Ω=1\"; each such character "
                      "became \"?\"\n");
  EXPECT_EQ(Lcs({"get", file_, "Sé.Navn"}).out, "?=1\n");
}

TEST_F(LcsTool, TreeEscapesControlCharactersInNamesAndValues) {
  WriteFile(file_, "<LCS name=\"R\"><LCS name=\"a\n[forged]\"><NTP_TXT name=\"k\tx\" value=\"v\x1B[31m\\\"\"/></LCS></LCS>");
  ToolResult tree = Lcs({"tree", file_});
  ASSERT_EQ(tree.status, 0) << tree.err;
  // The newline, the tab and ESC print as \n, \t and \x1B, and a backslash is doubled, so
  // "[forged]" cannot pose as a section line.
  EXPECT_EQ(tree.out, "R\n  [a\\n[forged]]\n    k\\tx (text) = \"v\\x1B[31m\\\\\"\n");
}

TEST_F(LcsTool, SetWritesThroughALinkAndKeepsTheFilesPermissions) {
  std::string link = dir_ / "link.xml";
  // The relative target resolves against the link's own folder, which is dir_.
  fs::create_symlink("cfg.xml", link);
  ::chmod(file_.c_str(), 0640);
  ToolResult r = Lcs({"set", link, "PortNo", "int", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(Lcs({"get", file_, "PortNo"}).out, "7\n") << "the file it points to is written";
  struct stat st {};
  ::stat(file_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only cfg.xml and link.xml may remain; a third entry would be a temporary file the write left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 2) << "no temp left";
}

TEST_F(LcsTool, SetRefusesAFileTheUserMayNotWrite) {
  // Root may write any file, so as root the tool runs as an ordinary user, from a copy that user
  // can reach wherever the build is.
  ToolOptions user;
  std::string lcs = LCS_TOOL;
  // As root, the test runs a copy of the tool as uid 65534 and opens the folder to everyone so
  // that user can reach it; if no such copy can be made, the test is skipped.
  if (::geteuid() == 0) {
    user.user = 65534;
    ::chmod(dir_.Path().c_str(), 0777);
    std::string why;
    lcs = CopyForOtherUser(LCS_TOOL, dir_ / "bin", user, why);
    if (lcs.empty()) GTEST_SKIP() << why;
  }
  ::chmod(file_.c_str(), 0444);
  std::string before = ReadFile(file_);
  ToolResult r = RunTool(lcs, {"set", file_, "PortNo", "int", "7"}, user);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lcs: cannot write " + file_ + ": Permission denied\n");
  EXPECT_EQ(ReadFile(file_), before);
  struct stat st {};
  ::stat(file_.c_str(), &st);
  // An unchanged 0444 mode shows the file was not swapped for a new one.
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "not replaced";
}

struct NotAFile {
  const char* path;
  const char* reason;
};

// Lets gtest name a failing parameter by its path.
void PrintTo(const NotAFile& p, std::ostream* os) { *os << p.path; }

class LcsNotAFile : public ::testing::TestWithParam<NotAFile> {};

TEST_P(LcsNotAFile, IsRefusedWithAClearMessage) {
  std::string path = GetParam().path;
  // tree, which only reads, and set, which writes, must give the same refusal.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tree", path}, std::vector<std::string>{"set", path, "a", "int", "1"}}) {
    ToolResult r = Lcs(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "lcs: " + path + " " + GetParam().reason + "\n") << args[0];
  }
}

// Test names come from the row index: Directory for "/" and Device for "/dev/null".
INSTANTIATE_TEST_SUITE_P(Paths, LcsNotAFile,
                         ::testing::Values(NotAFile{"/", "is a directory"},
                                           NotAFile{"/dev/null", "is not a regular file"}),
                         [](const auto& row) { return std::string(row.index == 0 ? "Directory" : "Device"); });

}  // namespace
