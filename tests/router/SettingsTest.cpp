// The settings file: its text form, the file shared by several writers, hostile files, and the
// routing table kept in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "router/hosted/route_grid/RouteTable.h"
#include "router/hosted/settings/IniDocument.h"
#include "router/hosted/settings/SettingsFile.h"

namespace qor::router {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(d.Get(c.key), c.value) << c.key;
  EXPECT_TRUE(d.UnreadLines().empty());
}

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

TEST(IniDocument, AnyValueReadsBackAsItWasWritten) {
  const std::string values[] = {"",         " lead",        "trail ",         "a ; b",         "a # b",
                                "\"quoted\"", "line1\r\nline2", "tab\there",      "back\\slash",   "x;y=1",
                                "=",        "[not a section]", std::string("nul\0x", 5), "\x01\x7f\xff"};
  for (const std::string& v : values) {
    IniDocument d;
    d.Set("S.K", v);
    IniDocument back = IniDocument::Parse(d.Text());
    EXPECT_EQ(back.Get("S.K"), v) << d.Text();
    EXPECT_EQ(back.Entries("S").size(), 1u) << d.Text();  // one line per value, nothing forged
  }
}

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
  EXPECT_EQ(Contents(), binary);
}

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
  EXPECT_EQ(t.Lookup("cam=1"), "127.0.0.1:7801");
  EXPECT_EQ(t.Lookup("Cam=1"), "127.0.0.1:7802");
  EXPECT_EQ(t.Lookup("CAM=1"), std::nullopt);
  EXPECT_EQ(t.Lookup("bad=1"), std::nullopt);
  EXPECT_FALSE(t.AllUsable());

  IniDocument out;
  RouteTable({{"cam=1", "127.0.0.1:7801"}, {"cam=2", "127.0.0.1:7802"}}).ToIni(out, "Plant.RouteGrid");
  EXPECT_EQ(out.Text(),
            "[Plant.RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
            "Routes\\2\\Key=cam=2\nRoutes\\2\\Destination=127.0.0.1:7802\n");
  EXPECT_EQ(RouteTable::FromIni(out, "Plant.RouteGrid").Rows().size(), 2u);
}

}  // namespace
}  // namespace qor::router
