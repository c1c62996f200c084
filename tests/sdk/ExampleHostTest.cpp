// The installed tree as a third party uses it: `cmake --install` into a prefix of its own, the
// example host of examples/host built against that prefix with CMAKE_PREFIX_PATH alone, and run with
// no environment of ours against a pseudo-terminal PLC until a frame shows in its event log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "../common/PtyLine.h"
#include "ToolRun.h"

using namespace qor::tools::testing;
namespace fs = std::filesystem;

namespace {

// Installs once per suite into a TempDir that every test shares and that TearDownTestSuite
// removes. The tests then check, from outside, which headers, CMake and pkg-config files and
// library links land in the prefix, that the installed headers compile with nothing else on the
// include path, and that pkg-config's flags build and run a program that resolves a class through
// the installed registry. kLib is the library directory below the prefix, as the build configured
// it.
const std::string kLib = QOR_LIBDIR;

class InstalledKit : public ::testing::Test {
 protected:
  // The registry variables and DESTDIR are set empty for the install, so a value in the caller's
  // environment cannot move the files or point the install at another registry; a failed install
  // fails the suite here.
  static void SetUpTestSuite() {
    // Allocated so the directory outlives each test and is deleted only in TearDownTestSuite.
    dir_ = new TempDir;
    ToolOptions options;
    options.env.insert(options.env.end(), {"QOR_REGISTRY=", "QOR_MACHINE_REGISTRY=", "DESTDIR="});
    ToolResult r = RunTool(CMAKE_TOOL, {"--install", BUILD_DIR, "--prefix", Prefix()}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite, since it dereferences dir_.
  static std::string Prefix() { return *dir_ / "prefix"; }

  static TempDir* dir_;
};
TempDir* InstalledKit::dir_ = nullptr;

TEST_F(InstalledKit, HoldsTheRuntimeAndOnlyTheHostFacingHeaders) {
  const std::string p = Prefix();
  // The headers a host includes, the package files that find_package and pkg-config read, and the
  // example and embedding docs.
  for (const std::string& file : std::vector<std::string>{
           "include/qor/platform/automation/Variant.h", "include/qor/platform/automation/Dispatch.h",
        "include/qor/platform/com/Runtime.h", "include/qor/platform/com/Identifiers.h",
        "include/qor/platform/ui/ControlWindow.h", "include/qor/platform/text/AnsiText.h",
        "include/qor/hosts/Control.h", "include/qor/hosts/TChronicleNT3.h", "include/qor/hosts/TSerialLink3.h",
        "include/qor/hosts/CPostrider.h", "include/qor/hosts/TCadence3.h", "include/qor/hosts/TLcs.h",
        kLib + "/cmake/Qor/QorConfig.cmake", kLib + "/cmake/Qor/QorConfigVersion.cmake",
        kLib + "/cmake/Qor/QorTargets.cmake", kLib + "/pkgconfig/qor-runtime.pc",
        "share/doc/qor/examples/host/CMakeLists.txt", "share/doc/qor/docs/embedding.md"})
    EXPECT_TRUE(fs::is_regular_file(p + "/" + file)) << file;
  // The unversioned name must be a link to the .so.1 file, and the soname must carry the same
  // major version, so programs linked against the kit load libqor-runtime.so.1 at run time.
  EXPECT_EQ(fs::read_symlink(p + "/" + kLib + "/libqor-runtime.so"), "libqor-runtime.so.1");
  EXPECT_TRUE(fs::is_regular_file(p + "/" + kLib + "/libqor-runtime.so.1"));
  ToolResult r = RunTool("/usr/bin/readelf", {"-d", p + "/" + kLib + "/libqor-runtime.so.1"});
  EXPECT_NE(r.out.find("Library soname: [libqor-runtime.so.1]"), std::string::npos) << r.out;
  // What components use inside stays out: the module entry points, the registry file's code.
  for (const char* inside : {"include/qor/platform/com/Module.h", "include/qor/platform/registry"})
    EXPECT_FALSE(fs::exists(p + "/" + inside)) << inside;

  // The installed headers stand on each other alone.
  std::string source = *dir_ / "all-headers.cpp", text;
  // Every installed header is included once into one file and compiled with warnings as errors and
  // only the installed include directory on the path, so a header that needs an uninstalled one,
  // or warns, fails here.
  for (const auto& entry : fs::recursive_directory_iterator(p + "/include/qor"))
    if (entry.is_regular_file())
      text += "#include \"" + fs::relative(entry.path(), p + "/include/qor").string() + "\"\n";
  WriteFile(source, text);
  r = RunTool("/usr/bin/c++", {"-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I", p + "/include/qor",
                               source});
  EXPECT_EQ(r.status, 0) << text << r.err;
}

TEST_F(InstalledKit, PkgConfigBuildsAProgramOnTheRuntime) {
  // Skipped rather than failed where pkg-config is not installed.
  if (::access("/usr/bin/pkg-config", X_OK) != 0) GTEST_SKIP() << "pkg-config is not installed";
  ToolOptions options;
  options.env.push_back("PKG_CONFIG_PATH=" + Prefix() + "/" + kLib + "/pkgconfig");
  // --cflags and --libs together print the compile and link words on one line, split on whitespace
  // below.
  ToolResult flags = RunTool("/usr/bin/pkg-config", {"--cflags", "--libs", "qor-runtime"}, options);
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_EQ(RunTool("/usr/bin/pkg-config", {"--modversion", "qor-runtime"}, options).out, "0.1.0\n");

  WriteFile(*dir_ / "probe.cpp", R"(#include <cstdio>
#include "platform/com/Runtime.h"
int main() {
  std::string reason;
  qor::com::Guid clsid = qor::com::ResolveClass("QorLcs.Lcs.1", &reason);
  std::printf("%s%s\n", clsid.ToString().c_str(), reason.c_str());
}
)");
  // The rpath lets the probe load the runtime from the prefix with no library path in its
  // environment.
  std::vector<std::string> args{"-std=c++20", *dir_ / "probe.cpp", "-o", *dir_ / "probe",
                                "-Wl,-rpath," + Prefix() + "/" + kLib};
  std::istringstream words(flags.out);
  for (std::string w; words >> w;) args.push_back(w);
  ToolResult r = RunTool("/usr/bin/c++", args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Run with no environment of ours: the runtime finds the machine's registry of its installation.
  r = RunTool("/usr/bin/env", {"-i", "HOME=" + (*dir_ / "home"), *dir_ / "probe"});
  // The probe prints the resolved class id followed by the reason, so the exact line matches only
  // when the reason is empty.
  EXPECT_EQ(r.out, "{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A11}\n") << r.err;
}

TEST_F(InstalledKit, TheExampleHostBuildsWithFindPackageAndLogsAFrameFromAPlc) {
  const std::string p = Prefix(), build = *dir_ / "example";
  ToolOptions options;
  // Both variables are emptied so that only the -D prefix can lead the example's configure to the
  // kit.
  options.env.insert(options.env.end(), {"CMAKE_PREFIX_PATH=", "QOR_REGISTRY="});
  ToolResult r = RunTool(CMAKE_TOOL, {"-S", p + "/share/doc/qor/examples/host", "-B", build, "-G", CMAKE_GENERATOR_NAME,
                                      "-DCMAKE_PREFIX_PATH=" + p},
                         options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = RunTool(CMAKE_TOOL, {"--build", build}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The PLC's line, mapped as COM5 in the machine's registry of the installed tree.
  qor::testing::PtyLine line;
  qor::registry::Registry(p + "/var/lib/qor/registry.reg").Edit([&](qor::registry::RegistryData& d) {
    // The host reads port 5 through this key, and the mapping points it at the pseudo-terminal.
    d.SetText(qor::platform::ComPort::MappingKey(5), "", line.Device());
  });
  const std::string home = *dir_ / "home", shot = *dir_ / "host.png";
  fs::create_directories(home);
  // env -i drops all of our environment; the offscreen platform lets Qt run without a display, and
  // --answer gives the frame the host sends back.
  BackgroundTool host("/usr/bin/env", {"-i", "HOME=" + home, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
                                       "LC_ALL=C.UTF-8", build + "/qor-host-example", "--port", "5",
                                       "--quit-after-frame", "--answer", "Ack;cam=1", "--screenshot", shot});
  // The PLC says its line until the host has the port open and hears it.
  const std::string logged = "logged: 1 SerialLink3 Received Cmd;cam=1\n";
  // Up to 100 writes 200 ms apart, about 20 seconds in all, since the host may not yet have the
  // port open when the first frames arrive.
  for (int i = 0; i < 100 && host.Output().find(logged) == std::string::npos; ++i) {
    line.Write("\x02" "Cmd;cam=1\x03");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_NE(host.Output().find(logged), std::string::npos) << host.Output() << host.Errors();
  EXPECT_EQ(host.Stop(0), 0) << "quits by itself after the frame: " << host.Errors();
  // The host's answer comes back on the line framed the same way as the PLC's frame.
  EXPECT_NE(line.Take().find("\x02" "Ack;cam=1\x03"), std::string::npos) << "the Send box's answer";
  EXPECT_TRUE(fs::is_regular_file(shot));
}

}  // namespace
