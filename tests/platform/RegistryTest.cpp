#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "platform/fs/InstallDirs.h"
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

// Writers in processes of their own at once, writer w adding the keys HKEY_CLASSES_ROOT\W<w>\<i>
// through the registry it is given.
void WriteAtOnce(int writers, int each, const std::function<Registry(int writer)>& registryOf) {
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      Registry reg = registryOf(w);
      for (int i = 0; i < each; ++i)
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
}

TEST(Registry, ConcurrentWritersLoseNothing) {
  std::string t = (fs::temp_directory_path() / "qor-reg-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  std::string file = (dir / "sub" / "registry.reg").string();
  constexpr int kWriters = 4, kEach = 25;
  WriteAtOnce(kWriters, kEach, [&](int) { return Registry(file); });
  RegistryData d = Registry(file).Read();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(d.SubKeys("HKEY_CLASSES_ROOT\\W" + std::to_string(w)).size(), kEach + 0u);
  std::ofstream(file, std::ios::app) << "garbage line\n";
  EXPECT_THROW(Registry(file).Read(), RegistryError);
  fs::remove_all(dir);
}

// Sets environment variables for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_)
      if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Registry, FilesFollowTheEnvironment) {
  {
    ScopedEnv env{{"QOR_REGISTRY", "/tmp/x.reg"}, {"XDG_CONFIG_HOME", "/cfg"}};
    EXPECT_EQ(Registry().Path(), "/tmp/x.reg");
    EXPECT_EQ(Registry(Layer::Machine).Path(), "/tmp/x.reg") << "QOR_REGISTRY is the one file";
    EXPECT_EQ(Registry().Where(), "/tmp/x.reg");
  }
  ScopedEnv env{{"QOR_REGISTRY", nullptr}, {"XDG_CONFIG_HOME", "/cfg"}, {"QOR_MACHINE_REGISTRY", "/m/r.reg"}};
  EXPECT_EQ(Registry().Path(), "/cfg/qor/registry.reg");
  EXPECT_EQ(Registry(Layer::Machine).Path(), "/m/r.reg");
  EXPECT_EQ(Registry().Where(), "/cfg/qor/registry.reg or /m/r.reg");
  ScopedEnv relative{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}};
  EXPECT_EQ(Registry::UserPath(), "/h/.config/qor/registry.reg") << "a relative XDG_CONFIG_HOME is ignored";
}

TEST(Registry, TheMachineFileBelongsToTheInstallation) {
  ScopedEnv env{{"QOR_MACHINE_REGISTRY", nullptr}};
  // This test runs from the build tree, which is no installation: the configured prefix holds it.
  const auto& layout = qor::platform::InstallLayout::Built();
  EXPECT_EQ(Registry::MachinePath(), layout.LocalStateDirOf(layout.configuredPrefix) + "/lib/qor/registry.reg");
}

// What reads of two layers see of one value.
struct LayerCase {
  const char* name;
  const char* user;     // the user's file below the header
  const char* machine;  // the machine's
  const char* key;
  const char* value;     // the value's name, "" for the default
  const char* expected;  // nullptr: not there
};

class RegistryLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(RegistryLayers, Read) {
  const LayerCase& c = GetParam();
  RegistryData seen = RegistryData::Layered(RegistryData::Parse(std::string("REGEDIT4\n") + c.user, "user.reg"),
                                            RegistryData::Parse(std::string("REGEDIT4\n") + c.machine, "machine.reg"));
  auto v = seen.GetValue(c.key, c.value);
  if (c.expected) {
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->text, c.expected) << c.name;
  } else {
    EXPECT_FALSE(v) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryLayers,
    ::testing::Values(
        LayerCase{"MachineOnly", "", "[HKEY_CLASSES_ROOT\\A]\n@=\"m\"\n", "HKEY_CLASSES_ROOT\\A", "", "m"},
        LayerCase{"UserOnly", "[HKEY_CLASSES_ROOT\\A]\n@=\"u\"\n", "", "hkey_classes_root\\a", "", "u"},
        LayerCase{"TheUsersWins", "[HKEY_CLASSES_ROOT\\A]\n@=\"u\"\n", "[HKEY_CLASSES_ROOT\\a]\n@=\"m\"\n",
                  "HKEY_CLASSES_ROOT\\A", "", "u"},
        LayerCase{"ValuesOfOneKeyMerge", "[HKEY_CLASSES_ROOT\\A]\n\"X\"=\"u\"\n",
                  "[HKEY_CLASSES_ROOT\\A]\n@=\"m\"\n\"x\"=\"m\"\n", "HKEY_CLASSES_ROOT\\A", "", "m"},
        LayerCase{"LocalMachineNotFromTheUsers", "[HKEY_LOCAL_MACHINE\\Hardware]\n\"COM1\"=\"u\"\n", "",
                  "HKEY_LOCAL_MACHINE\\Hardware", "COM1", nullptr},
        LayerCase{"LocalMachineFromTheMachines", "[HKEY_LOCAL_MACHINE\\Hardware]\n\"COM1\"=\"u\"\n",
                  "[HKEY_LOCAL_MACHINE\\Hardware]\n\"COM1\"=\"m\"\n", "HKEY_LOCAL_MACHINE\\Hardware", "COM1", "m"},
        LayerCase{"CurrentUserNotFromTheMachines", "", "[HKEY_CURRENT_USER\\Software]\n@=\"m\"\n",
                  "HKEY_CURRENT_USER\\Software", "", nullptr},
        LayerCase{"ARootThatOnlyStartsAlikeIsShared", "", "[HKEY_LOCAL_MACHINEX]\n@=\"m\"\n",
                  "HKEY_LOCAL_MACHINEX", "", "m"}),
    [](const auto& row) { return std::string(row.param.name); });

struct TwoLayers {
  fs::path dir;
  std::string user, machine;
  TwoLayers() {
    std::string t = (fs::temp_directory_path() / "qor-layers-XXXXXX").string();
    dir = ::mkdtemp(t.data());
    user = (dir / "home" / "qor" / "registry.reg").string();
    machine = (dir / "var" / "lib" / "qor" / "registry.reg").string();
  }
  ~TwoLayers() { fs::remove_all(dir); }
  Registry In(Layer layer) const { return Registry(user, machine, layer); }
};

TEST(Registry, ChangesGoToOneLayerAndReadsSeeBoth) {
  TwoLayers t;
  t.In(Layer::Machine).Edit([](RegistryData& d) {
    d.SetText("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", "/usr/lib/qor/a.so");
    d.SetText("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts", "COM1", "/dev/ttyUSB0");
  });
  t.In(Layer::User).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\CLSID\\{B}\\InprocServer32", "", "/home/u/b.so"); });
  EXPECT_FALSE(Registry(t.user).Read().KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{A}"));
  EXPECT_FALSE(Registry(t.machine).Read().KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{B}"));
  RegistryData seen = t.In(Layer::User).Read();
  EXPECT_EQ(seen.SubKeys("HKEY_CLASSES_ROOT\\CLSID"), (std::vector<std::string>{"{A}", "{B}"}));
  EXPECT_EQ(seen.GetValue("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts", "COM1")->text, "/dev/ttyUSB0");

  // Removing from the user's layer uncovers the machine's registration again.
  t.In(Layer::User).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", "/home/u/a.so"); });
  EXPECT_EQ(t.In(Layer::Machine).Read().GetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32")->text, "/home/u/a.so");
  t.In(Layer::User).Edit([](RegistryData& d) { d.DeleteKeyTree("HKEY_CLASSES_ROOT\\CLSID\\{A}"); });
  EXPECT_EQ(t.In(Layer::User).Read().GetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32")->text, "/usr/lib/qor/a.so");
}

TEST(Registry, KeysOfTheOtherLayerAreRefusedAndNothingIsWritten) {
  TwoLayers t;
  t.In(Layer::User).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\A", "", "kept"); });
  const std::string before = Registry(t.user).Read().Serialize();
  try {
    t.In(Layer::User).Edit([](RegistryData& d) {
      d.SetText("HKEY_CLASSES_ROOT\\A", "", "changed");
      d.SetText("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts", "COM1", "/dev/x");
    });
    FAIL() << "written";
  } catch (const RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("HKEY_LOCAL_MACHINE keys live in the machine's registry file " + t.machine),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Registry(t.user).Read().Serialize(), before);
  EXPECT_THROW(t.In(Layer::Machine).Edit([](RegistryData& d) { d.CreateKey("HKEY_CURRENT_USER\\Software"); }),
               RegistryError);
  EXPECT_FALSE(fs::exists(t.machine));
}

TEST(Registry, ConcurrentWritersToBothLayersLoseNothing) {
  TwoLayers t;
  constexpr int kWriters = 4, kEach = 20;
  WriteAtOnce(kWriters, kEach, [&](int w) { return t.In(w % 2 ? Layer::Machine : Layer::User); });
  RegistryData seen = t.In(Layer::User).Read();
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(seen.SubKeys("HKEY_CLASSES_ROOT\\W" + std::to_string(w)).size(), kEach + 0u);
    EXPECT_TRUE(Registry(w % 2 ? t.machine : t.user).Read().KeyExists("HKEY_CLASSES_ROOT\\W" + std::to_string(w)));
  }
}

// A user's layer that is missing or cannot be read (no home, a home that is a file, a home it may not
// enter) reads as empty, with one warning when the file may exist; the machine's layer still counts.
TEST(Registry, AUserLayerThatCannotBeReadIsEmptyButTheMachinesMustBeRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& userFile)> make;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"no home", [](const fs::path&) {}, false},
      {"home is a file", [](const fs::path& f) { std::ofstream(f.parent_path().parent_path().string()) << "x"; }, false},
      {"cannot be opened",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         fs::create_symlink(f, f);  // opening it fails (ELOOP), as a protected home fails (EACCES)
       },
       true},
  };
  for (const Case& c : cases) {
    TwoLayers t;
    t.In(Layer::Machine).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\A", "", "m"); });
    c.make(t.user);
    ::testing::internal::CaptureStderr();
    std::optional<RegistryData> first, second;
    EXPECT_NO_THROW(first = t.In(Layer::User).Read()) << c.name;
    EXPECT_NO_THROW(second = t.In(Layer::User).Read()) << c.name;
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first && second) << c.name;
    EXPECT_EQ(first->GetValue("HKEY_CLASSES_ROOT\\A")->text, "m") << c.name;
    if (c.warns) {
      EXPECT_EQ(err, "registry: " + t.user + ": cannot read: " + std::strerror(ELOOP) +
                         "; the user's layer is taken as empty\n")
          << c.name << ": one warning for two reads";
    } else {
      EXPECT_EQ(err, "") << c.name;
    }
  }
  TwoLayers t;
  fs::create_directories(fs::path(t.machine).parent_path());
  fs::create_symlink(t.machine, t.machine);
  EXPECT_THROW(t.In(Layer::User).Read(), RegistryError) << "the machine's layer is needed";
}

TEST(Registry, ANewFileIsReadableByEveryone) {
  TwoLayers t;
  mode_t old = ::umask(022);
  t.In(Layer::Machine).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\A", "", "x"); });
  ::umask(old);
  EXPECT_EQ(fs::status(t.machine).permissions(), fs::perms(0644)) << "other users read the machine's classes";
}

}  // namespace
