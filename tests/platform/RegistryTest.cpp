/*
 * Checks the registry store end to end: RegistryData parses a REGEDIT4 text of bracketed key lines
 * and value lines, answers lookups, edits keys and values, and serializes back, while Registry
 * reads and edits such files on disk. Parse throws RegistryError for a text without the header,
 * but skips a damaged line with one "file:line: reason" message and keeps the keys around it.
 * Registry reads a user file layered over a machine file, with the user's value winning, while
 * each Edit writes only its own layer and refuses keys of the other. A refused Edit leaves the
 * file unchanged, and forked writers running at once lose no keys.
 */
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
  // With no value name, GetValue reads the default value, which the file writes as @.
  EXPECT_EQ(d.GetValue("hkey_classes_root\\clsid\\{x}\\inprocserver32")->text, "/opt/qor/lib\\QORLcs.so");
  EXPECT_EQ(d.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "threadingmodel")->text, "Apart\"ment");
  EXPECT_EQ(d.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "Count")->dword, 10u);
  auto path = d.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "Path");
  EXPECT_EQ(path->kind, RegValue::ExpandText);
  EXPECT_EQ(path->text, "%A%");
  EXPECT_TRUE(d.KeyExists("HKEY_CLASSES_ROOT\\CLSID")) << "keys above a key exist";
  // SubKeys lists only the next level down, under the name as written.
  EXPECT_EQ(d.SubKeys("HKEY_CLASSES_ROOT\\CLSID"), (std::vector<std::string>{"{X}"}));

  // Serializing and parsing again must keep every value, its kind included, and give the same text
  // a second time.
  RegistryData again = RegistryData::Parse(d.Serialize(), "again.reg");
  EXPECT_EQ(again.Serialize(), d.Serialize());
  EXPECT_EQ(again.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "Path"), path);
}

// In byte order "." sorts before "\", so a walk over sorted keys from QorLcs.Lcs meets
// QorLcs.Lcs.1 before QorLcs.Lcs\CurVer. The delete must take every key under the path, matched
// without regard to case, and spare the sibling whose name only starts alike.
TEST(RegistryData, DeletingAKeyTakesItsWholeSubtreeAndNothingElse) {
  RegistryData d;
  d.SetText("HKEY_CLASSES_ROOT\\QorLcs.Lcs\\CLSID", "", "{A}");
  d.SetText("HKEY_CLASSES_ROOT\\QorLcs.Lcs\\CurVer", "", "QorLcs.Lcs.1");
  d.SetText("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1\\CLSID", "", "{A}");
  EXPECT_TRUE(d.DeleteKeyTree("HKEY_CLASSES_ROOT\\QORLCS.LCS"));
  EXPECT_FALSE(d.KeyExists("HKEY_CLASSES_ROOT\\QorLcs.Lcs\\CurVer")) << "\"KEY.1\" sorts between KEY and KEY\\...";
  EXPECT_TRUE(d.KeyExists("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1\\CLSID"));
  // A second delete finds nothing to remove and returns false.
  EXPECT_FALSE(d.DeleteKeyTree("HKEY_CLASSES_ROOT\\QorLcs.Lcs"));
}

// A file that is no registry file at all is refused, with its name and line.
TEST(RegistryData, ATextThatIsNoRegistryFileIsRefused) {
  for (const char* text : {"hello\n", "[K]\n@=\"x\"\n"}) {
    try {
      RegistryData::Parse(text, "/etc/r.reg");
      ADD_FAILURE() << "parsed: " << text;
    } catch (const RegistryError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("/etc/r.reg:1: not a registry file", 0), 0u) << e.what();
    }
  }
}

// A line that cannot be read is skipped with one message naming the file and the line; the keys and
// values around it still count. Each case's damage sits between a good key above and one below.
struct Damaged {
  const char* lines;     // after "[HKEY_CLASSES_ROOT\\Above]\n\"a\"=\"1\"\n", from line 4 on
  const char* messages;  // the skipped lines' messages, one per line, in order
};

class RegistryDamage : public ::testing::TestWithParam<Damaged> {};

// The "\n" after the damage ends its last line, so the key Below starts a line of its own whatever
// the damage was.
TEST_P(RegistryDamage, IsSkippedWithOneMessagePerLineNamingFileAndLine) {
  const std::string text = std::string("REGEDIT4\n[HKEY_CLASSES_ROOT\\Above]\n\"a\"=\"1\"\n") + GetParam().lines +
                           "\n[HKEY_CLASSES_ROOT\\Below]\n@=\"2\"\n";
  std::vector<std::string> skipped;
  RegistryData d = RegistryData::Parse(text, "/etc/r.reg", &skipped);
  std::string said;
  for (const std::string& m : skipped) said += m + "\n";
  EXPECT_EQ(said, GetParam().messages);
  EXPECT_EQ(d.GetValue("HKEY_CLASSES_ROOT\\Above", "a")->text, "1");
  EXPECT_EQ(d.GetValue("HKEY_CLASSES_ROOT\\Below")->text, "2");
  // What was read writes out as a file that reads back whole.
  skipped.clear();
  // Data read from a damaged file serializes into a text that parses back equal, with no line
  // skipped.
  EXPECT_EQ(RegistryData::Parse(d.Serialize(), "again.reg", &skipped), d);
  // gtest builds the text after << only when the check fails, so front() is read only when skipped
  // holds a message.
  EXPECT_TRUE(skipped.empty()) << skipped.front();
}

// The rows cover a dword of two digits or with a non-hex digit, a lone hex digit, and bytes split
// by ";". They also cover an unquoted name, a missing "=", a bare number, text after the closing
// quote and a tab in a name. The last rows are key lines with no closing bracket, with a control
// character, or with only separators. A broken key line gives one message, not one per value under
// it.
INSTANTIATE_TEST_SUITE_P(
    Lines, RegistryDamage,
    ::testing::Values(
        Damaged{"\"b\"=dword:12", "/etc/r.reg:4: dword: needs eight hexadecimal digits\n"},
        Damaged{"\"b\"=dword:1234567g", "/etc/r.reg:4: dword: needs eight hexadecimal digits\n"},
        Damaged{"\"b\"=hex(2):4", "/etc/r.reg:4: hex(2): needs hex byte pairs separated by commas\n"},
        Damaged{"\"b\"=hex(1):41;42", "/etc/r.reg:4: hex(1): needs hex byte pairs separated by commas\n"},
        Damaged{"x=1", "/etc/r.reg:4: a value line must start with @ or a quoted name\n"},
        Damaged{"\"b\" 1", "/etc/r.reg:4: \"=\" expected after the value name\n"},
        Damaged{"\"b\"=17", "/etc/r.reg:4: a value must be \"text\", dword:XXXXXXXX, hex(1):.. or hex(2):..\n"},
        Damaged{"\"b\"=\"x\" tail", "/etc/r.reg:4: unterminated or malformed text value\n"},
        Damaged{"\"b\tc\"=\"x\"", "/etc/r.reg:4: a value name must not hold control characters\n"},
        // What an older writer made of a device path with a newline: two lines, each unreadable.
        Damaged{"[HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM9]\n@=\"dir with space\nand newline\"",
                "/etc/r.reg:5: unterminated or malformed text value\n"
                "/etc/r.reg:6: a value line must start with @ or a quoted name\n"},
        // A key line that cannot be read takes the values under it along, with one message.
        Damaged{"[HKEY_CLASSES_ROOT\\Open\n@=\"lost\"\n\"c\"=\"lost\"",
                "/etc/r.reg:4: a key line must be [KEY\\PATH] (its values are skipped with it)\n"},
        Damaged{"[HKEY_CLASSES_ROOT\\A\x01B]\n@=\"lost\"",
                "/etc/r.reg:4: a key path must not hold control characters (its values are skipped with it)\n"},
        Damaged{"[\\\\]\n@=\"lost\"", "/etc/r.reg:4: a key line must name a key (its values are skipped with it)\n"}));

TEST(RegistryData, AValueBeforeTheFirstKeyIsSkipped) {
  std::vector<std::string> skipped;
  RegistryData d = RegistryData::Parse("REGEDIT4\n@=\"x\"\n[K]\n@=\"y\"\n", "/etc/r.reg", &skipped);
  EXPECT_EQ(skipped, std::vector<std::string>{"/etc/r.reg:2: a value before the first key"});
  EXPECT_EQ(d.GetValue("K")->text, "y");
}

// Every text a writer may hand over reads back as it was written; what no file line can hold (a key
// path or value name with a control character) is refused, and nothing is written.
TEST(RegistryData, EveryTextReadsBackAndWhatCannotBeWrittenIsRefused) {
  // The texts hold newlines, carriage returns, control characters, embedded and lone NUL bytes,
  // quotes and backslashes, edge spaces, a leading ";", UTF-8 bytes and the empty text. Each is
  // written both as a Text default value and as an ExpandText, so Serialize must escape whatever
  // would end or split a file line.
  const std::vector<std::string> texts = {
      "dir with space\nand newline", "tab\there", "cr\r", "\r\n", "\x01\x1f\x7f", std::string("nul\0inside", 10),
      std::string("\0", 1), "\"quoted\\ and \\\"", "  spaces  ", ";not a comment", "caf\xc3\xa9", ""};
  RegistryData d;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    d.SetText("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM" + std::to_string(i + 1), "", texts[i]);
    d.SetValue("HKEY_CLASSES_ROOT\\T", "v" + std::to_string(i), RegValue{RegValue::ExpandText, texts[i], 0});
  }
  std::vector<std::string> skipped;
  RegistryData again = RegistryData::Parse(d.Serialize(), "again.reg", &skipped);
  EXPECT_TRUE(skipped.empty()) << skipped.front();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto text = again.GetValue("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM" + std::to_string(i + 1));
    ASSERT_TRUE(text) << i;
    // The whole RegValue is compared, so the kind must come back as Text and the dword field as 0.
    EXPECT_EQ(*text, (RegValue{RegValue::Text, texts[i], 0})) << i;
    EXPECT_EQ(again.GetValue("HKEY_CLASSES_ROOT\\T", "v" + std::to_string(i))->text, texts[i]) << i;
  }

  // The process id keeps parallel runs of this test out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("qor-reg-refuse-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Registry reg((dir / "r.reg").string());
  reg.Edit([](RegistryData& r) { r.SetText("HKEY_CLASSES_ROOT\\Kept", "", "x"); });
  // kept is the file exactly as the first, accepted Edit wrote it.
  std::ifstream in0(dir / "r.reg");
  const std::string kept((std::istreambuf_iterator<char>(in0)), std::istreambuf_iterator<char>());
  // Each change puts a control character into a key path or value name, through SetText, CreateKey
  // or SetValue.
  const std::vector<std::function<void(RegistryData&)>> refused = {
      [](RegistryData& r) { r.SetText("HKEY_CLASSES_ROOT\\A\nB", "", "x"); },
      [](RegistryData& r) { r.CreateKey("HKEY_CLASSES_ROOT\\A\tB"); },
      [](RegistryData& r) { r.SetText("HKEY_CLASSES_ROOT\\A", "name\n", "x"); },
      [](RegistryData& r) { r.SetValue("HKEY_CLASSES_ROOT\\A", "\x7f", RegValue{RegValue::Dword, "", 1}); }};
  for (const auto& change : refused) {
    // Each edit first makes a valid change. The refusal must discard that change too, so the file
    // stays byte for byte as kept.
    EXPECT_THROW(reg.Edit([&](RegistryData& r) {
      r.SetText("HKEY_CLASSES_ROOT\\New", "", "y");
      change(r);
    }), RegistryError);
    std::ifstream in(dir / "r.reg");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kept);
  }
  fs::remove_all(dir);
}

// One damaged line never keeps a process from the rest of the file, and the next change writes the
// file without it.
TEST(Registry, ADamagedLineIsSkippedOnReadAndGoneAfterTheNextChange) {
  const fs::path dir = fs::temp_directory_path() / ("qor-reg-damage-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "r.reg").string();
  {
    std::ofstream out(file);
    out << "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\QorLcs.Lcs.1\\CLSID]\n@=\"{A}\"\n\n"
           "[HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM9]\n@=\"dir with space\nand newline\"\n";
  }
  Registry reg(file);
  RegistryData seen = reg.Read();
  EXPECT_EQ(seen.GetValue("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1\\CLSID")->text, "{A}");
  // The COM9 key line is readable, but its only value was skipped, so there is no default value.
  EXPECT_FALSE(seen.GetValue("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM9"));
  // The change makes Edit write the file from what was parsed, so the skipped lines must not be
  // carried into it.
  reg.Edit([](RegistryData& d) { d.DeleteKeyTree("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM9"); });
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> skipped;
  EXPECT_EQ(RegistryData::Parse(text, file, &skipped), reg.Read());
  EXPECT_TRUE(skipped.empty()) << text;
  EXPECT_EQ(text.find("newline"), std::string::npos) << text;
  fs::remove_all(dir);
}

// Writers in processes of their own at once, writer w adding the keys HKEY_CLASSES_ROOT\W<w>\<i>
// through the registry it is given.
void WriteAtOnce(int writers, int each, const std::function<Registry(int writer)>& registryOf) {
  // Each writer runs in a forked child that builds its own Registry and makes one Edit per key.
  // Every key is therefore a separate read-change-write that may interleave with the others. _exit
  // ends the child without running exit handlers.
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
    // An uncaught exception in a child ends it through abort, which fails this check.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(Registry, ConcurrentWritersLoseNothing) {
  // mkdtemp fills in the XXXXXX of the writable buffer and creates the folder. The file goes in
  // "sub", which does not exist yet, so the first Edit has to make it.
  std::string t = (fs::temp_directory_path() / "qor-reg-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  std::string file = (dir / "sub" / "registry.reg").string();
  constexpr int kWriters = 4, kEach = 25;
  WriteAtOnce(kWriters, kEach, [&](int) { return Registry(file); });
  RegistryData d = Registry(file).Read();
  // kEach + 0u makes the expected count unsigned, like size().
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(d.SubKeys("HKEY_CLASSES_ROOT\\W" + std::to_string(w)).size(), kEach + 0u);
  // A file that is no registry file at all is an error to every reader (a damaged line alone is not:
  // RegistryDamage).
  std::ofstream(file, std::ios::trunc) << "garbage line\n";
  EXPECT_THROW(Registry(file).Read(), RegistryError);
  fs::remove_all(dir);
}

// Sets environment variables for one test and puts back what was there.
class ScopedEnv {
 public:
  // A nullptr value unsets the variable. The old value, or its absence, is saved per entry and put
  // back by the destructor.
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
    // QOR_REGISTRY names one file for both layers, so Where gives just that path.
    EXPECT_EQ(Registry(Layer::Machine).Path(), "/tmp/x.reg") << "QOR_REGISTRY is the one file";
    EXPECT_EQ(Registry().Where(), "/tmp/x.reg");
  }
  ScopedEnv env{{"QOR_REGISTRY", nullptr}, {"XDG_CONFIG_HOME", "/cfg"}, {"QOR_MACHINE_REGISTRY", "/m/r.reg"}};
  // Without QOR_REGISTRY, the user's file lies under XDG_CONFIG_HOME and the machine's file is
  // QOR_MACHINE_REGISTRY; Where names both, user first.
  EXPECT_EQ(Registry().Path(), "/cfg/qor/registry.reg");
  EXPECT_EQ(Registry(Layer::Machine).Path(), "/m/r.reg");
  EXPECT_EQ(Registry().Where(), "/cfg/qor/registry.reg or /m/r.reg");
  // The XDG base directory rules ignore a relative XDG_CONFIG_HOME, so HOME/.config is used. The
  // ScopedEnv objects end in reverse order, so each puts back what it found.
  ScopedEnv relative{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}};
  EXPECT_EQ(Registry::UserPath(), "/h/.config/qor/registry.reg") << "a relative XDG_CONFIG_HOME is ignored";
}

TEST(Registry, TheMachineFileBelongsToTheInstallation) {
  ScopedEnv env{{"QOR_MACHINE_REGISTRY", nullptr}};
  // This test runs from the build tree, which is no installation: the configured prefix holds it.
  const auto& layout = qor::platform::InstallLayout::Built();
  // With QOR_MACHINE_REGISTRY unset, the machine's file is lib/qor/registry.reg in the local state
  // directory of the prefix the build was configured with.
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
  // Layered takes the user's data first and the machine's second. Each case's text gets the header
  // prepended so that it parses.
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

// The user's value wins over a key named alike in another case. Values merge per value name, so
// the user's X does not hide the machine's default. HKEY_LOCAL_MACHINE is read only from the
// machine's file and HKEY_CURRENT_USER only from the user's. A root name is compared whole, so
// HKEY_LOCAL_MACHINEX is an ordinary shared root.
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

// Gives each test a fresh folder, with the user's and machine's file paths below folders that do
// not exist yet. In builds a Registry on both files that writes to the chosen layer, and the
// destructor removes the folder.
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
  // The machine edit holds both HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE keys, and the machine's
  // layer accepts both.
  t.In(Layer::Machine).Edit([](RegistryData& d) {
    d.SetText("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", "/usr/lib/qor/a.so");
    d.SetText("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts", "COM1", "/dev/ttyUSB0");
  });
  t.In(Layer::User).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\CLSID\\{B}\\InprocServer32", "", "/home/u/b.so"); });
  // Reading each file alone shows that each edit went only to its own layer's file.
  EXPECT_FALSE(Registry(t.user).Read().KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{A}"));
  EXPECT_FALSE(Registry(t.machine).Read().KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{B}"));
  RegistryData seen = t.In(Layer::User).Read();
  // A read through either layer merges both files, so SubKeys lists the machine's {A} and the
  // user's {B}.
  EXPECT_EQ(seen.SubKeys("HKEY_CLASSES_ROOT\\CLSID"), (std::vector<std::string>{"{A}", "{B}"}));
  EXPECT_EQ(seen.GetValue("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts", "COM1")->text, "/dev/ttyUSB0");

  // Removing from the user's layer uncovers the machine's registration again.
  t.In(Layer::User).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", "/home/u/a.so"); });
  // Even a Registry for the machine's layer reads the user's value over the machine's.
  EXPECT_EQ(t.In(Layer::Machine).Read().GetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32")->text, "/home/u/a.so");
  t.In(Layer::User).Edit([](RegistryData& d) { d.DeleteKeyTree("HKEY_CLASSES_ROOT\\CLSID\\{A}"); });
  EXPECT_EQ(t.In(Layer::User).Read().GetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32")->text, "/usr/lib/qor/a.so");
}

TEST(Registry, KeysOfTheOtherLayerAreRefusedAndNothingIsWritten) {
  TwoLayers t;
  t.In(Layer::User).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\A", "", "kept"); });
  const std::string before = Registry(t.user).Read().Serialize();
  try {
    // The first change is valid, but the second names a HKEY_LOCAL_MACHINE key in the user's
    // layer. The whole edit is refused, and the message names the machine's file.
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
  // The reverse holds too: HKEY_CURRENT_USER is refused in the machine's layer. Since that refused
  // edit was the machine layer's first, no machine file is ever made.
  EXPECT_THROW(t.In(Layer::Machine).Edit([](RegistryData& d) { d.CreateKey("HKEY_CURRENT_USER\\Software"); }),
               RegistryError);
  EXPECT_FALSE(fs::exists(t.machine));
}

TEST(Registry, ConcurrentWritersToBothLayersLoseNothing) {
  TwoLayers t;
  constexpr int kWriters = 4, kEach = 20;
  // Even writers edit the user's layer and odd writers the machine's, so both files are written at
  // once.
  WriteAtOnce(kWriters, kEach, [&](int w) { return t.In(w % 2 ? Layer::Machine : Layer::User); });
  RegistryData seen = t.In(Layer::User).Read();
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(seen.SubKeys("HKEY_CLASSES_ROOT\\W" + std::to_string(w)).size(), kEach + 0u);
    // Each writer's keys are also checked in the file of its own layer.
    EXPECT_TRUE(Registry(w % 2 ? t.machine : t.user).Read().KeyExists("HKEY_CLASSES_ROOT\\W" + std::to_string(w)));
  }
}

// A user's layer that is missing or cannot be read (no home, a home that is a file, a home it may not
// enter) reads as empty, with one warning when the file may exist; the machine's layer still counts.
TEST(Registry, AUserLayerThatCannotBeReadIsEmptyButTheMachinesMustBeRead) {
  // Each case makes the user's file unreachable in its own way. warns says whether a warning is
  // expected, which is only when something may be at the file's path.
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
    // The machine's value, read through the user's layer, shows that the machine's layer still
    // counts.
    t.In(Layer::Machine).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\A", "", "m"); });
    c.make(t.user);
    ::testing::internal::CaptureStderr();
    std::optional<RegistryData> first, second;
    EXPECT_NO_THROW(first = t.In(Layer::User).Read()) << c.name;
    EXPECT_NO_THROW(second = t.In(Layer::User).Read()) << c.name;
    // Both reads are captured together, so the single expected warning means the second read of
    // the same path stays quiet.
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
  // A machine file that loops on itself cannot be opened, and unlike the user's layer, this makes
  // every read fail.
  fs::create_symlink(t.machine, t.machine);
  EXPECT_THROW(t.In(Layer::User).Read(), RegistryError) << "the machine's layer is needed";
}

TEST(Registry, ANewFileIsReadableByEveryone) {
  TwoLayers t;
  // Setting umask 022 makes the result independent of the umask the test was started with; the old
  // mask is put back right after.
  mode_t old = ::umask(022);
  t.In(Layer::Machine).Edit([](RegistryData& d) { d.SetText("HKEY_CLASSES_ROOT\\A", "", "x"); });
  ::umask(old);
  EXPECT_EQ(fs::status(t.machine).permissions(), fs::perms(0644)) << "other users read the machine's classes";
}

}  // namespace
