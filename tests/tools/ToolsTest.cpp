// What every tool shares: help, and the version block each carries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ToolRun.h"

using namespace qor::tools::testing;

namespace {

class EveryTool : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryTool, HelpPrintsUsageOnStandardOutput) {
  ToolResult r = RunTool(GetParam(), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

std::string Name(const std::string& tool) { return std::filesystem::path(tool).filename().string(); }

TEST_P(EveryTool, ShortHelpIsHelp) {
  ToolResult longForm = RunTool(GetParam(), {"--help"}), shortForm = RunTool(GetParam(), {"-h"});
  EXPECT_EQ(shortForm.status, 0);
  EXPECT_EQ(shortForm.out, longForm.out);
  EXPECT_EQ(shortForm.err, "");
}

// --version prints the program's version block: name, product and version, what it is, copyright.
TEST_P(EveryTool, VersionPrintsTheProgramsBlock) {
  ToolResult r = RunTool(GetParam(), {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(Name(GetParam()) + " (Qor) " + QOR_VERSION_TEXT + "\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nCopyright (C) 2026 Qor Automation\n"), std::string::npos) << r.out;
}

// A wrong option names itself in one line and points at --help in another; no usage dump.
TEST_P(EveryTool, AWrongOptionNamesItself) {
  const std::string name = Name(GetParam());
  ToolResult r = RunTool(GetParam(), {"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, name + ": unknown option --bogus\nTry '" + name + " --help' for more information.\n");
}

// The same wherever the option stands on a tool's command line.
TEST(EveryTool, AWrongOptionAmongOperandsNamesItself) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
      {LCS_TOOL, {"fmt", "--bogus", "x.xml"}},
      {LCS_TOOL, {"set", "x.xml", "A.B", "int", "1", "-x"}},
      {POSTRIDER_TOOL, {"send", "127.0.0.1:1", "x", "--bogus"}},
      {POSTRIDER_TOOL, {"listen", ":1", "-e"}},
      {QORREGSVR_TOOL, {"-x", "lib.so"}},
      {QORINVOKE_TOOL, {"--bogus", "QorLcs.Lcs.1"}},
      {QORVERSION_TOOL, {"--bogus", "/bin/sh"}},
  };
  for (const auto& [tool, args] : lines) {
    ToolResult r = RunTool(tool, args);
    const std::string name = Name(tool);
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err.find(name + ": unknown option "), 0u) << r.err;
    EXPECT_NE(r.err.find("\nTry '" + name + " --help' for more information.\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
  }
}

// A command line that is incomplete says what is missing, and no more.
TEST(EveryTool, AMissingOperandSaysSoInTwoLines) {
  for (const char* tool : {LCS_TOOL, QORINVOKE_TOOL, POSTRIDER_TOOL, QORREGSVR_TOOL, QORVERSION_TOOL}) {
    ToolResult r = RunTool(tool, {});
    const std::string name = Name(tool);
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err.find(name + ": "), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("\nTry '" + name + " --help' for more information.\n"), std::string::npos) << r.err;
  }
}

TEST_P(EveryTool, CarriesAVersionBlock) {
  ToolResult r = RunTool(QORVERSION_TOOL, {GetParam()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Translation    1033, code page 1252"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LegalCopyright   Copyright (C) 2026 Qor Automation"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Translation    1044, code page 1252"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Tools, EveryTool,
                         ::testing::Values(LCS_TOOL, QORINVOKE_TOOL, POSTRIDER_TOOL, QORREGSVR_TOOL, QORVERSION_TOOL),
                         [](const auto& row) { return std::filesystem::path(row.param).filename().string(); });

TEST(QorVersion, ReadsLibrariesAndSaysWhenThereIsNoBlock) {
  ToolResult lib = RunTool(QORVERSION_TOOL, {QORLCS_LIBRARY});
  EXPECT_EQ(lib.status, 0);
  EXPECT_NE(lib.out.find("LegalCopyright   Copyright (C) 2026 Qor Automation"), std::string::npos) << lib.out;
  ToolResult none = RunTool(QORVERSION_TOOL, {"/bin/sh"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "no version information\n");
}

// A name that is no usable file is named on standard error with the reason; nothing is read from
// a device or a pipe (a pipe without a writer would hold the tool, /dev/zero would fill the memory),
// and the files after it are still read.
TEST(QorVersion, NamesAFileItCannotReadAndGoesOn) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file, line;
  } cases[] = {
      {dir / "missing", "qorversion: " + (dir / "missing") + ": No such file or directory\n"},
      {dir.Path(), "qorversion: " + dir.Path() + ": is a directory\n"},
      {fifo, "qorversion: " + fifo + ": is not a regular file\n"},
      {"/dev/zero", "qorversion: /dev/zero: is not a regular file\n"},
  };
  for (const Case& c : cases) {
    ToolResult r = RunTool(QORVERSION_TOOL, {c.file});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "") << c.file;
  }
  ToolResult both = RunTool(QORVERSION_TOOL, {dir.Path(), QORLCS_LIBRARY});
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.out.find("LegalCopyright   Copyright (C) 2026 Qor Automation"), std::string::npos) << both.out;
}

// Flags written in hexadecimal, the form qorversion prints them in; the Norwegian texts print in
// the locale's character set.
TEST(QorVersion, ReadsFlagsWrittenInHexadecimal) {
  ToolResult r = RunTool(QORVERSION_TOOL, {QOR_HEX_FLAGS_PROBE_TOOL});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("FileFlags      0x22\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FileDescription  Prøve med heksadesimale flagg\n"), std::string::npos) << r.out;
}

}  // namespace
