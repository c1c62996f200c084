// Opening files that must be regular files: what each kind of name gives, without ever waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/RegularFile.h"

using qor::platform::DeleteRegularFile;
using qor::platform::IsRegularFile;
using qor::platform::RegularFile;
namespace fs = std::filesystem;

namespace {

// Each test gets a folder named by process id, holding a five-byte file, a FIFO, a folder and a
// symlink to the FIFO; the destructor removes it all.
class RegularFiles : public ::testing::Test {
 protected:
  RegularFiles() {
    fs::create_directories(dir);
    std::ofstream(dir + "/file") << "12345";
    ::mkfifo((dir + "/fifo").c_str(), 0600);
    fs::create_directory(dir + "/folder");
    fs::create_symlink(dir + "/fifo", dir + "/link-to-fifo");
  }
  ~RegularFiles() override { fs::remove_all(dir); }
  std::string dir = ::testing::TempDir() + "regular-" + std::to_string(::getpid());
};

TEST_F(RegularFiles, EachKindOfNameOpensOrSaysWhy) {
  struct Case {
    std::string name;
    int flags;
    bool open, missing;
    const char* error;
  };
  // Missing holds only for a name that does not exist, an empty name or a missing parent folder. A
  // FIFO opened for writing with no reader fails with ENXIO, the error open gives a non-blocking
  // writer when no reader is there, so the open does not wait. The symlink is followed to the
  // FIFO.
  const Case cases[] = {
      {dir + "/file", O_RDONLY, true, false, ""},
      {dir + "/new", O_WRONLY | O_APPEND | O_CREAT, true, false, ""},
      {dir + "/nothing", O_RDONLY, false, true, "No such file or directory"},
      {dir + "/no/folder", O_WRONLY | O_CREAT, false, true, "No such file or directory"},
      {"", O_RDONLY, false, true, "No such file or directory"},
      {dir + "/fifo", O_RDONLY, false, false, "is not a regular file"},
      {dir + "/fifo", O_WRONLY | O_APPEND | O_CREAT, false, false, "No such device or address"},  // no reader
      {dir + "/link-to-fifo", O_RDONLY, false, false, "is not a regular file"},
      {dir + "/folder", O_RDONLY, false, false, "is a directory"},
      {"/dev/null", O_WRONLY | O_APPEND, false, false, "is not a regular file"},
  };
  for (const Case& c : cases) {
    const RegularFile f = RegularFile::Open(c.name, c.flags);
    EXPECT_EQ(f.IsOpen(), c.open) << c.name;
    EXPECT_EQ(f.Missing(), c.missing) << c.name;
    EXPECT_EQ(f.Error(), c.error) << c.name;
  }
  // Size reports the five bytes of "12345".
  EXPECT_EQ(RegularFile::Open(dir + "/file", O_RDONLY).Size(), 5);
}

TEST_F(RegularFiles, OnlyRegularFilesAreDeleted) {
  // None of the FIFO, the symlink to it, the folder and an absent name counts as a regular file,
  // and none of them is deleted.
  for (const char* name : {"/fifo", "/link-to-fifo", "/folder", "/nothing"}) {
    EXPECT_FALSE(IsRegularFile(dir + name)) << name;
    EXPECT_FALSE(DeleteRegularFile(dir + name)) << name;
  }
  // The FIFO itself must still be there after the attempts on it and on its link.
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir + "/fifo")));
  EXPECT_TRUE(DeleteRegularFile(dir + "/file"));
  EXPECT_FALSE(fs::exists(dir + "/file"));
}

}  // namespace
