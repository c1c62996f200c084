/*
 * Tests the file helpers. CutListItem takes items off a semicolon list, GetEnvVar reads an
 * environment variable, and FindFile looks in the current folder, then the program's folder, then
 * each PATH entry in order. The search test runs under a fixture that saves and restores the
 * working folder and PATH. Each TempDir removes its folder when it goes out of scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/FileUtil.h"

using namespace qor::support;
namespace fs = std::filesystem;

namespace {

// Wraps an mkdtemp folder; operator/ builds paths inside it.
class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "qor-fileutil-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& n) const { return path_ / n; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Restores the current folder and PATH after a test changed them.
class FileUtilEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both values are saved before the test changes them, so TearDown can restore them even after
    // a failed assertion. An unset PATH comes back as an empty one.
    cwd_ = fs::current_path();
    const char* p = std::getenv("PATH");
    path_ = p ? p : "";
  }
  void TearDown() override {
    fs::current_path(cwd_);
    ::setenv("PATH", path_.c_str(), 1);
  }
  fs::path cwd_;
  std::string path_;
};

TEST(FileUtil, CutListItem) {
  std::string list = "C:\\a;C:\\b", item;
  // Each call moves the first item into item and drops it and its ";" from list; the last item
  // leaves list empty.
  CutListItem(list, item);
  EXPECT_EQ(item, "C:\\a");
  EXPECT_EQ(list, "C:\\b");
  CutListItem(list, item);
  EXPECT_EQ(item, "C:\\b");
  EXPECT_EQ(list, "");
}

TEST(FileUtil, GetEnvVar) {
  ::setenv("QOR_TEST_VAR", "value", 1);
  EXPECT_EQ(GetEnvVar("QOR_TEST_VAR"), "value");
  ::unsetenv("QOR_TEST_VAR");
  EXPECT_EQ(GetEnvVar("QOR_TEST_VAR"), "");
}

TEST_F(FileUtilEnv, FindFilePrefersTheCurrentFolderThenProgramThenPath) {
  TempDir cwd, onPath1, onPath2;
  fs::current_path(cwd.path());
  ::setenv("PATH", (onPath1.path().string() + "::" + onPath2.path().string()).c_str(), 1);

  std::string found = "untouched";
  // A failed search leaves the output string as it was.
  EXPECT_FALSE(FindFile("qor-nowhere.txt", found));
  EXPECT_EQ(found, "untouched");

  Touch(onPath2 / "tool.txt");
  ASSERT_TRUE(FindFile("tool.txt", found));
  EXPECT_EQ(found, (onPath2 / "tool.txt").string());
  // Once both PATH folders hold the file, the earlier entry is the one returned.
  Touch(onPath1 / "tool.txt");
  ASSERT_TRUE(FindFile("tool.txt", found));
  EXPECT_EQ(found, (onPath1 / "tool.txt").string());

  // The test executable's own name exists in the program folder.
  std::string exeName = fs::read_symlink("/proc/self/exe").filename().string();
  ASSERT_TRUE(FindFile(exeName, found));
  EXPECT_EQ(found, fs::read_symlink("/proc/self/exe").string());
  Touch(cwd / exeName);
  ASSERT_TRUE(FindFile(exeName, found));
  EXPECT_EQ(found, (cwd / exeName).string()) << "the current folder comes before the program folder";

  fs::create_directory(cwd / "sub");
  Touch(cwd / "sub" / "f.txt");
  ASSERT_TRUE(FindFile("sub\\f.txt", found)) << "backslashes are read as slashes";
  EXPECT_EQ(found, (cwd / "sub" / "f.txt").string());
}

}  // namespace
