// The programs' manual pages as a reader gets them: each page the build made from its .h2m file is
// rendered by groff with every warning on, and every section the .h2m file names is in it, with text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"

using namespace qor::tools::testing;

namespace {

namespace fs = std::filesystem;

struct Heading {
  int line;
  std::string name;
};

// The lines help2man takes for section headings: "[NAME]", "[<NAME]", "[=NAME]", "[>NAME]".
std::vector<Heading> Headings(const std::string& include) {
  std::vector<Heading> headings;
  std::istringstream in(ReadFile(include));
  const std::regex heading(R"(^\[([<=>]?)([^\]]+)\]\s*$)");
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::smatch m;
    if (std::regex_match(line, m, heading)) headings.push_back({number, m[2].str()});
  }
  return headings;
}

// The text under each heading of a rendered page: headings start at the left margin, their text
// is indented.
std::vector<std::pair<std::string, std::string>> Sections(const std::string& page) {
  std::vector<std::pair<std::string, std::string>> sections;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (!std::isspace(static_cast<unsigned char>(line[0])))
      sections.emplace_back(line, "");
    else if (!sections.empty() && line.find_first_not_of(' ') != std::string::npos)
      sections.back().second += line.substr(line.find_first_not_of(' ')) + "\n";
  }
  return sections;
}

std::vector<std::string> Programs() {
  std::vector<std::string> programs;
  for (const auto& entry : fs::directory_iterator(MAN_SOURCE_DIR))
    if (entry.path().extension() == ".h2m") programs.push_back(entry.path().stem().string());
  std::sort(programs.begin(), programs.end());
  return programs;
}

class ManPage : public ::testing::TestWithParam<std::string> {};

TEST_P(ManPage, RendersWithoutAWarningAndHoldsEverySectionWithText) {
  const std::string include = std::string(MAN_SOURCE_DIR) + "/" + GetParam() + ".h2m";
  const std::string page = std::string(MAN_BUILD_DIR) + "/" + GetParam() + ".1.gz";
  // A line help2man reads as a heading is one only when written as one, in capitals; anything
  // else there (an ini file's "[Metrics]" in an example) would cut its section short and make a
  // stray one, so such text starts with "\&".
  const std::vector<Heading> headings = Headings(include);
  ASSERT_FALSE(headings.empty()) << include;
  for (const Heading& h : headings) {
    std::string upper = h.name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(h.name, upper) << include << ":" << h.line << ": [" << h.name
                             << "] is a section heading to help2man; text starting with '[' starts with \\&";
  }
  if (!fs::exists(page)) GTEST_SKIP() << page << " was not made (help2man is not installed)";
  ToolOptions options;
  options.env.push_back("GROFF_NO_SGR=1");
  const ToolResult r = RunTool("/bin/sh", {"-c", "gzip -dc \"$0\" | groff -man -Tutf8 -ww -P-cbou", page}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "groff's warnings on " << page;
  const auto sections = Sections(r.out);
  for (const Heading& h : headings) {
    auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.first == h.name; });
    ASSERT_NE(it, sections.end()) << h.name << " is not a section of " << page << ":\n" << r.out;
    EXPECT_NE(it->second.find_first_not_of(" \n"), std::string::npos) << h.name << " is empty in " << page;
  }
  // Every section the page has comes from the program's help or its .h2m file; none of its own.
  for (const auto& section : sections) {
    const std::string& name = section.first;
    if (name.find('(') != std::string::npos || name.rfind(GetParam(), 0) == 0) continue;  // header, footer
    const bool named = std::any_of(headings.begin(), headings.end(), [&](const Heading& h) { return h.name == name; });
    const bool fromHelp = name == "SYNOPSIS" || name == "DESCRIPTION" || name == "OPTIONS" || name == "AUTHOR" ||
                          name == "REPORTING BUGS" || name == "COPYRIGHT";
    EXPECT_TRUE(named || fromHelp) << "a section no one wrote: " << name << " in " << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage, ::testing::ValuesIn(Programs()),
                         [](const auto& row) { return row.param; });

}  // namespace
