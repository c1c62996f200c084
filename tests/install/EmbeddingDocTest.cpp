// docs/embedding.md's code, as a reader copies it: every ```cpp block built against a prefix the build
// was installed to, with the CMake package (the page's CMakeLists.txt) and with pkg-config. A block
// that is a whole program (it has main) is built as it stands; a fragment of statements is built as
// the body of main, its #include and using lines above it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ToolRun.h"

using namespace qor::tools::testing;
namespace fs = std::filesystem;

namespace {

struct Block {
  std::string language, text;
  int line = 0;  // of the opening fence, for messages
};

std::vector<Block> FencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string line;
  bool open = false;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!open && line.starts_with("```") && line.size() > 3) {
      blocks.push_back({line.substr(3), "", n});
      open = true;
    } else if (open && line == "```") {
      open = false;
    } else if (open) {
      blocks.back().text += line + "\n";
    }
  }
  return blocks;
}

// A fragment of statements as a program: its #include and using lines first, the rest in main.
std::string AsProgram(const std::string& code) {
  if (code.find("int main(") != std::string::npos) return code;
  std::string head = "#include <stdexcept>\n", body;
  std::istringstream in(code);
  for (std::string line; std::getline(in, line);)
    (line.starts_with("#include") || line.starts_with("using ") ? head : body) += line + "\n";
  return head + "int main() {\n" + body + "}\n";
}

class EmbeddingDoc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ToolOptions options;
    options.env.insert(options.env.end(), {"QOR_REGISTRY=", "QOR_MACHINE_REGISTRY=", "DESTDIR="});
    ToolResult r = RunTool(CMAKE_TOOL, {"--install", BUILD_DIR, "--prefix", Prefix()}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const Block& b : FencedBlocks(ReadFile(SOURCE_DIR "/docs/embedding.md"))) {
      if (b.language == "cpp") programs_.push_back(b);
      if (b.language == "cmake" && cmakeLists_.empty()) cmakeLists_ = b.text;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Prefix() { return *dir_ / "prefix"; }

  static TempDir* dir_;
  static std::vector<Block> programs_;
  static std::string cmakeLists_;
};
TempDir* EmbeddingDoc::dir_ = nullptr;
std::vector<Block> EmbeddingDoc::programs_;
std::string EmbeddingDoc::cmakeLists_;

TEST_F(EmbeddingDoc, EveryCodeBlockBuildsWithTheCMakePackage) {
  ASSERT_FALSE(cmakeLists_.empty()) << "no ```cmake block";
  ASSERT_GE(programs_.size(), 2u);
  for (const Block& block : programs_) {
    const std::string project = *dir_ / ("cmake-" + std::to_string(block.line));
    fs::create_directories(project);
    WriteFile(project + "/CMakeLists.txt", cmakeLists_);
    WriteFile(project + "/main.cpp", AsProgram(block.text));
    ToolResult r = RunTool(CMAKE_TOOL, {"-S", project, "-B", project + "/build", "-G", CMAKE_GENERATOR_NAME,
                                        "-DCMAKE_PREFIX_PATH=" + Prefix(), "-DCMAKE_CXX_FLAGS=-Wall -Werror"});
    ASSERT_EQ(r.status, 0) << "embedding.md:" << block.line << "\n" << r.out << r.err;
    r = RunTool(CMAKE_TOOL, {"--build", project + "/build"});
    EXPECT_EQ(r.status, 0) << "embedding.md:" << block.line << "\n" << AsProgram(block.text) << r.out << r.err;
  }
}

TEST_F(EmbeddingDoc, EveryCodeBlockBuildsWithPkgConfig) {
  if (::access("/usr/bin/pkg-config", X_OK) != 0) GTEST_SKIP() << "pkg-config is not installed";
  ToolOptions options;
  options.env.push_back("PKG_CONFIG_PATH=" + Prefix() + "/" QOR_LIBDIR "/pkgconfig");
  // What the page says: c++ -std=c++20 main.cpp $(pkg-config --cflags --libs qor-runtime Qt6Widgets).
  ToolResult flags = RunTool("/usr/bin/pkg-config", {"--cflags", "--libs", "qor-runtime", "Qt6Widgets"}, options);
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_NE(flags.out.find("-I" + Prefix() + "/include/qor "), std::string::npos) << "a plain path: " << flags.out;
  // qor-runtime alone brings Qt along (Requires:).
  EXPECT_NE(RunTool("/usr/bin/pkg-config", {"--cflags", "qor-runtime"}, options).out.find("QtWidgets"),
            std::string::npos);
  for (const Block& block : programs_) {
    const std::string source = *dir_ / ("pc-" + std::to_string(block.line) + ".cpp");
    WriteFile(source, AsProgram(block.text));
    std::vector<std::string> args{"-std=c++20", "-Wall", "-Werror", source, "-o", source + ".bin"};
    std::istringstream words(flags.out);
    for (std::string w; words >> w;) args.push_back(w);
    ToolResult r = RunTool("/usr/bin/c++", args);
    EXPECT_EQ(r.status, 0) << "embedding.md:" << block.line << "\n" << AsProgram(block.text) << r.err;
  }
}

}  // namespace
