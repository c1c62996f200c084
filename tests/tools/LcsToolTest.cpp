#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/fs/AtomicFile.h"
#include "support/FileUtil.h"

namespace fs = std::filesystem;
using qor::platform::ReadWholeFile;

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs the lcs tool with the shell; arguments are quoted by the caller.
Result Lcs(const std::string& args, const std::string& stdinFile = "") {
  std::string errFile = (fs::temp_directory_path() / ("lcs-err-" + std::to_string(::getpid()))).string();
  std::string cmd = std::string(LCS_TOOL) + " " + args + " 2>" + errFile;
  if (!stdinFile.empty()) cmd += " <" + stdinFile;
  Result r{};
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = ReadWholeFile(errFile);
  fs::remove(errFile);
  return r;
}

class LcsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "qor-lcs-XXXXXX").string();
    dir_ = ::mkdtemp(t.data());
    file_ = (dir_ / "cfg.xml").string();
    fs::copy_file(fs::path(EXAMPLES_DIR) / "SerialLink3.lcs.xml", file_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string file_;
};

TEST_F(LcsTool, FmtReproducesTheExampleAndCompactsIt) {
  Result r = Lcs("fmt " + file_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ReadWholeFile(file_)) << "the example is kept in the writer's own form";
  Result compact = Lcs("fmt --compact -", file_);
  ASSERT_EQ(compact.status, 0);
  EXPECT_EQ(compact.out.find('\n'), std::string::npos);
}

TEST_F(LcsTool, GetSetAndTree) {
  Result r = Lcs("get " + file_ + " ChronicleNT3X.MaxNoOfEvents");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "50\n");
  ASSERT_EQ(Lcs("set " + file_ + " ChronicleNT3X.MaxNoOfEvents int 75").status, 0);
  ASSERT_EQ(Lcs("set " + file_ + " New.Deeper.Text text 'a <b>'").status, 0);
  EXPECT_EQ(Lcs("get " + file_ + " chroniclent3x.maxnoofevents").out, "75\n");
  EXPECT_EQ(Lcs("get " + file_ + " New.Deeper.Text").out, "a <b>\n");

  Result bad = Lcs("set " + file_ + " ChronicleNT3X.MaxNoOfEvents text x");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("is a int property"), std::string::npos) << bad.err;
  EXPECT_EQ(Lcs("set " + file_ + " PortNo int 12x").status, 2);

  Result tree = Lcs("tree " + file_);
  ASSERT_EQ(tree.status, 0);
  EXPECT_NE(tree.out.find("  [ChronicleNT3X]\n    LogFile (text) = \"EventLog.csv\"\n"), std::string::npos)
      << tree.out;
}

TEST_F(LcsTool, BrokenDocumentReportsAndLeavesTheFileAlone) {
  std::ofstream(file_, std::ios::binary) << "<LCS name=\"R\"><NTP_INT name=\"a\" value=\"\"/></LCS>";
  std::string before = ReadWholeFile(file_);
  Result r = Lcs("set " + file_ + " a int 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("DecodeAndInsertProperty  DecodeProperty failed at characterindex: 12"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadWholeFile(file_), before);
  EXPECT_EQ(Lcs("fmt " + (dir_ / "missing.xml").string()).status, 1);
  EXPECT_EQ(Lcs("frobnicate").status, 2);
}

}  // namespace
