// The Debian packages, made with CPack from the build and read back as dpkg and lintian read them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
      (name.starts_with("qor-dev_")           ? devDeb_
       : name.starts_with("libqor-runtime1_") ? runtimeDeb_
                                               : deb_) = entry.path().string();
    }
    ASSERT_FALSE(deb_.empty()) << r.out;
    ASSERT_FALSE(runtimeDeb_.empty()) << r.out;
    ASSERT_FALSE(devDeb_.empty()) << r.out;
  }
  // The upstream part of the version (0.1.0 of 0.1.0-1).
  std::string Upstream() const {
    const std::string v = Field("Version");
    return v.substr(0, v.rfind('-'));
  }
  static std::string Contents(const std::string& deb) {
    return RunTool("/usr/bin/dpkg-deb", {"--contents", deb}).out;
  }
  static bool Holds(const std::string& list, const std::string& path) {
    return list.find(" " + path + "\n") != std::string::npos || list.find(" " + path + " -> ") != std::string::npos;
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
  // qor: programs, controls, the service; libqor-runtime1: the runtime for hosts; qor-dev: the kit
  std::string deb_, runtimeDeb_, devDeb_;
};

const std::string kLibDir = "./usr/" QOR_LIBDIR "/";

TEST_F(Package, NamedAndVersionedFromTheVersionBlocksWithComputedDependencies) {
  std::string arch = Trimmed(RunTool("/usr/bin/dpkg", {"--print-architecture"}).out);
  EXPECT_EQ(Field("Package"), "qor");
  EXPECT_EQ(Field("Architecture"), arch);
  EXPECT_EQ(fs::path(deb_).filename().string(), "qor_" + Field("Version") + "_" + arch + ".deb");
  EXPECT_EQ(Field("Version"), Upstream() + "-1") << "Debian revision 1";

  // The product version the packaged programs carry (stripped, their version block stays), as a.b.c.
  std::string root = Unpack();
  for (const char* binary : {"/usr/bin/qorinvoke", "/usr/lib/qor/libQORLcs.so"}) {
    ToolResult r = RunTool(QORVERSION_TOOL, {root + binary});
    ASSERT_EQ(r.status, 0) << binary << r.err;
    std::size_t at = r.out.find("ProductVersion ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string product = r.out.substr(at + 15, r.out.find('\n', at) - at - 15);
    EXPECT_EQ(product.substr(0, product.rfind('.')), Upstream()) << binary;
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
        "./usr/lib/qor/libTagDepot.so", "./usr/share/qor/help/QorRelay.html",
        // The service: its unit where systemd looks (not enabled: no link), its user, its settings folder.
        "./lib/systemd/system/qorrelay@.service", "./usr/lib/sysusers.d/qorrelay.conf", "./etc/qor/example.ini",
        // The rotation of the log files the service keeps when told to.
        "./etc/logrotate.d/qorrelay",
        "./usr/share/doc/qor/copyright", "./usr/share/doc/qor/changelog.Debian.gz"})
    EXPECT_NE(contents.find(std::string(" ") + path + "\n"), std::string::npos) << path;
  for (const char* program : {"QorRelay", "TPostrider", "lcs", "qorregsvr", "qorinvoke", "qorversion", "postrider", "plcsim"})
    EXPECT_TRUE(Holds(contents, std::string("./usr/share/man/man1/") + program + ".1.gz")) << program;
  EXPECT_EQ(contents.find("./var/"), std::string::npos) << "the registry is made where the package lands";
  EXPECT_EQ(contents.find(".wants/"), std::string::npos) << "nothing enabled";
  EXPECT_EQ(contents.find("./usr/share/doc/qor/docs/QorRelay.html"), std::string::npos) << "the help page once";
  EXPECT_EQ(ReadFile(ControlFile("conffiles")), "/etc/qor/example.ini\n/etc/logrotate.d/qorrelay\n");
  EXPECT_EQ(contents.find("QorTestEcho"), std::string::npos);
  EXPECT_EQ(contents.find("./usr/local"), std::string::npos);

  // Stripped, and nothing in it names the source or build folders.
  std::string root = Unpack();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(entry.path().string()).find(SOURCE_DIR), std::string::npos) << entry.path();
  }
}

// The runtime for hosts is a package of its own named after its SONAME, in the multiarch folder;
// what building a host needs is in qor-dev.
TEST_F(Package, SplitsTheRuntimeAndTheKitForHostsIntoPackagesOfTheirOwn) {
  const std::string version = Field("Version"), arch = Field("Architecture");
  EXPECT_EQ(fs::path(runtimeDeb_).filename().string(), "libqor-runtime1_" + version + "_" + arch + ".deb");
  EXPECT_EQ(Field(runtimeDeb_, "Section"), "libs");
  EXPECT_EQ(fs::path(devDeb_).filename().string(), "qor-dev_" + version + "_" + arch + ".deb");
  EXPECT_EQ(Field(devDeb_, "Package"), "qor-dev");
  EXPECT_EQ(Field(devDeb_, "Section"), "libdevel");
  EXPECT_EQ(Field(devDeb_, "Depends"), "libqor-runtime1 (= " + version + "), qt6-base-dev");

  const std::string contents = Contents(deb_), runtime = Contents(runtimeDeb_), dev = Contents(devDeb_);
  EXPECT_TRUE(Holds(runtime, kLibDir + "libqor-runtime.so.1")) << runtime;
  EXPECT_TRUE(Holds(runtime, kLibDir + "libqor-runtime.so.1." + Upstream())) << "the file, by product version";
  EXPECT_EQ(contents.find("libqor-runtime"), std::string::npos) << contents;
  EXPECT_TRUE(Holds(contents, "./usr/share/doc/qor/examples/host/CMakeLists.txt"));
  EXPECT_TRUE(Holds(contents, "./usr/share/doc/qor/docs/embedding.md"));
  for (const char* path : {"./usr/include/", "/cmake/", "/pkgconfig/", "./usr/bin/"})
    EXPECT_EQ(runtime.find(path), std::string::npos) << path << " is not the runtime's";
  for (const std::string& path :
       {kLibDir + "libqor-runtime.so", std::string("./usr/include/qor/platform/automation/Variant.h"),
        std::string("./usr/include/qor/platform/ui/ControlWindow.h"), std::string("./usr/include/qor/hosts/TSerialLink3.h"),
        std::string("./usr/include/qor/hosts/TChronicleNT3.h"), kLibDir + "cmake/Qor/QorConfig.cmake",
        kLibDir + "cmake/Qor/QorConfigVersion.cmake", kLibDir + "cmake/Qor/QorTargets.cmake",
        kLibDir + "pkgconfig/qor-runtime.pc"})
    EXPECT_TRUE(Holds(dev, path)) << path << " in\n" << dev;
  EXPECT_EQ(dev.find("./usr/bin/"), std::string::npos);
  EXPECT_EQ(dev.find("libqor-runtime.so.1"), dev.find("-> libqor-runtime.so.1") + 3) << "only the link name";
  for (const std::string package : {"qor", "libqor-runtime1", "qor-dev"}) {
    const std::string& list = package == "qor" ? contents : package == "qor-dev" ? dev : runtime;
    for (const char* file : {"copyright", "changelog.Debian.gz"})
      EXPECT_TRUE(Holds(list, "./usr/share/doc/" + package + "/" + file)) << package << " " << file;
  }

  // The pkg-config file names plain paths below /usr, and Qt, which the headers include.
  const std::string devRoot = dir_ / "dev-root";
  ASSERT_EQ(RunTool("/usr/bin/dpkg-deb", {"-x", devDeb_, devRoot}).status, 0);
  const std::string pc = ReadFile(devRoot + "/usr/" QOR_LIBDIR "/pkgconfig/qor-runtime.pc");
  for (const char* line : {"prefix=/usr\n", "libdir=${prefix}/" QOR_LIBDIR "\n", "includedir=${prefix}/include/qor\n",
                           "Requires: Qt6Core Qt6Widgets\n", "Cflags: -I${includedir}\n"})
    EXPECT_NE(pc.find(line), std::string::npos) << line << " in\n" << pc;

  // Packages built against the runtime get their dependency from its shlibs file; ldconfig runs
  // after libqor-runtime1 comes and goes. The dev package has no scripts.
  const std::string runtimeControl = dir_ / "runtime-control";
  ASSERT_EQ(RunTool("/usr/bin/dpkg-deb", {"-e", runtimeDeb_, runtimeControl}).status, 0);
  EXPECT_EQ(ReadFile(runtimeControl + "/shlibs"), "libqor-runtime 1 libqor-runtime1 (>= " + version + ")\n");
  EXPECT_EQ(ReadFile(runtimeControl + "/triggers"), "activate-noawait ldconfig\n");
  EXPECT_FALSE(fs::exists(ControlFile("triggers"))) << "qor holds no library of the linker's path";
  const std::string devControl = dir_ / "dev-control";
  ASSERT_EQ(RunTool("/usr/bin/dpkg-deb", {"-e", devDeb_, devControl}).status, 0);
  for (const char* script : {"postinst", "prerm", "postrm"}) EXPECT_FALSE(fs::exists(devControl + "/" + script)) << script;
}

// Each package's description: a summary, then lines within 80 columns.
TEST_F(Package, DescriptionsFitEightyColumns) {
  for (const std::string& deb : {deb_, runtimeDeb_, devDeb_}) {
    std::istringstream description(RunTool("/usr/bin/dpkg-deb", {"--field", deb, "Description"}).out);
    std::string line;
    int lines = 0;
    while (std::getline(description, line)) {
      ++lines;
      EXPECT_LE(line.size(), 80u) << deb << ": " << line;
    }
    EXPECT_GE(lines, 3) << deb;
  }
}

// Every binary is built with Debian's hardening flags: full RELRO (read-only relocations, bound at
// load) and, where it calls a checked function at all, FORTIFY's checked variants.
TEST_F(Package, EveryBinaryIsHardened) {
  const std::string root = dir_ / "all";
  for (const std::string& deb : {deb_, runtimeDeb_})
    ASSERT_EQ(RunTool("/usr/bin/dpkg-deb", {"-x", deb, root}).status, 0);
  int binaries = 0, fortified = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || ReadFile(entry.path().string()).rfind("\x7f" "ELF", 0) != 0) continue;
    if (entry.path().extension() == ".dll") continue;  // the event log's message files: data
    ++binaries;
    const std::string headers = RunTool("/usr/bin/readelf", {"-W", "-l", "-d", entry.path().string()}).out;
    EXPECT_NE(headers.find("GNU_RELRO"), std::string::npos) << entry.path();
    EXPECT_NE(headers.find("BIND_NOW"), std::string::npos) << entry.path();
    const std::string symbols = RunTool("/usr/bin/readelf", {"-W", "--dyn-syms", entry.path().string()}).out;
    if (symbols.find("_chk@") != std::string::npos) ++fortified;
  }
  EXPECT_GT(binaries, 15);
  EXPECT_GT(fortified, 0) << "no binary calls a checked function: FORTIFY_SOURCE is not in the build";
}

// The unit as the package installs it: systemd finds nothing wrong with it, and its exposure
// (systemd-analyze security, read from the unpacked tree) stays at 2.0 or below.
TEST_F(Package, TheServiceUnitVerifiesAndIsHardened) {
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string root = Unpack();
  ToolResult r = RunTool("/usr/bin/systemd-analyze",
                         {"security", "--no-pager", "--offline=true", "--root=" + root, "qorrelay@line1.service"});
  const std::size_t at = r.out.find("Overall exposure level for qorrelay@line1.service: ");
  ASSERT_NE(at, std::string::npos) << r.out << r.err;
  const double exposure = std::stod(r.out.substr(at + 52));
  EXPECT_LE(exposure, 2.0) << r.out;
  for (const char* setting : {"DevicePolicy=closed", "DeviceAllow=char-ttyS rw", "DeviceAllow=char-ttyUSB rw",
                              "DeviceAllow=char-ttyACM rw", "DeviceAllow=char-pts rw", "ProtectSystem=strict",
                              "ReadWritePaths=/etc/qor", "StateDirectory=qorrelay", "LogsDirectory=qorrelay",
                              "Environment=HOME=%S/qorrelay", "User=qorrelay", "SupplementaryGroups=dialout"})
    EXPECT_NE(ReadFile(root + "/lib/systemd/system/qorrelay@.service").find(std::string("\n") + setting + "\n"),
              std::string::npos)
        << setting;
  // The program it starts is the package's: verify checks it below the unpacked tree, which holds
  // the package alone (no systemd units, no /bin/kill of coreutils: those two are not ours to check).
  r = RunTool("/usr/bin/systemd-analyze",
              {"verify", "--man=no", "--root=" + root, root + "/lib/systemd/system/qorrelay@.service"});
  std::istringstream said(r.out + r.err);
  for (std::string line; std::getline(said, line);)
    if (line.find("Unit sysinit.target not found") == std::string::npos &&
        line.find("Command /bin/kill is not executable") == std::string::npos)
      ADD_FAILURE() << line;
}

// lintian, as a Debian administrator runs it, where it is installed: no error and no warning on any
// of the packages. Its whole output is kept in the build folder (lintian.log); the info and pedantic
// tags it shows are listed with their reasons in docs/installing.md.
TEST_F(Package, LintianFindsNoErrorAndNoWarning) {
  if (::access("/usr/bin/lintian", X_OK) != 0) GTEST_SKIP() << "lintian is not installed";
  ToolResult r = RunTool("/usr/bin/lintian", {"-I", "-E", "--pedantic", "--tag-display-limit", "0", deb_, runtimeDeb_,
                                              devDeb_});
  std::ofstream(BUILD_DIR "/lintian.log") << r.out << r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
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
  // What purge takes away besides, moved below the test's folder; no systemd to reload.
  auto moveBelowTest = [&](const std::string& path) {
    for (std::size_t at; (at = script.find(" " + path)) != std::string::npos;)
      script.replace(at + 1, path.size(), dir_ / ("sys" + path));
  };
  for (const char* path : {"/var/lib/qorrelay", "/var/log/qorrelay", "/etc/systemd/system", "/run/systemd/system", "/etc/qor"})
    moveBelowTest(path);
  ASSERT_EQ(script.find(" /var/lib/qorrelay"), std::string::npos);
  ASSERT_EQ(script.find(" /etc/systemd"), std::string::npos);
  ASSERT_EQ(script.find(" /etc/qor"), std::string::npos);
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
    // What the service made while it ran: its folders and the link that enabled an instance.
    const std::string sys = dir_ / "sys", wants = sys + "/etc/systemd/system/multi-user.target.wants";
    for (const std::string& made : {sys + "/var/lib/qorrelay/.config", sys + "/var/log/qorrelay", wants})
      fs::create_directories(made);
    fs::create_symlink("/lib/systemd/system/qorrelay@.service", wants + "/qorrelay@line1.service");
    fs::create_symlink("/lib/systemd/system/other.service", wants + "/other.service");
    fs::create_directories(sys + "/etc/qor");
    WriteFile(sys + "/etc/qor/line1.ini", "[QorRelay]\n");
    WriteFile(sys + "/etc/qor/line1.ini.lock", "");
    registerAndRemove();
    WriteFile(registry + ".tmpAb12Cd", "REGEDIT4\n");  // from a writer that died
    EXPECT_EQ(RunTool("/bin/sh", {dir_ / "postrm", action}).status, 0) << action;
    EXPECT_FALSE(fs::exists(folder)) << action;
    const bool purged = std::string(action) == "purge";
    EXPECT_NE(fs::exists(sys + "/var/lib/qorrelay"), purged) << action;
    EXPECT_NE(fs::exists(sys + "/var/log/qorrelay"), purged) << action;
    EXPECT_NE(fs::is_symlink(wants + "/qorrelay@line1.service"), purged) << action;
    EXPECT_TRUE(fs::is_symlink(wants + "/other.service")) << action;
    EXPECT_NE(fs::exists(sys + "/etc/qor/line1.ini.lock"), purged) << action;
    EXPECT_TRUE(fs::exists(sys + "/etc/qor/line1.ini")) << action << ": the administrator's";
    fs::remove_all(sys);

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
