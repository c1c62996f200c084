// qorregsvr over the two registry layers: a registration goes to one file, -u takes it from the same
// one, other users read the machine's file, and processes registering at once lose nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "ToolRun.h"
#include "platform/registry/Registry.h"

using namespace qor::tools::testing;
using qor::registry::Registry;
namespace fs = std::filesystem;

namespace {

class QorRegSvrLayers : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string user_ = dir_ / "config/qor/registry.reg";
  const std::string machine_ = dir_ / "var/lib/qor/registry.reg";

  // The user's and the machine's files, both in the test's folder; QOR_REGISTRY as given (empty: unset).
  ToolOptions Layers(const std::string& oneFile = "") const {
    ToolOptions o;
    o.env.insert(o.env.end(), {"QOR_REGISTRY=" + oneFile, "XDG_CONFIG_HOME=" + (dir_ / "config"),
                               "QOR_MACHINE_REGISTRY=" + machine_});
    return o;
  }
  ToolResult Regsvr(const std::vector<std::string>& args) const {
    return RunTool(QORREGSVR_TOOL, args, Layers());
  }
  ToolResult NameOfANewStore(const ToolOptions& options) const {
    return RunTool(QORINVOKE_TOOL, {"QorLcs.Lcs.1", "put Name = \"x\"", "get Name"}, options);
  }
  static bool Holds(const std::string& file, const std::string& progId) {
    return Registry(file).Read().KeyExists("HKEY_CLASSES_ROOT\\" + progId);
  }
};

TEST_F(QorRegSvrLayers, EachLayerKeepsItsOwnAndUnregisteringLeavesTheOther) {
  ToolResult r = Regsvr({"--machine", QORLCS_LIBRARY});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Registered ") + QORLCS_LIBRARY + " in " + machine_ + "\n");
  EXPECT_TRUE(Holds(machine_, "QorLcs.Lcs.1"));
  EXPECT_FALSE(fs::exists(user_));
  r = NameOfANewStore(Layers());
  EXPECT_EQ(r.out, "ok\nBSTR \"x\"\n") << r.err;

  r = Regsvr({QORLCS_LIBRARY});
  EXPECT_EQ(r.out, std::string("Registered ") + QORLCS_LIBRARY + " in " + user_ + "\n");
  ASSERT_EQ(Regsvr({"-u", QORLCS_LIBRARY}).status, 0);
  EXPECT_FALSE(Holds(user_, "QorLcs.Lcs.1"));
  EXPECT_TRUE(Holds(machine_, "QorLcs.Lcs.1")) << "-u takes from the user's file only";
  EXPECT_EQ(NameOfANewStore(Layers()).status, 0) << "the machine's registration serves again";

  ASSERT_EQ(Regsvr({"-u", "--machine", QORLCS_LIBRARY}).status, 0);
  EXPECT_FALSE(Holds(machine_, "QorLcs.Lcs.1"));
  r = NameOfANewStore(Layers());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not registered in " + user_ + " or " + machine_), std::string::npos) << r.err;
}

TEST_F(QorRegSvrLayers, QorRegistryIsTheOneFile) {
  ASSERT_EQ(RunTool(QORREGSVR_TOOL, {"--machine", "-s", QORLCS_LIBRARY}, Layers(dir_ / "one.reg")).status, 0);
  EXPECT_TRUE(Holds(dir_ / "one.reg", "QorLcs.Lcs.1"));
  EXPECT_FALSE(fs::exists(machine_));
}

// A QOR_REGISTRY whose folder does not exist is named, and no folder is made for it.
TEST_F(QorRegSvrLayers, QorRegistryInAMissingFolderIsRefusedAndNothingIsMade) {
  const std::string file = dir_ / "no/such/folder/one.reg";
  ToolResult r = RunTool(QORREGSVR_TOOL, {QORLCS_LIBRARY}, Layers(file));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qorregsvr: QOR_REGISTRY names " + file + ", but the folder " + (dir_ / "no/such/folder") + " of " +
                       file + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// Short options combine; unregistering what the file does not hold says so.
TEST_F(QorRegSvrLayers, CombinedOptionsAndUnregisteringWhatIsNotThere) {
  const ToolOptions one = Layers(dir_ / "one.reg");
  ASSERT_EQ(RunTool(QORREGSVR_TOOL, {QORLCS_LIBRARY}, one).status, 0);
  ToolResult r = RunTool(QORREGSVR_TOOL, {"-us", QORLCS_LIBRARY}, one);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "-s, silent";
  EXPECT_FALSE(Holds(dir_ / "one.reg", "QorLcs.Lcs.1")) << "-u, unregistered";
  r = RunTool(QORREGSVR_TOOL, {"-u", QORLCS_LIBRARY}, one);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(QORLCS_LIBRARY) + " was not registered in " + (dir_ / "one.reg") +
                       "; nothing to unregister\n");
  r = RunTool(QORREGSVR_TOOL, {"-ux", QORLCS_LIBRARY}, one);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("qorregsvr: unknown option -x\n", 0), 0u) << r.err;
}

TEST_F(QorRegSvrLayers, OtherUsersReadTheMachinesClassesButMayNotChangeThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The other user runs copies of the tools and the library, which it can reach wherever the build is.
  ToolOptions nobody = Layers();
  nobody.user = 65534;
  std::string why;
  ::chmod(dir_.Path().c_str(), 0755);
  const std::string bin = dir_ / "bin";
  const std::string qorinvoke = CopyForOtherUser(QORINVOKE_TOOL, bin, nobody, why);
  const std::string qorregsvr = CopyForOtherUser(QORREGSVR_TOOL, bin, nobody, why);
  const std::string library = CopyForOtherUser(QORLCS_LIBRARY, bin, nobody, why);
  if (qorinvoke.empty() || qorregsvr.empty() || library.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(Regsvr({"--machine", "-s", library}).status, 0);
  for (std::string folder = machine_; folder != dir_.Path();) {
    folder = fs::path(folder).parent_path().string();
    ::chmod(folder.c_str(), 0755);
  }
  ToolResult r = RunTool(qorinvoke, {"QorLcs.Lcs.1", "put Name = \"x\"", "get Name"}, nobody);
  EXPECT_EQ(r.out, "ok\nBSTR \"x\"\n") << r.err;

  r = RunTool(qorregsvr, {"-u", "--machine", library}, nobody);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qorregsvr: " + machine_ + ".lock: cannot open the lock file: Permission denied\n");
  EXPECT_TRUE(Holds(machine_, "QorLcs.Lcs.1"));
}

TEST_F(QorRegSvrLayers, TwoProcessesRegisteringAtOnceLoseNoKey) {
  // Each process registers and unregisters its own library over and over, ending registered; a
  // change made from a stale read would drop the other's keys.
  auto churn = [&](const char* library) {
    pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 8; ++i) {
        ok = ok && Regsvr({"--machine", "-s", library}).status == 0;
        ok = ok && Regsvr({"--machine", "-s", "-u", library}).status == 0;
      }
      ok = ok && Regsvr({"--machine", "-s", library}).status == 0;
      ::_exit(ok ? 0 : 1);
    }
    return pid;
  };
  pid_t a = churn(QORLCS_LIBRARY), b = churn(POSTRIDER4_LIBRARY);
  for (pid_t pid : {a, b}) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(Holds(machine_, "QorLcs.Lcs.1"));
  EXPECT_TRUE(Holds(machine_, "POSTRIDER.PostriderCtrl.1"));
}

}  // namespace
