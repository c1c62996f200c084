// The Debian package, made with CPack from the build and read back as dpkg reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ToolRun.h"

using namespace qor::tools::testing;
namespace fs = std::filesystem;

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/dpkg-deb", X_OK) != 0) GTEST_SKIP() << "dpkg-deb is not installed";
    ToolOptions options;
    options.env.insert(options.env.end(), {"QOR_REGISTRY=", "QOR_MACHINE_REGISTRY="});
    ToolResult r =
        RunTool(CPACK_TOOL, {"--config", BUILD_DIR "/CPackConfig.cmake", "-B", dir_ / "out"}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      if (entry.path().extension() != ".deb") continue;
      const std::string name = entry.path().filename().string();
      (name.starts_with("qor-dev_") ? devDeb_ : deb_) = entry.path().string();
    }
    ASSERT_FALSE(deb_.empty()) << r.out;
    ASSERT_FALSE(devDeb_.empty()) << r.out;
  }
  std::string Field(const char* name) const { return Field(deb_, name); }
  static std::string Field(const std::string& deb, const char* name) {
    return Trimmed(RunTool("/usr/bin/dpkg-deb", {"--field", deb, name}).out);
  }
  // The package's files, unpacked below a folder of the test's.
  std::string Unpack() const {
    std::string root = dir_ / "root";
    EXPECT_EQ(RunTool("/usr/bin/dpkg-deb", {"-x", deb_, root}).status, 0);
    return root;
  }
  std::string ControlFile(const char* name) const {
    std::string control = dir_ / "control";
    if (!fs::exists(control)) {
      EXPECT_EQ(RunTool("/usr/bin/dpkg-deb", {"-e", deb_, control}).status, 0);
    }
    return control + "/" + name;
  }

  TempDir dir_;
  std::string deb_, devDeb_;  // qor: programs, controls, the runtime for hosts; qor-dev: the kit
};

TEST_F(Package, NamedAndVersionedFromTheVersionBlocksWithComputedDependencies) {
  std::string arch = Trimmed(RunTool("/usr/bin/dpkg", {"--print-architecture"}).out);
  EXPECT_EQ(Field("Package"), "qor");
  EXPECT_EQ(Field("Architecture"), arch);
  EXPECT_EQ(fs::path(deb_).filename().string(), "qor_" + Field("Version") + "_" + arch + ".deb");

  // The product version the packaged programs carry (stripped, their version block stays), as a.b.c.
  std::string root = Unpack();
  for (const char* binary : {"/usr/bin/qorinvoke", "/usr/lib/qor/libQORLcs.so"}) {
    ToolResult r = RunTool(QORVERSION_TOOL, {root + binary});
    ASSERT_EQ(r.status, 0) << binary << r.err;
    std::size_t at = r.out.find("ProductVersion ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string product = r.out.substr(at + 15, r.out.find('\n', at) - at - 15);
    EXPECT_EQ(product.substr(0, product.rfind('.')), Field("Version")) << binary;
  }

  // dpkg-shlibdeps read them off the binaries: the Qt libraries the tools and controls link, with the
  // least versions their symbols need.
  std::string depends = Field("Depends");
  for (const char* dependency :
       {"libc6 (>= ", "libstdc++6 (>= ", "libqt6core6 (>= ", "libqt6network6 (>= ", "libqt6widgets6 (>= "})
    EXPECT_NE(depends.find(dependency), std::string::npos) << dependency << " in " << depends;
}

TEST_F(Package, HoldsTheInstallationBelowUsrAndNoRegistry) {
  std::string contents = RunTool("/usr/bin/dpkg-deb", {"--contents", deb_}).out;
  for (const char* path :
       {"./usr/bin/qorinvoke", "./usr/bin/qorregsvr", "./usr/bin/lcs", "./usr/bin/qorversion",
        "./usr/bin/postrider", "./usr/bin/TPostrider", "./usr/lib/qor/libQORLcs.so", "./usr/lib/qor/libPostrider4.so",
        "./usr/share/doc/qor/README.md", "./usr/share/doc/qor/docs/installing.md",
        "./usr/share/doc/qor/examples/SerialLink3.lcs.xml", "./usr/bin/QorRelay", "./usr/lib/qor/libNetLink2.so",
        "./usr/lib/qor/libTagDepot.so", "./usr/share/qor/systemd/qorrelay@.service", "./usr/share/qor/help/QorRelay.html"})
    EXPECT_NE(contents.find(std::string(" ") + path + "\n"), std::string::npos) << path;
  EXPECT_EQ(contents.find("./var/"), std::string::npos) << "the registry is made where the package lands";
  EXPECT_EQ(contents.find("QorTestEcho"), std::string::npos);
  EXPECT_EQ(contents.find("./usr/local"), std::string::npos);

  // Stripped, and nothing in it names the source or build folders.
  std::string root = Unpack();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(entry.path().string()).find(SOURCE_DIR), std::string::npos) << entry.path();
  }
}

// The runtime for hosts goes with the programs, what building a host needs in qor-dev.
TEST_F(Package, SplitsTheKitForHostsIntoTheDevPackage) {
  EXPECT_EQ(fs::path(devDeb_).filename().string(),
            "qor-dev_" + Field("Version") + "_" + Field("Architecture") + ".deb");
  EXPECT_EQ(Field(devDeb_, "Package"), "qor-dev");
  EXPECT_EQ(Field(devDeb_, "Section"), "libdevel");
  EXPECT_EQ(Field(devDeb_, "Depends"), "qor (= " + Field("Version") + "), qt6-base-dev");

  const std::string contents = RunTool("/usr/bin/dpkg-deb", {"--contents", deb_}).out;
  const std::string dev = RunTool("/usr/bin/dpkg-deb", {"--contents", devDeb_}).out;
  auto holds = [](const std::string& list, const std::string& path) {
    return list.find(" " + path + "\n") != std::string::npos || list.find(" " + path + " -> ") != std::string::npos;
  };
  EXPECT_TRUE(holds(contents, "./usr/lib/libqor-runtime.so.1")) << contents;
  EXPECT_TRUE(holds(contents, "./usr/lib/libqor-runtime.so.1." + Field("Version"))) << "the file, by product version";
  EXPECT_TRUE(holds(contents, "./usr/share/doc/qor/examples/host/CMakeLists.txt"));
  EXPECT_TRUE(holds(contents, "./usr/share/doc/qor/docs/embedding.md"));
  for (const char* path : {"./usr/lib/libqor-runtime.so", "./usr/include/qor/", "./usr/lib/cmake/Qor/"}) {
    EXPECT_FALSE(holds(contents, path)) << path << " is for building hosts";
  }
  for (const char* path :
       {"./usr/lib/libqor-runtime.so", "./usr/include/qor/platform/automation/Variant.h",
        "./usr/include/qor/platform/ui/ControlWindow.h", "./usr/include/qor/hosts/TSerialLink3.h",
        "./usr/include/qor/hosts/TChronicleNT3.h", "./usr/lib/cmake/Qor/QorConfig.cmake",
        "./usr/lib/cmake/Qor/QorConfigVersion.cmake", "./usr/lib/cmake/Qor/QorTargets.cmake",
        "./usr/lib/pkgconfig/qor-runtime.pc"})
    EXPECT_TRUE(holds(dev, path)) << path << " in\n" << dev;
  EXPECT_EQ(dev.find("./usr/bin/"), std::string::npos);
  EXPECT_EQ(dev.find("libqor-runtime.so.1"), dev.find("-> libqor-runtime.so.1") + 3) << "only the link name";

  // Packages built against the runtime get their dependency from its shlibs file; ldconfig runs
  // after qor comes and goes. The dev package has no scripts.
  EXPECT_EQ(ReadFile(ControlFile("shlibs")), "libqor-runtime 1 qor (>= " + Field("Version") + ")\n");
  EXPECT_EQ(ReadFile(ControlFile("triggers")), "activate-noawait ldconfig\n");
  const std::string devControl = dir_ / "dev-control";
  ASSERT_EQ(RunTool("/usr/bin/dpkg-deb", {"-e", devDeb_, devControl}).status, 0);
  for (const char* script : {"postinst", "prerm", "postrm"}) EXPECT_FALSE(fs::exists(devControl + "/" + script)) << script;
}

TEST_F(Package, ScriptsRegisterAfterInstallingAndUnregisterBeforeRemoving) {
  // One call each, naming every component library (in the order the build declares them).
  auto call = [&](const char* script, const std::string& command) {
    const std::string text = ReadFile(ControlFile(script));
    const std::size_t at = text.find(command);
    EXPECT_NE(at, std::string::npos) << script << ": " << text;
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const std::string postinst = call("postinst", "/usr/bin/qorregsvr --machine -s /usr/lib/qor/");
  const std::string prerm = call("prerm", "/usr/bin/qorregsvr --machine -u -s /usr/lib/qor/");
  for (const char* library : {"libQORLcs.so", "libPostrider4.so", "libSerialLink3.so"}) {
    EXPECT_NE(postinst.find(std::string(" /usr/lib/qor/") + library), std::string::npos) << library;
    EXPECT_NE(prerm.find(std::string(" /usr/lib/qor/") + library), std::string::npos) << library;
  }
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    struct stat st {};
    ASSERT_EQ(::stat(ControlFile(script).c_str(), &st), 0) << script;
    EXPECT_EQ(st.st_mode & 0777, 0755u) << script;
    EXPECT_EQ(RunTool("/bin/sh", {"-n", ControlFile(script)}).status, 0) << script;
  }
}

// postrm run on a registry in the test's folder, after the package's classes were registered and
// taken out again as postinst and prerm do: what that leaves goes, with the lock and the folder;
// a class someone else registered keeps the file.
TEST_F(Package, RemovalLeavesOnlyWhatOthersRegistered) {
  std::string script = ReadFile(ControlFile("postrm"));
  const std::string machine = "/var/lib/qor/registry.reg";
  ASSERT_NE(script.find(machine), std::string::npos);
  std::string folder = dir_ / "state/qor", registry = folder + "/registry.reg";
  script.replace(script.find(machine), machine.size(), registry);
  WriteFile(dir_ / "postrm", script);
  ToolOptions machineFile;
  machineFile.env.push_back("QOR_REGISTRY=" + registry);
  // The machine's folder is there while the package is installed (qorregsvr makes no folder for a
  // QOR_REGISTRY file); postrm is what takes it away.
  auto registerAndRemove = [&] {
    fs::create_directories(folder);
    for (const char* flags : {"-s", "-u"})
      ASSERT_EQ(
          RunTool(QORREGSVR_TOOL, {"-s", flags, QORLCS_LIBRARY, POSTRIDER4_LIBRARY}, machineFile).status, 0);
  };

  for (const char* action : {"remove", "purge"}) {
    registerAndRemove();
    WriteFile(registry + ".tmpAb12Cd", "REGEDIT4\n");  // from a writer that died
    EXPECT_EQ(RunTool("/bin/sh", {dir_ / "postrm", action}).status, 0) << action;
    EXPECT_FALSE(fs::exists(folder)) << action;

    fs::create_directories(folder);
    ASSERT_EQ(RunTool(QORREGSVR_TOOL, {"-s", QORTESTECHO_LIBRARY}, machineFile).status, 0);
    registerAndRemove();
    const std::string theirs = ReadFile(registry);
    EXPECT_EQ(RunTool("/bin/sh", {dir_ / "postrm", action}).status, 0) << action;
    EXPECT_EQ(ReadFile(registry), theirs) << action;
    EXPECT_TRUE(fs::exists(registry + ".lock")) << action;
    fs::remove_all(folder);
  }
}

}  // namespace
