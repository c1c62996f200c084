#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs/AtomicFile.h"

using namespace qor::platform;
namespace fs = std::filesystem;

namespace {

TEST(AtomicFile, WriteReplacesWholeFileAndLeavesNoTemporary) {
  std::string t = (fs::temp_directory_path() / "qor-atomic-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  std::string file = (dir / "doc.xml").string();
  WriteFileAtomically(file, "first");
  WriteFileAtomically(file, "second");
  EXPECT_EQ(ReadWholeFile(file), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temp left";
  EXPECT_THROW(ReadWholeFile((dir / "missing").string()), std::runtime_error);
  EXPECT_THROW(WriteFileAtomically((dir / "no" / "such" / "dir").string(), "x"), std::runtime_error);
  fs::remove_all(dir);
}


}  // namespace
