/*
 * Tests WriteFileAtomically and ReadWholeFile, each test in a fresh mkdtemp folder that it removes
 * at the end. A second write replaces the whole file and leaves nothing else in the folder. Writes
 * through a chain of symbolic links land where the chain ends and keep every link, and a dangling
 * link creates the file it names. A missing file, a missing folder, a link loop or a named pipe
 * each throws std::runtime_error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs/AtomicFile.h"

using namespace qor::platform;
namespace fs = std::filesystem;

namespace {

TEST(AtomicFile, WriteReplacesWholeFileAndLeavesNoTemporary) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a mutable string
  // passed as t.data().
  std::string t = (fs::temp_directory_path() / "qor-atomic-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  std::string file = (dir / "doc.xml").string();
  WriteFileAtomically(file, "first");
  WriteFileAtomically(file, "second");
  EXPECT_EQ(ReadWholeFile(file), "second");
  // Exactly one entry, doc.xml, shows that neither write left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temp left";
  EXPECT_THROW(ReadWholeFile((dir / "missing").string()), std::runtime_error);
  EXPECT_THROW(WriteFileAtomically((dir / "no" / "such" / "dir").string(), "x"), std::runtime_error);
  fs::remove_all(dir);
}

TEST(AtomicFile, WritesWhereAChainOfLinksEndsAndKeepsTheLinks) {
  std::string t = (fs::temp_directory_path() / "qor-atomic-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  fs::create_directory(dir / "real");
  WriteFileAtomically((dir / "real" / "doc.xml").string(), "first");
  fs::create_symlink("real/doc.xml", dir / "relative");         // read from the link's folder
  fs::create_symlink(dir / "relative", dir / "absolute");        // a link to a link
  fs::create_symlink("real/new.xml", dir / "dangling");
  WriteFileAtomically((dir / "absolute").string(), "second");
  WriteFileAtomically((dir / "dangling").string(), "made");
  EXPECT_EQ(ReadWholeFile((dir / "real" / "doc.xml").string()), "second");
  EXPECT_EQ(ReadWholeFile((dir / "real" / "new.xml").string()), "made") << "a dangling link names the file to make";
  EXPECT_TRUE(fs::is_symlink(dir / "relative") && fs::is_symlink(dir / "absolute") && fs::is_symlink(dir / "dangling"));
  // A link naming itself never resolves, so the write must throw rather than follow it without
  // end.
  fs::create_symlink("loop", dir / "loop");
  EXPECT_THROW(WriteFileAtomically((dir / "loop").string(), "x"), std::runtime_error);
  fs::remove_all(dir);
}

TEST(AtomicFile, ReadsOnlyRegularFiles) {
  std::string t = (fs::temp_directory_path() / "qor-atomic-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe nobody writes to would hold a reader forever; it is refused at once.
  try {
    ReadWholeFile(fifo);
    ADD_FAILURE() << "read a pipe";
  } catch (const std::runtime_error& e) {
    // The message is compared exactly: the path followed by " is not a regular file".
    EXPECT_STREQ(e.what(), (fifo + " is not a regular file").c_str());
  }
  EXPECT_THROW(WriteFileAtomically(fifo, "x"), std::runtime_error);
  fs::remove_all(dir);
}

}  // namespace
