// A registry line no reader accepts, as an older plcsim wrote it for a device path with a newline:
// every program that reads the registry still runs (the line skipped, named once on stderr), plcsim refuses to write another,
// and plcsim unmap or any qorregsvr change writes the file anew without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../common/Loopback.h"
#include "ToolRun.h"
#include "platform/registry/Registry.h"

using namespace qor::tools::testing;
namespace fs = std::filesystem;

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DamagedRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The machine's file: the build's classes, then what the older writer appended.
    const char* build = std::getenv("QOR_REGISTRY");
    ASSERT_TRUE(build && *build);
    const std::string classes = ReadFile(build);
    const int lines = static_cast<int>(std::count(classes.begin(), classes.end(), '\n'));
    fs::create_directories(fs::path(machine_).parent_path());
    WriteFile(machine_, classes + "\n[HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM9]\n"
                                  "@=\"dir with space\nand newline\"\n");
    const std::string at = machine_ + ":";
    messages_ = {"registry: " + at + std::to_string(lines + 3) + ": unterminated or malformed text value; the line is skipped\n",
                 "registry: " + at + std::to_string(lines + 4) +
                     ": a value line must start with @ or a quoted name; the line is skipped\n"};
  }
  // The machine's file and the user's in the test's folder (QOR_REGISTRY unset), as root runs the tools.
  ToolOptions Machine() const {
    ToolOptions o;
    o.env.insert(o.env.end(), {"QOR_REGISTRY=", "QOR_MACHINE_REGISTRY=" + machine_,
                               "XDG_CONFIG_HOME=" + (dir_ / "config"), "QT_QPA_PLATFORM=offscreen"});
    return o;
  }
  // Each damaged line named once by each copy of the registry code in the process: a program has
  // one, and each control it loads carries its own (QorRelay's serial control reads the port
  // mappings too).
  void ExpectEachLineNamedOnce(const std::string& err, const std::string& who, std::size_t copies = 1) const {
    for (const std::string& m : messages_) {
      EXPECT_GE(Count(err, m), 1u) << who << ": " << m << "in\n" << err;
      EXPECT_LE(Count(err, m), copies) << who << ": " << m << "in\n" << err;
    }
  }
  // The file reads whole, the classes still in it, the damage gone.
  void ExpectRepaired() const {
    std::vector<std::string> skipped;
    auto data = qor::registry::RegistryData::Parse(ReadFile(machine_), machine_, &skipped);
    EXPECT_TRUE(skipped.empty()) << skipped.front();
    EXPECT_TRUE(data.KeyExists("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1"));
    EXPECT_EQ(ReadFile(machine_).find("newline"), std::string::npos);
  }

  TempDir dir_;
  const std::string machine_ = dir_ / "var/lib/qor/registry.reg";
  std::vector<std::string> messages_;
};

TEST_F(DamagedRegistry, PlcsimMapTakesOnlyAnAbsolutePathWithoutControlCharacters) {
  const std::string before = ReadFile(machine_);
  for (const std::string& device : {std::string("dir with space\nand newline"), std::string("/dev/tty\nS0"),
                                    std::string("/dev/ttyS0\r"), std::string("/dev/tty\tS0"), std::string("/dev/\x7f"),
                                    std::string("/dev/\x1b[2J"), std::string("ttyUSB0"), std::string("./ttyS0"),
                                    std::string("")}) {
    ToolResult r = RunTool(PLCSIM_TOOL, {"map", "9", device}, Machine());
    EXPECT_EQ(r.status, 2) << device;
    EXPECT_NE(r.err.find("the device must be an absolute path without control characters"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(machine_), before) << "nothing written for " << device;
  }
  // A path with spaces and any other character is a path.
  ToolResult r = RunTool(PLCSIM_TOOL, {"map", "8", "/dev/serial/by-id/usb-Plant Line 1 é"}, Machine());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qor::registry::Registry(machine_).Read().GetValue("HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM8")->text,
            "/dev/serial/by-id/usb-Plant Line 1 é");
}

TEST_F(DamagedRegistry, EveryProgramRunsAndNamesTheDamagedLinesOnce) {
  ToolResult r = RunTool(QORINVOKE_TOOL, {"QorLcs.Lcs.1", "put Name = \"x\"", "get Name"}, Machine());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\nBSTR \"x\"\n");
  ExpectEachLineNamedOnce(r.err, "qorinvoke");

  r = RunTool(POSTRIDER_TOOL, {"send", "127.0.0.1:1", "x", "--timeout", "1"}, Machine());
  EXPECT_EQ(r.status, 1) << "nobody listens: " << r.out << r.err;
  EXPECT_NE(r.out.find("MessageError"), std::string::npos) << r.out << r.err;
  ExpectEachLineNamedOnce(r.err, "postrider");

  {
    const uint16_t port = qor::testing::FreePort();
    BackgroundTool tpostrider(TPOSTRIDER_TOOL, {"--local", "127.0.0.1:" + std::to_string(port)}, Machine());
    // Listening, it runs its event loop, where a signal ends it cleanly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!qor::testing::Listening(port) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(qor::testing::Listening(port)) << tpostrider.Errors();
    EXPECT_EQ(tpostrider.Stop(), 0) << tpostrider.Errors();
    ExpectEachLineNamedOnce(tpostrider.Errors(), "TPostrider", 2);
  }

  const std::string ini = dir_ / "relay.ini";
  WriteFile(ini, "[QorRelay]\nActivateRS232=false\n");
  {
    BackgroundTool relay(QORRELAY_TOOL, {ini, "-hide", "--log", "-"}, Machine());
    EXPECT_TRUE(relay.WaitForOutput("QorRelay started")) << relay.Output() << relay.Errors();
    EXPECT_EQ(relay.Stop(), 0) << relay.Errors();
    ExpectEachLineNamedOnce(relay.Errors(), "QorRelay", 2);
  }
}

// What repairs the file: plcsim unmap of the damaged port, or any change qorregsvr makes.
TEST_F(DamagedRegistry, PlcsimUnmapOrQorregsvrWritesTheFileWithoutTheDamage) {
  const std::string damaged = ReadFile(machine_);
  const std::vector<std::pair<std::string, std::vector<std::string>>> repairs = {
      {PLCSIM_TOOL, {"unmap", "9"}},
      {QORREGSVR_TOOL, {"--machine", "-s", QORLCS_LIBRARY}},
      {QORREGSVR_TOOL, {"--machine", "-u", "-s", QORTESTECHO_LIBRARY}}};
  for (const auto& [program, args] : repairs) {
    WriteFile(machine_, damaged);
    ToolResult r = RunTool(program, args, Machine());
    EXPECT_EQ(r.status, 0) << program << r.out << r.err;
    ExpectEachLineNamedOnce(r.err, program);
    ExpectRepaired();
    r = RunTool(QORINVOKE_TOOL, {"QorLcs.Lcs.1", "get Name"}, Machine());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "after " << program;
  }
}

}  // namespace
