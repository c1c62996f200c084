/*
 * Tests qorinvoke two ways: its script parser in-process through ParseOperation and ParseLiteral,
 * and the built tool run as a child through RunTool, with exact checks on standard output,
 * standard error and exit status. The child runs drive the QorLcs store, an echo test class and
 * the messenger control. The tests expect status 0 on success, 1 when an operation or object
 * creation fails, and 2 for a wrong command line or script.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "../common/Loopback.h"
#include "Script.h"
#include "ToolRun.h"

using namespace qor::tools;
using namespace qor::tools::testing;
using namespace qor::automation;

namespace {

TEST(QorInvokeScript, Operations) {
  // Double- and single-quoted texts both become strings, and a bare -3 becomes a 32-bit integer.
  Operation op = ParseOperation("call AddIntegerProperty(\"Port\", 'No', -3)");
  EXPECT_EQ(op.kind, Operation::Call);
  EXPECT_EQ(op.name, "AddIntegerProperty");
  ASSERT_EQ(op.args.size(), 3u);
  EXPECT_EQ(op.args[0], Variant(u"Port"));
  EXPECT_EQ(op.args[1], Variant(u"No"));
  EXPECT_EQ(op.args[2], Variant(int32_t{-3}));

  // "#5" names a member by number, so id is set and name stays empty.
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
  // The "s" suffix makes a 16-bit integer, which is why "99999s" below is refused: it does not fit
  // in int16.
  EXPECT_EQ(ParseLiteral("12s"), Variant(int16_t{12}));
  EXPECT_EQ(ParseLiteral("\"a\\\"b\\n\""), Variant(u"a\"b\n"));
  // Single quotes keep a backslash as it stands and have no escape for a quote, so "'it''s'" below
  // is refused.
  EXPECT_EQ(ParseLiteral("'no \\escapes'"), Variant(u"no \\escapes"));
  EXPECT_EQ(ParseLiteral("true"), Variant(true));
  EXPECT_TRUE(ParseLiteral("empty").IsEmpty());
  EXPECT_EQ(ParseLiteral("bytes:00ff"), Variant(SafeArray::Bytes(std::string("\0\xff", 2))));
  // An array whose elements share one type gets that element type (VT_I4 here); a mixed one falls
  // back to VT_VARIANT.
  EXPECT_EQ(ParseLiteral("[1, 2]"), Variant(SafeArray::Of(VT_I4, {Variant(int32_t{1}), Variant(int32_t{2})})));
  EXPECT_EQ(ParseLiteral("[1, 'x']").Array()->elementType, VT_VARIANT);
  for (const char* bad : {"\"open", "bytes:abc", "[1, 2", "12x", "99999s", "", "'it''s'"})
    EXPECT_THROW(ParseLiteral(bad), ScriptError) << bad;
  for (const char* bad : {"frob X", "get", "put X", "call X(1,", "get #x", "wait -1"})
    EXPECT_THROW(ParseOperation(bad), ScriptError) << bad;
}

ToolResult Invoke(const std::vector<std::string>& args) { return RunTool(QORINVOKE_TOOL, args); }

TEST(QorInvoke, DrivesTheStoreFromTheBuildRegistry) {
  ToolResult r = Invoke({"QorLcs.Lcs.1", "put Name = \"Plant\"", "call AddSection(\"\", \"Port\")",
                         "call AddIntegerProperty(\"Port\", \"No\", 3)", "get IntegerPropertyValue(\"port\", \"no\")",
                         "put GenerateFormattedXml = 0", "get LcsXml"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each put or call without a result prints "ok", and a result prints as its type and value with
  // inner quotes escaped. The lookup with "port" and "no" found "Port" and "No", so the store
  // matches these names regardless of case.
  EXPECT_EQ(r.out, "ok\nok\nok\nI4 3\nok\nBSTR \"<?xml version=\\\"1.0\\\" encoding=\\\"iso-8859-1\\\" "
                   "standalone=\\\"yes\\\"?><LCS name=\\\"Plant\\\"><LCS name=\\\"Port\\\"><NTP_INT name=\\\"No\\\" "
                   "value=\\\"3\\\"/></LCS></LCS>\"\n");
}

TEST(QorInvoke, FailuresPrintTheResultAndExitNonZero) {
  // With --keep-going, "get LastErrorInfo" still runs after the failed put; its text reaches
  // stdout while the exit status stays 1.
  ToolResult r = Invoke({"--keep-going", "QorLcs.Lcs.1", "put Name = \"a.b\"", "get LastErrorInfo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qorinvoke: put Name = \"a.b\": E_FAIL (0x80004005)\n");
  EXPECT_EQ(r.out, "BSTR \"SetName  Name <a.b> is not valid\"\n");

  // Without --keep-going, "get Name" never runs, so stdout stays empty.
  r = Invoke({"QorLcs.Lcs.1", "get NoSuchMember", "get Name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("qorinvoke: get NoSuchMember: DISP_E_UNKNOWNNAME (", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("): no member NoSuchMember\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "stops at the first failure";
  // An operation that cannot be parsed is a wrong script, so the status is 2 rather than 1.
  EXPECT_EQ(Invoke({"QorLcs.Lcs.1", "frob"}).status, 2);
}

// An unknown class says why, and says no more than it knows.
TEST(QorInvoke, UnknownClassesSayWhy) {
  ToolResult r = Invoke({"No.Such.Class", "get Name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No.Such.Class is not registered"), std::string::npos) << r.err;
  r = Invoke({"{00000000-0000-0000-0000-000000000000}", "get Name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qorinvoke: cannot create {00000000-0000-0000-0000-000000000000}: REGDB_E_CLASSNOTREG (0x80040154): "
                   "the null class identifier names no class\n");
}

// --registry names a file to read: one that cannot be read is named with the reason.
TEST(QorInvoke, RegistryFileThatCannotBeReadIsNamed) {
  TempDir dir;
  // TempDir's "/" gives a path string inside the folder; nothing creates missing.reg.
  ToolResult r = Invoke({"--registry", dir / "missing.reg", "QorLcs.Lcs.1", "get Name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qorinvoke: --registry " + (dir / "missing.reg") + ": No such file or directory\n");
  r = Invoke({"--registry", dir.Path(), "QorLcs.Lcs.1", "get Name"});
  EXPECT_EQ(r.err, "qorinvoke: --registry " + dir.Path() + ": is a directory\n");
  // --registry without its file is a wrong command line, so the status is 2.
  EXPECT_EQ(Invoke({"--registry"}).status, 2);
}

// The usage names every literal the operations take, and the exit statuses.
TEST(QorInvoke, UsageListsEveryLiteralAndTheExitStatuses) {
  ToolResult r = Invoke({"--help"});
  for (const char* literal : {"12s", "1.5", "'text'", "true", "false", "empty", "[1, 2]", "bytes:", "date:", "\\n"})
    EXPECT_NE(r.out.find(literal), std::string::npos) << literal;
  EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos) << r.out;
}

TEST(QorInvoke, RefusesABadNumberOfSeconds) {
  // "nan" parses as a number in many parsers, yet it is refused here along with the rest.
  for (const char* bad : {"abc", "-1", "1x", "", "nan"}) {
    ToolResult r = Invoke({"--events", bad, "QorLcs.Lcs.1", "get Name"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err, std::string("qorinvoke: --events takes a number of seconds, not ") + bad + "\n");
  }
}

// Texts typed in the locale's character set reach the object as the same characters, so the
// store folds "é" and "É" as one name; its answers print in the locale's set.
TEST(QorInvoke, SpeaksTheLocale) {
  ToolResult r = Invoke({"QorLcs.Lcs.1", "call AddSection(\"\", \"é\")", "get IsSection(\"\", \"É\")",
                         "get SectionNames(\"\")", "put Name = \"Ωmega\"", "get Name"});
  ASSERT_EQ(r.status, 0) << r.err;
  // "Ω" cannot be held in Windows-1252, so the store receives "?", and the warning on stderr
  // quotes the whole operation.
  EXPECT_EQ(r.out, "ok\nI4 1\nARRAY(BSTR, lb 0) [\"é\"]\nok\nBSTR \"?mega\"\n");
  EXPECT_EQ(r.err, "qorinvoke: warning: Windows-1252 cannot hold every character of \"put Name = \"Ωmega\"\"; each "
                   "such character became \"?\"\n");
}

TEST(QorInvoke, PrintsEventsAndHandsBackByReferenceArguments) {
  ToolResult r = Invoke({"--events", "0.05", "QorTest.Echo.1", "call Echo(\"hi\")", "get LastCode", "wait 0.01"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The event prints before the call's result, and Echoed's by-reference argument comes back as
  // "BYREF I2 13".
  EXPECT_EQ(r.out, "event Echoed(BSTR \"hi\", BYREF I2 13)\nBSTR \"hi\"\nI4 13\n");
}

TEST(QorInvoke, DrivesTheMessengerControl) {
  int port = qor::testing::FreePort();
  std::string local = ":" + std::to_string(port), remote = "127.0.0.1:" + std::to_string(port);
  // Local and remote use the same port, so the control sends to itself and Receive names the
  // remote address as the sender.
  ToolResult r = Invoke({"--events", "1", "POSTRIDER.PostriderCtrl.1", "put LocalComputerAndPortName = \"" + local + "\"",
                         "put RemoteComputerAndPortName = \"" + remote + "\"", "call CanReceive()",
                         "call Send(\"hello\\nthere\")", "call GetQueueSize(\"" + remote + "\")"});
  ASSERT_EQ(r.status, 0) << r.err;
  // In order: ok and ok for the two puts, BOOL true for CanReceive, I4 1 for Send, and I4 1 for
  // the queue size.
  EXPECT_NE(r.out.find("ok\nok\nBOOL true\nI4 1\nI4 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event Receive(BSTR \"" + remote + "\", BSTR \"hello\\nthere\")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event MessageAck(I4 1, "), std::string::npos) << r.out;
}

}  // namespace
