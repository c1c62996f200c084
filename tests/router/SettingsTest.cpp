// The settings file: its text form, the file shared by several writers, hostile files, and the
// routing table kept in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "router/hosted/route_grid/RouteTable.h"
#include "router/hosted/settings/IniDocument.h"
#include "router/hosted/settings/SettingsFile.h"

namespace qor::router {
namespace {

// A hand-written file for the parse and edit tests below. It has comments after values with white
// space before the ';', a '#' comment line, a dotted section name, the array form, and a plain key
// after the array. In "Routes\\1\\Key=cam=1" only the first '=' splits key from value, so the
// value is "cam=1".
const char* kHandWritten =
    "[QorRelay]                       ; QorRelay's own keys\n"
    "ActivateRS232=true\n"
    "# a comment\n"
    "[SerialLink]\n"
    "PortNo=1                         ; COM<N>\n"
    "PortParametres=9600;8;pNone;1    ; the parameter string\n"
    "[Plant.RouteGrid]\n"
    "Routes\\size=2\n"
    "Routes\\1\\Key=cam=1\n"
    "Routes\\1\\Destination=127.0.0.1:7801\n"
    "Routes\\2\\Key=cam=2\n"
    "Routes\\2\\Destination=127.0.0.1:7802\n"
    "loose=1\n";

// Get takes "section.key", so a key that sits in [QorRelay] is not found without its section.
// UnreadLines being empty shows that every line of kHandWritten, comments included, was
// understood.
TEST(IniDocument, ReadsDottedKeysCommentsAndTheArrayForm) {
  IniDocument d = IniDocument::Parse(kHandWritten);
  const struct {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"QorRelay.ActivateRS232", "true"},
      {"SerialLink.PortNo", "1"},
      {"SerialLink.PortParametres", "9600;8;pNone;1"},  // ';' without white space before it is text
      {"Plant.RouteGrid.Routes\\1\\Key", "cam=1"},        // the section is everything before the last dot
      {"Plant.RouteGrid.loose", "1"},
      {"QorRelay.Missing", std::nullopt},
      {"ActivateRS232", std::nullopt},  // no dot: [General]
  };
  // Each failure prints its dotted key, so the failing row of cases is named.
  for (const auto& c : cases) EXPECT_EQ(d.Get(c.key), c.value) << c.key;
  EXPECT_TRUE(d.UnreadLines().empty());
}

// Set replaces only the value of an existing line and keeps its padding and comment. A new key in
// an existing section goes after that section's last line, and a section not yet there is added at
// the end. "General.Top" reads back through the dotless key "Top".
TEST(IniDocument, EditsKeepWhatAPersonWrote) {
  IniDocument d = IniDocument::Parse(kHandWritten);
  d.Set("SerialLink.PortNo", "3");
  d.Set("SerialLink.ProtocolNo", "2");
  d.Set("General.Top", "x");
  d.Set("New.Section.Key", "v");
  const std::string text = d.Text();
  EXPECT_NE(text.find("PortNo=3                         ; COM<N>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PortParametres=9600;8;pNone;1    ; the parameter string\nProtocolNo=2\n"), std::string::npos);
  EXPECT_NE(text.find("# a comment\n"), std::string::npos);
  EXPECT_NE(text.find("[New.Section]\nKey=v\n"), std::string::npos);
  EXPECT_EQ(IniDocument::Parse(text).Get("Top"), "x");
}

// Each value is set alone, written, and parsed again. It must come back unchanged even where a
// plain line could not carry it: white space that reading trims (as "L= 2 " reads "2" below), ';'
// and '#' after a space, line breaks, '=', a leading '[', NUL and bytes above 0x7f.
TEST(IniDocument, AnyValueReadsBackAsItWasWritten) {
  const std::string values[] = {"",         " lead",        "trail ",         "a ; b",         "a # b",
                                "\"quoted\"", "line1\r\nline2", "tab\there",      "back\\slash",   "x;y=1",
                                "=",        "[not a section]", std::string("nul\0x", 5), "\x01\x7f\xff"};
  for (const std::string& v : values) {
    IniDocument d;
    d.Set("S.K", v);
    IniDocument back = IniDocument::Parse(d.Text());
    EXPECT_EQ(back.Get("S.K"), v) << d.Text();
    // A single entry in S shows that values such as "x;y=1" or "line1\r\nline2" did not turn into
    // a second key or a new section.
    EXPECT_EQ(back.Entries("S").size(), 1u) << d.Text();  // one line per value, nothing forged
  }
}

// Line endings: a file is read as it has them and every line not changed is written back byte for
// byte, so saving once or twice gives the same file.
struct EndingCase {
  // The label becomes the test's name through the last argument of INSTANTIATE_TEST_SUITE_P, so it
  // holds only letters and digits.
  const char* label;
  std::string text;                                                       // the file as found
  std::vector<std::pair<std::string, std::optional<std::string>>> reads;  // dotted key, what it reads
  std::vector<std::pair<std::string, std::string>> writes;  // dotted key and value set, in order
  std::string saved;                                        // the file after the writes
};

class LineEndings : public ::testing::TestWithParam<EndingCase> {};

// Four checks run in order. Parse then Text with no change gives the same bytes. Reads see the
// values. Writes give the saved text. A second program saving the same values over the saved text
// changes nothing.
TEST_P(LineEndings, UnchangedLinesAreWrittenBackAsTheyWereRead) {
  const EndingCase& c = GetParam();
  IniDocument d = IniDocument::Parse(c.text);
  EXPECT_EQ(d.Text(), c.text) << "reading and writing without a change keeps every byte";
  for (const auto& [key, value] : c.reads) EXPECT_EQ(d.Get(key), value) << key;
  for (const auto& [key, value] : c.writes) d.Set(key, value);
  EXPECT_EQ(d.Text(), c.saved);
  // The next save of the same values, as a program that reads the file afresh makes it.
  IniDocument again = IniDocument::Parse(d.Text());
  // Setting a key to the value it already has must not rewrite its line or its ending, or each
  // save would drift.
  for (const auto& [key, value] : c.writes) again.Set(key, value);
  EXPECT_EQ(again.Text(), c.saved);
  // Keys this case wrote are skipped, since their read value is now the written one.
  for (const auto& [key, value] : c.reads) {
    const bool written =
        std::any_of(c.writes.begin(), c.writes.end(), [&](const auto& w) { return w.first == key; });
    if (!written) {
      EXPECT_EQ(again.Get(key), value) << key;
    }
  }
}

// Across the cases, an added line takes CR LF when the file has a CR LF anywhere, even after a
// stray CR. It takes CR in a file whose only endings are CR, and LF in an empty file. A new
// section gets a blank line before it. In "[A]\nK=a\rb\n" the CR ends K's line, so "b" is a line
// without '=' and A.b stays unset.
INSTANTIATE_TEST_SUITE_P(
    IniDocument, LineEndings,
    ::testing::Values(
        EndingCase{"HandWrittenMixedEndingsSavedWithAnotherKeyChanged",
                   "[QorRelay]\r\nX=1\r\r\nY=2\n",
                   {{"QorRelay.X", "1"}, {"QorRelay.Y", "2"}},
                   {{"QorRelay.Width", "532"}},
                   "[QorRelay]\r\nX=1\r\r\nY=2\nWidth=532\r\n"},
        EndingCase{"OnlyCarriageReturnsStayAsTheyAre", "\r\r\r\r", {}, {}, "\r\r\r\r"},
        EndingCase{"ACarriageReturnAloneEndsALine",
                   "K=1\r\r\r\nL= 2 \r\r",
                   {{"K", "1"}, {"L", "2"}},
                   {},
                   "K=1\r\r\r\nL= 2 \r\r"},
        EndingCase{"ACarriageReturnInsideAValueEndsItsLineAsInQtsReader",
                   "[A]\nK=a\rb\n[B]\rL=1\n",
                   {{"A.K", "a"}, {"A.b", std::nullopt}, {"B.L", "1"}},
                   {},
                   "[A]\nK=a\rb\n[B]\rL=1\n"},
        EndingCase{
            "AFileOfCrLinesGetsCrLines", "[A]\rK=1\r", {{"A.K", "1"}}, {{"A.L", "2"}}, "[A]\rK=1\rL=2\r"},
        EndingCase{"AStrayCrBeforeTheFirstCrLfIsNoReasonToWriteCrLines",
                   "[A]\rK=1\r\n",
                   {},
                   {{"A.L", "2"}},
                   "[A]\rK=1\r\nL=2\r\n"},
        EndingCase{"AChangedLineKeepsItsEndingAndItsComment",
                   "[A]\nK=1   ; note\r\nL=2\n",
                   {{"A.L", "2"}},
                   {{"A.K", "5"}},
                   "[A]\nK=5   ; note\r\nL=2\n"},
        EndingCase{"ACrLfFileGetsCrLfLinesAndSections",
                   "[A]\r\nK=1\r\n",
                   {},
                   {{"A.L", "2"}, {"B.M", "3"}},
                   "[A]\r\nK=1\r\nL=2\r\n\r\n[B]\r\nM=3\r\n"},
        EndingCase{"ALastLineWithoutAnEndingGetsOneWhenALineFollows",
                   "[A]\r\nK=1",
                   {{"A.K", "1"}},
                   {{"A.L", "2"}},
                   "[A]\r\nK=1\r\nL=2\r\n"},
        EndingCase{"ALastLineWithoutAnEndingStaysSoWhenChanged", "[A]\nK=1", {}, {{"A.K", "2"}}, "[A]\nK=2"},
        EndingCase{"AnEmptyFileGetsLfLines", "", {}, {{"A.K", "1"}}, "[A]\nK=1\n"}),
    [](const auto& row) { return std::string(row.param.label); });

// Booleans ignore case and surrounding white space and accept "0", but not "yes". Integers take a
// sign and must fit 32 bits: "2147483648" is one past INT32_MAX and fails. Trailing letters and
// the empty string fail too.
TEST(IniDocument, TypedValues) {
  EXPECT_EQ(ParseIniBool("TRUE"), true);
  EXPECT_EQ(ParseIniBool(" 0 "), false);
  EXPECT_EQ(ParseIniBool("False"), false);
  EXPECT_EQ(ParseIniBool("yes"), std::nullopt);
  EXPECT_EQ(ParseIniInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(ParseIniInt("+532"), 532);
  EXPECT_EQ(ParseIniInt("2147483648"), std::nullopt);
  EXPECT_EQ(ParseIniInt("12abc"), std::nullopt);
  EXPECT_EQ(ParseIniInt(""), std::nullopt);
}

// Each test gets a fresh folder from mkdtemp, which fills in the X's of the pattern in place.
// line1.ini is not there until a test writes it.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qor-settings-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/line1.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Contents() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string folder_, path_;
};

// Every Write must start from the file as it is on disk, not from what that object saw before.
// Otherwise a's second write would drop b's PortNo, and a's last Read would miss the 7.
TEST_F(SettingsFileTest, TwoWritersOfOneFileLoseNothing) {
  SettingsFile a(path_), b(path_);
  EXPECT_EQ(a.Read("QorRelay.Width"), std::nullopt);  // missing: empty, no complaint
  ASSERT_TRUE(a.Write("QorRelay.Width", "532"));       // created
  ASSERT_TRUE(b.Write("SerialLink.PortNo", "7"));      // b had never read the file
  ASSERT_TRUE(a.Write("QorRelay.Height", "700"));      // a's earlier view is stale
  SettingsFile c(path_);
  EXPECT_EQ(c.Read("QorRelay.Width"), "532");
  EXPECT_EQ(c.Read("QorRelay.Height"), "700");
  EXPECT_EQ(c.Read("SerialLink.PortNo"), "7");
  EXPECT_EQ(a.Read("SerialLink.PortNo"), "7");  // a sees b's write
}

// Four paths that hold no settings: the bytes i*7 truncated to char in line1.ini, a FIFO, a
// directory and /dev/zero. Each reads as empty and is reported on the first Read only. Write fails
// with a second report containing "not saved".
TEST_F(SettingsFileTest, AFileThatIsNoSettingsReadsAsEmptyIsReportedOnceAndIsNeverOverwritten) {
  std::string binary(4096, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  ASSERT_EQ(::mkfifo((folder_ + "/fifo.ini").c_str(), 0600), 0);
  std::filesystem::create_directory(folder_ + "/dir.ini");
  { std::ofstream(path_, std::ios::binary) << binary; }
  for (std::string file : {path_, folder_ + "/fifo.ini", folder_ + "/dir.ini", std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    SettingsFile s(file);
    std::vector<std::string> reports;
    s.onError = [&](const std::string& text) { reports.push_back(text); };
    EXPECT_EQ(s.Read("QorRelay.Width"), std::nullopt);
    EXPECT_EQ(s.Read("QorRelay.Height"), std::nullopt);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(s.Write("QorRelay.Width", "1"));
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_NE(reports.back().find("not saved"), std::string::npos) << reports.back();
  }
  // The binary file is left exactly as it was, so a failed Write touched nothing.
  EXPECT_EQ(Contents(), binary);
}

// With the folder at 0500, creating line1.ini fails. The report must name the file's path.
TEST_F(SettingsFileTest, AFolderThatCannotBeWrittenIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ::chmod(folder_.c_str(), 0500);
  SettingsFile s(path_);
  std::string report;
  s.onError = [&](const std::string& text) { report = text; };
  EXPECT_FALSE(s.Write("A.B", "1"));
  EXPECT_NE(report.find(path_), std::string::npos);
  ::chmod(folder_.c_str(), 0700);
}

// The rows come from the indexes present, not from size=999999999. Index "x" and one too large for
// 32 bits are dropped, leaving indexes 1 to 4 in index order, even though row 3 comes first in the
// file.
TEST(RouteTable, ReadsInOrderFirstKeyWinsExactMatchAndUnusableRowsAreKeptButNotUsed) {
  IniDocument d = IniDocument::Parse(
      "[RouteGrid]\nRoutes\\size=999999999\n"
      "Routes\\3\\Key=cam=1\nRoutes\\3\\Destination=127.0.0.1:7803\n"
      "Routes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
      "Routes\\2\\Key=Cam=1\nRoutes\\2\\Destination=127.0.0.1:7802\n"
      "Routes\\4\\Key=bad=1\nRoutes\\4\\Destination=nohost\n"
      "Routes\\x\\Key=junk\nRoutes\\99999999999\\Key=huge=1\n");
  RouteTable t = RouteTable::FromIni(d, "RouteGrid");
  ASSERT_EQ(t.Rows().size(), 4u);
  EXPECT_EQ(t.Rows()[0].destination, "127.0.0.1:7801");
  // Lookup matches the key exactly and with case. Of two rows with "cam=1", the lower index wins.
  EXPECT_EQ(t.Lookup("cam=1"), "127.0.0.1:7801");
  EXPECT_EQ(t.Lookup("Cam=1"), "127.0.0.1:7802");
  EXPECT_EQ(t.Lookup("CAM=1"), std::nullopt);
  // Row 4 stays in Rows, but its destination "nohost" has no port, so Lookup skips it and
  // AllUsable is false.
  EXPECT_EQ(t.Lookup("bad=1"), std::nullopt);
  EXPECT_FALSE(t.AllUsable());

  // ToIni writes the array form with size and 1-based indexes under the given section, and reading
  // that back gives both rows.
  IniDocument out;
  RouteTable({{"cam=1", "127.0.0.1:7801"}, {"cam=2", "127.0.0.1:7802"}}).ToIni(out, "Plant.RouteGrid");
  EXPECT_EQ(out.Text(),
            "[Plant.RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
            "Routes\\2\\Key=cam=2\nRoutes\\2\\Destination=127.0.0.1:7802\n");
  EXPECT_EQ(RouteTable::FromIni(out, "Plant.RouteGrid").Rows().size(), 2u);
}

}  // namespace
}  // namespace qor::router
