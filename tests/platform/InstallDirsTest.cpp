/*
 * Tests how InstallLayout finds the installation prefix from a binary's path, where it places the
 * local state folder for a prefix, and what the built layout uses outside an installation.
 * PrefixOf succeeds only when the path lies directly in one of the layout's folders under some
 * prefix, matched by whole folder names. LocalStateDirOf maps a prefix to its state folder.
 */
#include <gtest/gtest.h>

#include "platform/fs/InstallDirs.h"

using qor::platform::InstallLayout;

namespace {

// The last field is the configured prefix, the one InstallLayout::Built() reports for code outside
// an installation.
const InstallLayout kLayout{"bin", "lib/qor", "share/qor", "var", "/usr/local"};

struct PrefixCase {
  const char* label;
  const char* binary;
  const char* prefix;  // nullptr: not in an installation
};

class InstallPrefixOf : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(InstallPrefixOf, Binary) {
  auto prefix = kLayout.PrefixOf(GetParam().binary);
  if (GetParam().prefix) {
    ASSERT_TRUE(prefix) << GetParam().binary;
    EXPECT_EQ(*prefix, GetParam().prefix);
  } else {
    EXPECT_FALSE(prefix) << *prefix;
  }
}

// Only whole folder names match, so xbin and xqor are refused. A library directly in lib, outside
// the component folder, is refused too. Bare and empty names have no prefix.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstallPrefixOf,
    ::testing::Values(PrefixCase{"ProgramInUsr", "/usr/bin/qorinvoke", "/usr"},
                      PrefixCase{"ComponentInUsr", "/usr/lib/qor/libQORLcs.so", "/usr"},
                      PrefixCase{"ProgramInAStage", "/tmp/stage/bin/lcs", "/tmp/stage"},
                      PrefixCase{"ProgramInRoot", "/bin/lcs", "/"},
                      PrefixCase{"ComponentInRoot", "/lib/qor/libQORLcs.so", "/"},
                      PrefixCase{"BuildTree", "/home/u/qor/build/tools/lcs/lcs", nullptr},
                      PrefixCase{"FolderEndingInBin", "/home/u/xbin/lcs", nullptr},
                      PrefixCase{"LibraryOutsideTheComponentFolder", "/usr/lib/libQORLcs.so", nullptr},
                      PrefixCase{"FolderEndingInQor", "/usr/lib/xqor/libQORLcs.so", nullptr},
                      PrefixCase{"BareName", "lcs", nullptr}, PrefixCase{"Empty", "", nullptr}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(InstallLayout, AMultiarchComponentFolder) {
  InstallLayout debian{"bin", "lib/x86_64-linux-gnu/qor", "share/qor", "var", "/usr"};
  // A component folder several levels deep still strips back to /usr.
  EXPECT_EQ(debian.PrefixOf("/usr/lib/x86_64-linux-gnu/qor/libQORLcs.so"), "/usr");
}

// The shared runtime for hosts lies in the library folder; the layout it is built with names that
// folder, so it finds the registry of its own installation, whichever program loaded it.
TEST(InstallLayout, TheRuntimeInTheLibraryFolder) {
  InstallLayout runtime = kLayout;
  // Setting libDir lets a library in that folder resolve its prefix.
  runtime.libDir = "lib/x86_64-linux-gnu";
  EXPECT_EQ(runtime.PrefixOf("/usr/lib/x86_64-linux-gnu/libqor-runtime.so.1"), "/usr");
  EXPECT_EQ(runtime.PrefixOf("/tmp/stage/lib/x86_64-linux-gnu/libqor-runtime.so.0.1.0"), "/tmp/stage");
  EXPECT_EQ(runtime.PrefixOf("/usr/lib/libqor-runtime.so.1"), std::nullopt) << "another library folder";
  EXPECT_EQ(runtime.PrefixOf("/usr/lib/qor/libQORLcs.so"), "/usr") << "components stay where they were";
}

struct StateCase {
  const char* label;
  const char* localStateDir;
  const char* prefix;
  const char* expected;
};

class LocalStateDir : public ::testing::TestWithParam<StateCase> {};

TEST_P(LocalStateDir, OfPrefix) {
  InstallLayout layout = kLayout;
  layout.localStateDir = GetParam().localStateDir;
  // The prefixes /usr and / map to /var, and /opt/qor maps to /var/opt/qor. Other prefixes get the
  // folder appended. An absolute folder is kept as it is, and a trailing slash on the prefix is
  // ignored.
  EXPECT_EQ(layout.LocalStateDirOf(GetParam().prefix), GetParam().expected);
}

// As GNUInstallDirs places it, so the program finds what `cmake --install` and the package put there.
INSTANTIATE_TEST_SUITE_P(Prefixes, LocalStateDir,
                         ::testing::Values(StateCase{"Usr", "var", "/usr", "/var"},
                                           StateCase{"UsrWithSlash", "var", "/usr/", "/var"},
                                           StateCase{"Root", "var", "/", "/var"},
                                           StateCase{"UsrLocal", "var", "/usr/local", "/usr/local/var"},
                                           StateCase{"Opt", "var", "/opt/qor", "/var/opt/qor"},
                                           StateCase{"AStage", "var", "/tmp/stage/", "/tmp/stage/var"},
                                           StateCase{"OtherNameInUsr", "state", "/usr", "/state"},
                                           StateCase{"Absolute", "/srv/state", "/tmp/stage", "/srv/state"}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(InstallLayout, CodeOutsideAnInstallationUsesTheConfiguredPrefix) {
  // This test runs from the build tree.
  EXPECT_EQ(qor::platform::InstallPrefix(), InstallLayout::Built().configuredPrefix);
  // The data folder is the configured prefix plus "/share/qor".
  EXPECT_EQ(qor::platform::InstallDataDir(), InstallLayout::Built().configuredPrefix + "/share/qor");
}

}  // namespace
