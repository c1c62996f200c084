#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "Script.h"

using namespace qor::tools;
using namespace qor::automation;

namespace {

TEST(QorInvokeScript, Operations) {
  Operation op = ParseOperation("call AddIntegerProperty(\"Port\", 'No', -3)");
  EXPECT_EQ(op.kind, Operation::Call);
  EXPECT_EQ(op.name, "AddIntegerProperty");
  ASSERT_EQ(op.args.size(), 3u);
  EXPECT_EQ(op.args[0], Variant(u"Port"));
  EXPECT_EQ(op.args[1], Variant(u"No"));
  EXPECT_EQ(op.args[2], Variant(int32_t{-3}));

  op = ParseOperation("put #5 = 1.5");
  EXPECT_EQ(op.kind, Operation::Put);
  EXPECT_EQ(op.id, 5);
  EXPECT_TRUE(op.name.empty());
  EXPECT_EQ(op.value, Variant(1.5));

  op = ParseOperation("get LcsXml");
  EXPECT_EQ(op.kind, Operation::Get);
  EXPECT_TRUE(op.args.empty());
  EXPECT_EQ(ParseOperation("wait 0.25").seconds, 0.25);
}

TEST(QorInvokeScript, Literals) {
  EXPECT_EQ(ParseLiteral("12s"), Variant(int16_t{12}));
  EXPECT_EQ(ParseLiteral("\"a\\\"b\\n\""), Variant(u"a\"b\n"));
  EXPECT_EQ(ParseLiteral("'no \\escapes'"), Variant(u"no \\escapes"));
  EXPECT_EQ(ParseLiteral("true"), Variant(true));
  EXPECT_TRUE(ParseLiteral("empty").IsEmpty());
  EXPECT_EQ(ParseLiteral("bytes:00ff"), Variant(SafeArray::Bytes(std::string("\0\xff", 2))));
  EXPECT_EQ(ParseLiteral("[1, 2]"), Variant(SafeArray::Of(VT_I4, {Variant(int32_t{1}), Variant(int32_t{2})})));
  EXPECT_EQ(ParseLiteral("[1, 'x']").Array()->elementType, VT_VARIANT);
  for (const char* bad : {"\"open", "bytes:abc", "[1, 2", "12x", "99999s", "", "'it''s'"})
    EXPECT_THROW(ParseLiteral(bad), ScriptError) << bad;
  for (const char* bad : {"frob X", "get", "put X", "call X(1,", "get #x", "wait -1"})
    EXPECT_THROW(ParseOperation(bad), ScriptError) << bad;
}

std::pair<int, std::string> Invoke(const std::string& args) {
  std::string cmd = std::string(QORINVOKE_TOOL) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(QorInvoke, DrivesTheStoreFromTheBuildRegistry) {
  auto [status, out] = Invoke(
      "QorLcs.Lcs.1 'put Name = \"Plant\"' 'call AddSection(\"\", \"Port\")' "
      "'call AddIntegerProperty(\"Port\", \"No\", 3)' 'get IntegerPropertyValue(\"port\", \"no\")' "
      "'put GenerateFormattedXml = 0' 'get LcsXml'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("ok\nok\nok\nI4 3\nok\nBSTR \"<?xml version=\\\"1.0\\\" encoding=\\\"iso-8859-1\\\" "
                     "standalone=\\\"yes\\\"?><LCS name=\\\"Plant\\\"><LCS name=\\\"Port\\\"><NTP_INT name=\\\"No\\\" "
                     "value=\\\"3\\\"/></LCS></LCS>\"\n"),
            std::string::npos)
      << out;
}

TEST(QorInvoke, FailuresPrintTheResultAndExitNonZero) {
  auto [status, out] = Invoke("--keep-going QorLcs.Lcs.1 'put Name = \"a.b\"' 'get LastErrorInfo'");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("error: E_FAIL (0x80004005)"), std::string::npos) << out;
  EXPECT_NE(out.find("BSTR \"SetName  Name <a.b> is not valid\""), std::string::npos) << out;

  std::tie(status, out) = Invoke("QorLcs.Lcs.1 'get NoSuchMember' 'get Name'");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("DISP_E_UNKNOWNNAME"), std::string::npos) << out;
  EXPECT_EQ(out.find("BSTR"), std::string::npos) << "stops at the first failure";

  std::tie(status, out) = Invoke("No.Such.Class 'get Name'");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("No.Such.Class is not registered"), std::string::npos) << out;
  EXPECT_EQ(Invoke("QorLcs.Lcs.1 'frob'").first, 2);
}

TEST(QorInvoke, PrintsEventsAndHandsBackByReferenceArguments) {
  auto [status, out] = Invoke("--events 0.05 QorTest.Echo.1 'call Echo(\"hi\")' 'get LastCode' 'wait 0.01'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "event Echoed(BSTR \"hi\", BYREF I2 13)\nBSTR \"hi\"\nI4 13\n");
}

}  // namespace

namespace {

TEST(QorVersion, EveryDeliverableCarriesAVersionBlock) {
  for (const char* file : {LCS_TOOL, QORINVOKE_TOOL, QORREGSVR_TOOL, QORLCS_LIBRARY}) {
    std::string cmd = std::string(QORVERSION_TOOL) + " " + file;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0) << file;
    EXPECT_NE(out.find("Translation    1033, code page 1252"), std::string::npos) << out;
    EXPECT_NE(out.find("LegalCopyright   Copyright (C) 2026 Qor Automation"), std::string::npos) << out;
  }
  std::string cmd = std::string(QORVERSION_TOOL) + " /bin/sh";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[256] = {};
  std::fread(buf, 1, sizeof buf - 1, p);
  EXPECT_EQ(WEXITSTATUS(::pclose(p)), 1);
  EXPECT_STREQ(buf, "no version information\n");
}

}  // namespace

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// A background `postrider listen` whose output goes to a file.
struct Listener {
  pid_t pid = -1;
  std::string out;
  Listener(const std::string& local, bool echo) {
    out = (std::filesystem::temp_directory_path() / ("postrider-" + std::to_string(::getpid()) + local.substr(1))).string();
    pid = ::fork();
    if (pid == 0) {
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      ::execl(POSTRIDER_TOOL, POSTRIDER_TOOL, "listen", local.c_str(), echo ? "--echo" : nullptr, nullptr);
      ::_exit(127);
    }
  }
  std::string Output() const {
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  ~Listener() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove(out);
  }
};

int PostriderSend(const std::string& args) {
  std::string cmd = std::string(POSTRIDER_TOOL) + " send " + args + " >/dev/null 2>&1";
  return WEXITSTATUS(std::system(cmd.c_str()));
}

TEST(PostriderTool, TwoProcessesExchangeMessagesBothWays) {
  int base = 20000 + (::getpid() % 10000);  // below the ephemeral range (32768 and up)
  std::string a = ":" + std::to_string(base), b = ":" + std::to_string(base + 1);
  Listener la(a, false), lb(b, true);
  // Wait for both to listen: a send succeeds only then.
  int status = 1;
  for (int i = 0; i < 50 && status != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = PostriderSend("127.0.0.1" + b + " 'hello b' --from " + a + " --timeout 2");
  }
  ASSERT_EQ(status, 0);
  // b echoes to a; a prints it.
  std::string got;
  for (int i = 0; i < 50 && got.find("hello b") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = la.Output();
  }
  EXPECT_NE(got.find("127.0.0.1" + b + "\thello b"), std::string::npos) << got;
  EXPECT_NE(lb.Output().find("127.0.0.1" + a + "\thello b"), std::string::npos) << lb.Output();
  EXPECT_EQ(PostriderSend("127.0.0.1:1 'nobody' --timeout 2"), 1) << "refused: MessageError, exit 1";
}

}  // namespace

namespace {

TEST(QorInvoke, DrivesTheMessengerControl) {
  int port = 10000 + (::getpid() % 10000);  // below the ephemeral range (32768 and up)
  std::string local = ":" + std::to_string(port), remote = "127.0.0.1:" + std::to_string(port);
  auto [status, out] = Invoke("--events 1 POSTRIDER.PostriderCtrl.1 'put LocalComputerAndPortName = \"" + local +
                              "\"' 'put RemoteComputerAndPortName = \"" + remote +
                              "\"' 'call CanReceive()' 'call Send(\"hello\")' 'call GetQueueSize(\"" + remote + "\")'");
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("ok\nok\nBOOL true\nI4 1\nI4 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("event Receive(BSTR \"" + remote + "\", BSTR \"hello\")"), std::string::npos) << out;
  EXPECT_NE(out.find("event MessageAck(I4 1, "), std::string::npos) << out;
}

}  // namespace
