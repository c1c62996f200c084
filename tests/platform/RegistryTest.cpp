#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/Registry.h"

using namespace qor::registry;
namespace fs = std::filesystem;

namespace {

TEST(RegistryData, ReadsAndWritesEveryValueKind) {
  const std::string text =
      "REGEDIT4\n"
      "\n"
      "; a comment\n"
      "[HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32]\n"
      "@=\"/opt/qor/lib\\\\QORLcs.so\"\n"
      "\"ThreadingModel\"=\"Apart\\\"ment\"\n"
      "\"Count\"=dword:0000000a\n"
      "\"Path\"=hex(2):25,41,25,00\n";
  RegistryData d = RegistryData::Parse(text, "r.reg");
  EXPECT_EQ(d.GetValue("hkey_classes_root\\clsid\\{x}\\inprocserver32")->text, "/opt/qor/lib\\QORLcs.so");
  EXPECT_EQ(d.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "threadingmodel")->text, "Apart\"ment");
  EXPECT_EQ(d.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "Count")->dword, 10u);
  auto path = d.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "Path");
  EXPECT_EQ(path->kind, RegValue::ExpandText);
  EXPECT_EQ(path->text, "%A%");
  EXPECT_TRUE(d.KeyExists("HKEY_CLASSES_ROOT\\CLSID")) << "keys above a key exist";
  EXPECT_EQ(d.SubKeys("HKEY_CLASSES_ROOT\\CLSID"), (std::vector<std::string>{"{X}"}));

  RegistryData again = RegistryData::Parse(d.Serialize(), "again.reg");
  EXPECT_EQ(again.Serialize(), d.Serialize());
  EXPECT_EQ(again.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "Path"), path);
}

TEST(RegistryData, DeletingAKeyTakesItsWholeSubtreeAndNothingElse) {
  RegistryData d;
  d.SetText("HKEY_CLASSES_ROOT\\QorLcs.Lcs\\CLSID", "", "{A}");
  d.SetText("HKEY_CLASSES_ROOT\\QorLcs.Lcs\\CurVer", "", "QorLcs.Lcs.1");
  d.SetText("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1\\CLSID", "", "{A}");
  EXPECT_TRUE(d.DeleteKeyTree("HKEY_CLASSES_ROOT\\QORLCS.LCS"));
  EXPECT_FALSE(d.KeyExists("HKEY_CLASSES_ROOT\\QorLcs.Lcs\\CurVer")) << "\"KEY.1\" sorts between KEY and KEY\\...";
  EXPECT_TRUE(d.KeyExists("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1\\CLSID"));
  EXPECT_FALSE(d.DeleteKeyTree("HKEY_CLASSES_ROOT\\QorLcs.Lcs"));
}

struct Damaged {
  const char* text;
  const char* where;
};

class RegistryDamage : public ::testing::TestWithParam<Damaged> {};

TEST_P(RegistryDamage, NamesTheFileAndLine) {
  try {
    RegistryData::Parse(GetParam().text, "/etc/r.reg");
    FAIL() << "parsed";
  } catch (const RegistryError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().where, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryDamage,
                         ::testing::Values(Damaged{"hello\n", "/etc/r.reg:1: not a registry file"},
                                           Damaged{"REGEDIT4\n@=\"x\"\n", "/etc/r.reg:2: a value before"},
                                           Damaged{"REGEDIT4\n[K\n", "/etc/r.reg:2:"},
                                           Damaged{"REGEDIT4\n[K]\n\"a\"=\"open\n", "/etc/r.reg:3:"},
                                           Damaged{"REGEDIT4\n[K]\n\"a\"=dword:12\n", "/etc/r.reg:3: dword"},
                                           Damaged{"REGEDIT4\n[K]\n\"a\"=hex(2):4\n", "/etc/r.reg:3: hex(2)"},
                                           Damaged{"REGEDIT4\n[K]\nx=1\n", "/etc/r.reg:3:"}));

TEST(Registry, ConcurrentWritersLoseNothing) {
  std::string t = (fs::temp_directory_path() / "qor-reg-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  std::string file = (dir / "sub" / "registry.reg").string();
  constexpr int kWriters = 4, kEach = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      Registry reg(file);
      for (int i = 0; i < kEach; ++i)
        reg.Edit([&](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\W" + std::to_string(w) + "\\" + std::to_string(i), "", "x"); });
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryData d = Registry(file).Read();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(d.SubKeys("HKEY_CLASSES_ROOT\\W" + std::to_string(w)).size(), kEach + 0u);
  std::ofstream(file, std::ios::app) << "garbage line\n";
  EXPECT_THROW(Registry(file).Read(), RegistryError);
  fs::remove_all(dir);
}

TEST(Registry, DefaultPathFollowsTheEnvironment) {
  ::setenv("QOR_REGISTRY", "/tmp/x.reg", 1);
  EXPECT_EQ(Registry::DefaultPath(), "/tmp/x.reg");
  std::string saved = std::getenv("QOR_REGISTRY");
  ::unsetenv("QOR_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(Registry::DefaultPath(), "/cfg/qor/registry.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("QOR_REGISTRY", saved.c_str(), 1);
}

}  // namespace
