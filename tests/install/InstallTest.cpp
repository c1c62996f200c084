// `cmake --install` into a prefix of its own, and the installed tools used with no environment set:
// they find the components through the machine's registry of that prefix, and nothing of the build.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "../common/Loopback.h"
#include "ToolRun.h"
#include "platform/registry/Registry.h"

using namespace qor::tools::testing;
namespace fs = std::filesystem;

namespace {

// A program run as a fresh login would run it: a home of its own, a plain PATH and nothing else.
ToolResult RunClean(const std::string& home, const std::string& program,
                    const std::vector<std::string>& args) {
  // env -i clears the whole environment, so only HOME and a PATH of system folders reach the
  // program. No variable of the test run can point it at the build.
  std::vector<std::string> all{"-i", "HOME=" + home, "PATH=/usr/bin:/bin", program};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool("/usr/bin/env", all);
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(home_);
    // The build's own registry and anything the test's environment names stay out of it.
    ToolOptions options;
    options.env.insert(options.env.end(), {"QOR_REGISTRY=", "QOR_MACHINE_REGISTRY=", "DESTDIR="});
    // SetUp runs before each test, so every test gets a fresh install into its own stage folder.
    ToolResult r = RunTool(CMAKE_TOOL, {"--install", BUILD_DIR, "--prefix", prefix_}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  ToolResult Run(const std::string& program, const std::vector<std::string>& args) const {
    return RunClean(home_, prefix_ + "/bin/" + program, args);
  }

  // dir_ is declared first because members initialise in declaration order, and prefix_ and home_
  // are both built from it.
  TempDir dir_;
  std::string prefix_ = dir_ / "stage";
  std::string home_ = dir_ / "home";
};

TEST_F(Installed, EachDeliverableLiesWhereGnuInstallDirsPutsIt) {
  // Each program must exist and be executable under bin of the prefix.
  for (const char* program : {"lcs", "qorinvoke", "qorregsvr", "qorversion", "postrider", "plcsim", "TPostrider",
                              "QorRelay"})
    EXPECT_EQ(::access((prefix_ + "/bin/" + program).c_str(), X_OK), 0) << program;
  for (const char* file : {"lib/qor/libQORLcs.so", "lib/qor/libPostrider4.so", "share/doc/qor/README.md",
                           "share/doc/qor/docs/installing.md", "share/doc/qor/examples/SerialLink3.lcs.xml",
                           "lib/qor/libChronicleNT3X.so", "share/qor/ChronicleXCatFile.dll", "share/qor/ChronicleXMsgFile.dll",
                           "lib/qor/libSerialLink3.so", "share/doc/qor/examples/serial-plc.txt",
                           "lib/qor/libNetLink2.so", "lib/qor/libSerialLink.so", "lib/qor/libRouteGrid.so",
                           "lib/qor/libTagDepot.so", "share/qor/help/QorRelay.html", "share/qor/systemd/qorrelay@.service",
                           "share/doc/qor/docs/qorrelay.md", QOR_LIBDIR "/libqor-runtime.so.1",
                           "share/man/man1/QorRelay.1.gz", "share/man/man1/plcsim.1.gz",
                           // Below a prefix other than /usr, the service's files go to its own folders.
                           "lib/systemd/system/qorrelay@.service", "lib/sysusers.d/qorrelay.conf", "etc/qor/example.ini",
                           "etc/logrotate.d/qorrelay"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/" + file)) << file;
  EXPECT_FALSE(fs::exists(prefix_ + "/share/doc/qor/docs/QorRelay.html")) << "the help page once, in share/qor/help";
  EXPECT_EQ(::access((prefix_ + "/share/doc/qor/examples/messenger-demo.sh").c_str(), X_OK), 0);
  EXPECT_EQ(::access((prefix_ + "/share/doc/qor/examples/serial-link-demo.sh").c_str(), X_OK), 0);
  EXPECT_FALSE(fs::exists(prefix_ + "/lib/qor/libQorTestEcho.so")) << "test components stay out";

  // Registered in the machine's file of this prefix, by the installed path.
  auto data = qor::registry::Registry(prefix_ + "/var/lib/qor/registry.reg").Read();
  // Reads the ProgID's CLSID under HKEY_CLASSES_ROOT, then that CLSID's InprocServer32 path. An
  // absent ProgID yields "not registered", which fails the comparison with a readable value.
  auto server = [&](const char* progId) {
    auto clsid = data.GetValue(std::string("HKEY_CLASSES_ROOT\\") + progId + "\\CLSID");
    if (!clsid) return std::string("not registered");
    return data.GetValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid->text + "\\InprocServer32")->text;
  };
  EXPECT_EQ(server("QorLcs.Lcs.1"), prefix_ + "/lib/qor/libQORLcs.so");
  EXPECT_EQ(server("POSTRIDER.PostriderCtrl.1"), prefix_ + "/lib/qor/libPostrider4.so");
  EXPECT_EQ(server("SerialLink3.SerialLink3X.1"), prefix_ + "/lib/qor/libSerialLink3.so");
  // These controls follow the pattern: ProgID "QorRelay.<name>.1" in library "lib<name>.so".
  for (const char* control : {"NetLink2", "SerialLink", "RouteGrid", "TagDepot"})
    EXPECT_EQ(server((std::string("QorRelay.") + control + ".1").c_str()), prefix_ + "/lib/qor/lib" + control + ".so");
}

TEST_F(Installed, BinariesNameNoLibraryFolderOfTheBuild) {
  for (const auto& folder : {prefix_ + "/bin", prefix_ + "/lib/qor"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      // readelf -d lists the dynamic section of each file in bin and lib/qor. Any RPATH or RUNPATH
      // line must begin with $ORIGIN, never an absolute folder.
      ToolResult r = RunTool("/usr/bin/readelf", {"-d", entry.path().string()});
      ASSERT_EQ(r.status, 0) << r.err;
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("(RPATH)") != std::string::npos || line.find("(RUNPATH)") != std::string::npos) {
          EXPECT_NE(line.find("[$ORIGIN"), std::string::npos) << entry.path() << ": " << line;
        }
      }
    }
  }
}

TEST_F(Installed, DrivesTheStoreAndTheMessengerWithNoEnvironment) {
  // Each put and call prints ok, and the get prints its type and value. "port" and "no" find
  // "Port" and "No", so the lookup ignores case.
  ToolResult r = Run("qorinvoke", {"QorLcs.Lcs.1", "put Name = \"Plant\"", "call AddSection(\"\", \"Port\")",
                                   "call AddIntegerProperty(\"Port\", \"No\", 3)",
                                   "get IntegerPropertyValue(\"port\", \"no\")"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\nok\nok\nI4 3\n");

  // The installed messenger control sends to the installed command-line listener.
  int port = qor::testing::FreePort();
  std::string at = "127.0.0.1:" + std::to_string(port);
  // The listener also runs with a cleared environment. It listens on the free port on every
  // address, since the argument is ":" plus the port.
  BackgroundTool listener("/usr/bin/env", {"-i", "HOME=" + home_, prefix_ + "/bin/postrider", "listen",
                                           ":" + std::to_string(port)});
  // Sending waits until the listener reports on stderr that it is listening.
  ASSERT_TRUE(listener.WaitForErrors("listening on")) << listener.Errors();
  // --events 2 keeps qorinvoke around long enough to print events. The MessageAck line's first
  // argument is 1.
  r = Run("qorinvoke", {"--events", "2", "POSTRIDER.PostriderCtrl.1",
                        "put RemoteComputerAndPortName = \"" + at + "\"", "call Send(\"Cmd;cam=1\")"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("event MessageAck(I4 1, "), std::string::npos) << r.out;
  EXPECT_TRUE(listener.WaitForOutput("Cmd;cam=1")) << listener.Output() << listener.Errors();
}

TEST_F(Installed, AMovedTreeReadsItsOwnRegistry) {
  std::string moved = dir_ / "moved";
  fs::rename(prefix_, moved);
  // The registry moved along and still names the old place, as on the original platform: the
  // programs read it from where they are now, and registering again there mends it.
  ToolResult r = RunClean(home_, moved + "/bin/qorinvoke", {"QorLcs.Lcs.1", "get Name"});
  // The moved registry still names the old library path, so loading fails with status 1 and the
  // old path in the error.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot load " + prefix_ + "/lib/qor/libQORLcs.so"), std::string::npos) << r.err;
  // Registering with --machine writes the moved tree's own registry file, as the expected output
  // shows, and afterwards put and get work again.
  r = RunClean(home_, moved + "/bin/qorregsvr", {"--machine", moved + "/lib/qor/libQORLcs.so"});
  EXPECT_EQ(r.out,
            "Registered " + moved + "/lib/qor/libQORLcs.so in " + moved + "/var/lib/qor/registry.reg\n")
      << r.err;
  r = RunClean(home_, moved + "/bin/qorinvoke", {"QorLcs.Lcs.1", "put Name = \"x\"", "get Name"});
  EXPECT_EQ(r.out, "ok\nBSTR \"x\"\n") << r.err;
}

TEST(StagedInstall, RegistersNothing) {
  TempDir dir;
  ToolOptions options;
  options.env.insert(options.env.end(),
                     {"QOR_REGISTRY=", "QOR_MACHINE_REGISTRY=", "DESTDIR=" + (dir / "root")});
  // With DESTDIR set, the files land below root/usr. The install reports the staged case instead
  // of registering anything.
  ToolResult r = RunTool(CMAKE_TOOL, {"--install", BUILD_DIR, "--prefix", "/usr"}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "root/usr/lib/qor/libQORLcs.so"));
  EXPECT_NE(r.out.find("Staged install: the components are registered where the tree is installed"),
            std::string::npos)
      << r.out;
  // No var folder under the staging root means no registry file was written.
  EXPECT_FALSE(fs::exists(dir / "root/var"));
}

}  // namespace
