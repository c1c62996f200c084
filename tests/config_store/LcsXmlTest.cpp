/*
 * Tests the LCS XML writer and reader of CLayeredConfigStore and the LcsXmlCodec helpers for
 * base64 and leading numbers, byte for byte. Stores are filled with the Add calls and written by
 * GetLcsXml, either formatted with CRLF and two-space indents or compact. They are read back by
 * SetLcsXml or SetLcsXmlAsSection, and elements come out in the store's hash-index order. Refused
 * reads are checked for their exact message, the character index, and what the store keeps
 * afterwards. The deep fixture stacks documents that each stay within kMaxReadDepth into a tree
 * ten times deeper than one document may be.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>

#include "config_store/LayeredConfigStore.h"
#include "config_store/LcsXmlCodec.h"

using namespace qor::lcs;

namespace {

// Every written document starts with this declaration, and Doc puts it in front of a body for
// comparisons.
const std::string kDecl = R"(<?xml version="1.0" encoding="iso-8859-1" standalone="yes"?>)";

// If GetLcsXml refuses, Write fails the current test with the store's last error and returns an
// empty string.
std::string Write(CLayeredConfigStore& s, bool formatted = true) {
  std::string doc;
  EXPECT_TRUE(s.GetLcsXml(formatted, doc)) << s.LastErrorInfo();
  return doc;
}

std::string Doc(const std::string& body) { return kDecl + body; }

TEST(LcsXmlWrite, NamelessStoreCannotBeWritten) {
  CLayeredConfigStore s;
  std::string doc = "untouched";
  // A refused write leaves the output string as it was.
  EXPECT_FALSE(s.GetLcsXml(true, doc));
  EXPECT_EQ(s.LastErrorInfo(), "InternalGetLcsXml  EncodeName Failed for Name = <>");
  EXPECT_EQ(doc, "untouched");
}

TEST(LcsXmlWrite, LayoutFormattedAndCompactByteForByte) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.SetName("SerialLink3"));
  EXPECT_EQ(Write(s), kDecl + "\r\n<LCS name=\"SerialLink3\">\r\n</LCS>\r\n");
  // Compact output drops even the CRLF after the declaration.
  EXPECT_EQ(Write(s, false), kDecl + "<LCS name=\"SerialLink3\"></LCS>");

  ASSERT_TRUE(s.AddSection("", "ChronicleNT3X"));
  ASSERT_TRUE(s.AddIntegerProperty("ChronicleNT3X", "MaxNoOfEvents", 50));
  ASSERT_TRUE(s.AddTextProperty("ChronicleNT3X", "LogFile", "EventLog.csv"));
  ASSERT_TRUE(s.AddBooleanProperty("ChronicleNT3X", "Logging", 0));
  ASSERT_TRUE(s.AddIntegerProperty("", "PortNo", 1));
  ASSERT_TRUE(s.AddTextProperty("", "LogFile", "RS232Log.log"));
  ASSERT_TRUE(s.AddBooleanProperty("", "ShowInMessages", 1));
  // Index order: MAXNOOFEVENTS and SHOWINMESSAGES in bucket 0, PORTNO 2, LOGGING 6, LOGFILE 7.
  EXPECT_EQ(Write(s), kDecl +
                          "\r\n"
                          "<LCS name=\"SerialLink3\">\r\n"
                          "  <LCS name=\"ChronicleNT3X\">\r\n"
                          "    <NTP_INT name=\"MaxNoOfEvents\" value=\"50\"/>\r\n"
                          "    <NTP_BOOL name=\"Logging\" value=\"false\"/>\r\n"
                          "    <NTP_TXT name=\"LogFile\" value=\"EventLog.csv\"/>\r\n"
                          "  </LCS>\r\n"
                          "  <NTP_BOOL name=\"ShowInMessages\" value=\"true\"/>\r\n"
                          "  <NTP_INT name=\"PortNo\" value=\"1\"/>\r\n"
                          "  <NTP_TXT name=\"LogFile\" value=\"RS232Log.log\"/>\r\n"
                          "</LCS>\r\n");
  EXPECT_EQ(Write(s, false), kDecl +
                                 "<LCS name=\"SerialLink3\"><LCS name=\"ChronicleNT3X\">"
                                 "<NTP_INT name=\"MaxNoOfEvents\" value=\"50\"/>"
                                 "<NTP_BOOL name=\"Logging\" value=\"false\"/>"
                                 "<NTP_TXT name=\"LogFile\" value=\"EventLog.csv\"/></LCS>"
                                 "<NTP_BOOL name=\"ShowInMessages\" value=\"true\"/>"
                                 "<NTP_INT name=\"PortNo\" value=\"1\"/>"
                                 "<NTP_TXT name=\"LogFile\" value=\"RS232Log.log\"/></LCS>");
}

// One property of each kind: how it is written, and what reading that text back gives.
struct ValueCase {
  const char* label;
  std::function<void(CLayeredConfigStore&)> add;
  // element is the property's compact text, which the test compares exactly. checkRead inspects
  // the store that read it back.
  std::string element;  // as written, compact
  std::function<void(CLayeredConfigStore&)> checkRead;
};

class LcsXmlValues : public ::testing::TestWithParam<ValueCase> {};

// Each case is written compact and compared to its exact element, read into a fresh store and
// checked, then written again to the same bytes. So reading undoes writing for that value.
TEST_P(LcsXmlValues, WriteExactlyAndReadBack) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.SetName("R"));
  GetParam().add(s);
  std::string doc = Write(s, false);
  EXPECT_EQ(doc, Doc("<LCS name=\"R\">" + GetParam().element + "</LCS>"));
  CLayeredConfigStore back;
  ASSERT_TRUE(back.SetLcsXml(doc)) << back.LastErrorInfo();
  GetParam().checkRead(back);
  EXPECT_EQ(Write(back, false), doc);
}

// Bytes(n) makes byte i from i*7 cut to a char, so values wrap past 255 and include high bytes.
// Byte 37, for example, is 259 - 256 = 3.
std::string Bytes(std::size_t n) {
  std::string b;
  for (std::size_t i = 0; i < n; ++i) b += static_cast<char>(i * 7);
  return b;
}
// Bytes(57), Bytes(58) and Bytes(114) in base64 by an independent encoder, without line breaks.
const std::string kBytes57Base64 = "AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71/AMKERgfJi00O0JJUFdeZWxzeoGI";
// 57 bytes fill exactly one 76-character line (57 / 3 * 4). The 58th byte starts a second line as
// a padded four-character group.
const std::string kBytes58Tail = "jw==";
// 114 bytes fill two full lines, each followed by a line feed.
const std::string kBytes114Tail = "j5adpKuyucDHztXc4+rx+P8GDRQbIikwNz5FTFNaYWhvdn2Ei5KZoKeutbzDytHY3+bt9PsCCRAX";

template <class T, class Getter>
std::function<void(CLayeredConfigStore&)> Expect(Getter get, T expected) {
  return [=](CLayeredConfigStore& s) {
    T v{};
    ASSERT_TRUE((s.*get)("", "v", v)) << s.LastErrorInfo();
    EXPECT_EQ(v, expected);
  };
}

// The cases show how each kind is written. All five XML specials are escaped, and text that is
// already an entity is escaped again. CR, LF, tab and high bytes are written raw. Boolean -1 is
// written as false. Doubles get six fixed decimals, so 1e-7 reads back as 0 and -1e20 is written
// in full. Binary is base64 with a line feed after each full line. Names are escaped like values.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LcsXmlValues,
    ::testing::Values(
        ValueCase{"TextEscapes", [](auto& s) { s.AddTextProperty("", "v", "a<b & 'c' \"d\" >"); },
                  R"(<NTP_TXT name="v" value="a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt;"/>)",
                  Expect(&CLayeredConfigStore::GetTextPropertyValue, std::string("a<b & 'c' \"d\" >"))},
        ValueCase{"TextReferenceIsNotUnescapedTwice", [](auto& s) { s.AddTextProperty("", "v", "&lt;"); },
                  R"(<NTP_TXT name="v" value="&amp;lt;"/>)",
                  Expect(&CLayeredConfigStore::GetTextPropertyValue, std::string("&lt;"))},
        ValueCase{"TextLineBreakAndHighBytesRaw", [](auto& s) { s.AddTextProperty("", "v", "a\r\nb\t\xe9"); },
                  "<NTP_TXT name=\"v\" value=\"a\r\nb\t\xe9\"/>",
                  Expect(&CLayeredConfigStore::GetTextPropertyValue, std::string("a\r\nb\t\xe9"))},
        ValueCase{"BooleanMinusOneIsFalse", [](auto& s) { s.AddBooleanProperty("", "v", -1); },
                  R"(<NTP_BOOL name="v" value="false"/>)",
                  Expect(&CLayeredConfigStore::GetBooleanPropertyValue, int32_t{0})},
        ValueCase{"IntegerNegative", [](auto& s) { s.AddIntegerProperty("", "v", -2147483647 - 1); },
                  R"(<NTP_INT name="v" value="-2147483648"/>)",
                  Expect(&CLayeredConfigStore::GetIntegerPropertyValue, int32_t{-2147483647 - 1})},
        ValueCase{"DoubleSixDecimals", [](auto& s) { s.AddFloatingPointProperty("", "v", 0.1); },
                  R"(<NTP_FP name="v" value="0.100000"/>)",
                  Expect(&CLayeredConfigStore::GetFloatingPointPropertyValue, 0.1)},
        ValueCase{"DoubleFinerDigitsLost", [](auto& s) { s.AddFloatingPointProperty("", "v", 1e-7); },
                  R"(<NTP_FP name="v" value="0.000000"/>)",
                  Expect(&CLayeredConfigStore::GetFloatingPointPropertyValue, 0.0)},
        ValueCase{"DoubleLargeNoExponent", [](auto& s) { s.AddFloatingPointProperty("", "v", -1e20); },
                  R"(<NTP_FP name="v" value="-100000000000000000000.000000"/>)",
                  Expect(&CLayeredConfigStore::GetFloatingPointPropertyValue, -1e20)},
        ValueCase{"DoubleInfinity",
                  [](auto& s) { s.AddFloatingPointProperty("", "v", -std::numeric_limits<double>::infinity()); },
                  R"(<NTP_FP name="v" value="-inf"/>)",
                  Expect(&CLayeredConfigStore::GetFloatingPointPropertyValue,
                         -std::numeric_limits<double>::infinity())},
        ValueCase{"Binary57BytesEndsWithLineFeed", [](auto& s) { s.AddBinaryProperty("", "v", Bytes(57)); },
                  "<NTP_BIN name=\"v\" value=\"" + kBytes57Base64 + "\n\"/>",
                  Expect(&CLayeredConfigStore::GetBinaryPropertyValue, Bytes(57))},
        ValueCase{"Binary58Bytes", [](auto& s) { s.AddBinaryProperty("", "v", Bytes(58)); },
                  "<NTP_BIN name=\"v\" value=\"" + kBytes57Base64 + "\n" + kBytes58Tail + "\"/>",
                  Expect(&CLayeredConfigStore::GetBinaryPropertyValue, Bytes(58))},
        ValueCase{"BinaryEmpty", [](auto& s) { s.AddBinaryProperty("", "v", ""); },
                  R"(<NTP_BIN name="v" value=""/>)",
                  Expect(&CLayeredConfigStore::GetBinaryPropertyValue, std::string())},
        ValueCase{"NameEscaped", [](auto& s) { s.AddTextProperty("", "<&>", "x"); },
                  R"(<NTP_TXT name="&lt;&amp;&gt;" value="x"/>)",
                  [](CLayeredConfigStore& s) { EXPECT_TRUE(s.IsProperty("", "<&>")); }}),
    [](const auto& row) { return std::string(row.param.label); });

// One byte gives two characters plus "==", two give three plus "=". Decoding reads groups of four
// and skips characters outside the alphabet, including line feeds. A padded group in the middle
// does not stop it: "QUI=QQ==" gives "ABA".
TEST(LcsXmlCodec, Base64LinesAndPadding) {
  EXPECT_EQ(EncodeBase64("A"), "QQ==");
  EXPECT_EQ(EncodeBase64("AB"), "QUI=");
  EXPECT_EQ(EncodeBase64(Bytes(57)), kBytes57Base64 + "\n");
  EXPECT_EQ(EncodeBase64(Bytes(58)), kBytes57Base64 + "\n" + kBytes58Tail);
  EXPECT_EQ(EncodeBase64(Bytes(114)), kBytes57Base64 + "\n" + kBytes114Tail + "\n")
      << "a line feed after each full line";
  EXPECT_EQ(DecodeBase64(kBytes57Base64 + "\n" + kBytes58Tail), Bytes(58));
  EXPECT_EQ(DecodeBase64(kBytes57Base64 + kBytes114Tail), Bytes(114));
  EXPECT_EQ(DecodeBase64("QQ="), "") << "fewer than four characters give nothing";
  EXPECT_EQ(DecodeBase64("Q Q\n=*="), "A") << "characters outside the alphabet are skipped";
  EXPECT_EQ(DecodeBase64("QUI=QQ=="), "ABA");
  EXPECT_EQ(DecodeBase64("QUJD" "QUI"), "ABCAB") << "a last group without padding reads as padded";
}

TEST(LcsXmlCodec, LeadingNumbers) {
  // The number is read after leading whitespace and the rest is ignored. No digits give 0, and
  // integers are clamped to the 32-bit limits.
  EXPECT_EQ(LeadingInt32("12abc"), 12);
  EXPECT_EQ(LeadingInt32(" \t-7"), -7);
  EXPECT_EQ(LeadingInt32("+3"), 3);
  EXPECT_EQ(LeadingInt32("abc"), 0);
  EXPECT_EQ(LeadingInt32("99999999999"), 2147483647);
  EXPECT_EQ(LeadingInt32("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(LeadingDouble(" 1.5e3xyz"), 1500.0);
  EXPECT_EQ(LeadingDouble("-.25"), -0.25);
  EXPECT_EQ(LeadingDouble("x"), 0.0);
  EXPECT_EQ(LeadingDouble("--1"), 0.0);
  // A double out of range becomes infinity or 0 rather than failing, and "nan" reads as NaN.
  EXPECT_EQ(LeadingDouble("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(LeadingDouble("1e-999"), 0.0);
  EXPECT_TRUE(std::isnan(LeadingDouble("nan")));
}

// Documents that read, and what they give.
TEST(LcsXmlRead, AcceptsWhatTheWriterMakesAndIgnoresLayout) {
  // Text before the root, extra attributes, whitespace between elements and anything after the
  // root's end tag are ignored. Boolean words are matched without case, and integers take only
  // their leading digits.
  std::string doc =
      "junk <LCS   name=\"Root\" extra>\n\t<NTP_BOOL name=\"a\" value=\"TRUE\"/>"
      "<NTP_BOOL name=\"b\" value=\"False\"/><NTP_INT name=\"i\" value=\"12abc\"/>"
      "<LCS name=\"Port\"><LCS name=\"port\"></LCS></LCS><NTP_TXT name=\"Port\" value=\"\"/>"
      "</LCS> trailing <NTP_INT name=\"later\" value=\"1\"/>";
  CLayeredConfigStore s;
  ASSERT_TRUE(s.SetLcsXml(doc)) << s.LastErrorInfo();
  EXPECT_EQ(s.Name(), "Root");
  int32_t v;
  ASSERT_TRUE(s.GetBooleanPropertyValue("", "a", v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(s.GetBooleanPropertyValue("", "b", v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(s.GetIntegerPropertyValue("", "i", v));
  EXPECT_EQ(v, 12);
  // The section Port holds a section port: at different levels, names that differ only in case are
  // allowed.
  EXPECT_TRUE(s.IsSection("Port", "port"));
  EXPECT_TRUE(s.IsProperty("", "port")) << "a section and a property may share a name";
  EXPECT_FALSE(s.IsProperty("", "later"));

  // Sections read are dirty, properties read are clean.
  ASSERT_TRUE(s.GetSectionIsDirtyState("Port", "port", v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(s.GetPropertyIsDirtyState("", "a", v));
  EXPECT_EQ(v, 0);
  // The root's own flag reads 1 after the read.
  EXPECT_EQ(s.OwnDirtyFlag(), 1);
}

struct ReadFailure {
  const char* label;
  std::string doc;
  std::string message;
};

class LcsXmlReadFailures : public ::testing::TestWithParam<ReadFailure> {};

// Each bad document is refused with its exact message. The property added before is gone
// afterwards, so a refused read does not keep the old content.
TEST_P(LcsXmlReadFailures, ReportThePosition) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.AddTextProperty("", "old", "content goes first"));
  EXPECT_FALSE(s.SetLcsXml(GetParam().doc));
  EXPECT_EQ(s.LastErrorInfo(), GetParam().message);
  EXPECT_FALSE(s.IsProperty("", "old"));
}

// The index 12 is the closing quote of the root's name. Duplicates report the closing quote of the
// duplicate's last attribute: 69 = 14 + 29 + 26 for the second property, and 46 = 14 + 14 + 6 + 12
// for the second section.
INSTANTIATE_TEST_SUITE_P(
    Documents, LcsXmlReadFailures,
    ::testing::Values(
        ReadFailure{"Empty", "", "SetLcsXml  Invalid parameter"},
        ReadFailure{"NoRoot", "<NTP_INT name=\"a\" value=\"1\"/>", "SetLcsXml  FindLayeredConfigStoreName Failed"},
        ReadFailure{"EmptyRootName", "<LCS name=\"\"></LCS>", "SetLcsXml  FindLayeredConfigStoreName Failed"},
        ReadFailure{"DottedRootName", "<LCS name=\"a.b\"></LCS>", "SetLcsXml  FindLayeredConfigStoreName Failed"},
        ReadFailure{"RootNameAtEnd", "<LCS name=\"R\"", "InternalSetLcsXml  Parsingerror at characterindex: 12"},
        ReadFailure{"NoEndTag", "<LCS name=\"R\"><NTP_INT name=\"a\" value=\"1\"/>",
                    "InternalSetLcsXml  Parsingerror at characterindex: 12"},
        ReadFailure{"BooleanYes", "<LCS name=\"R\"><NTP_BOOL name=\"a\" value=\"yes\"/></LCS>",
                    "DecodeAndInsertProperty  DecodeProperty failed at characterindex: 12"},
        ReadFailure{"IntegerEmpty", "<LCS name=\"R\">  <NTP_INT name=\"a\" value=\"\"/></LCS>",
                    "DecodeAndInsertProperty  DecodeProperty failed at characterindex: 12"},
        ReadFailure{"UnknownKind", "<LCS name=\"R\"><NTP_XX name=\"a\" value=\"1\"/></LCS>",
                    "DecodeAndInsertProperty  DecodeProperty failed at characterindex: 12"},
        ReadFailure{"DuplicatePropertyOtherCase",
                    "<LCS name=\"R\"><NTP_INT name=\"a\" value=\"1\"/><NTP_INT name=\"A\" value=\"2\"/></LCS>",
                    "DecodeAndInsertProperty  Property <A> already exists at characterindex: 69"},
        ReadFailure{"DuplicateSection", "<LCS name=\"R\"><LCS name=\"s\"></LCS><LCS name=\"S\"></LCS></LCS>",
                    "DecodeAndInsertLayeredConfigStore  LayeredConfigStore <S> already exists at characterindex: 46"},
        ReadFailure{"NestedNameMissing", "<LCS name=\"R\"><LCS nam=\"s\"></LCS></LCS>",
                    "DecodeAndInsertLayeredConfigStore  FindLayeredConfigStoreName failed at characterindex: 12"}),
    [](const auto& row) { return std::string(row.param.label); });

// The document lacks the root's end tag. The root name and the section In with its property, read
// before the error, stay in the store.
TEST(LcsXmlRead, FailureKeepsRootNameAndWhatWasReadBefore) {
  CLayeredConfigStore s;
  ASSERT_FALSE(s.SetLcsXml("<LCS name=\"R\"><LCS name=\"In\"><NTP_INT name=\"a\" value=\"1\"/></LCS>"));
  EXPECT_EQ(s.LastErrorInfo(), "InternalSetLcsXml  Parsingerror at characterindex: 59");
  EXPECT_EQ(s.Name(), "R");
  EXPECT_TRUE(s.IsProperty("In", "a")) << "the nested section stays filed with what was read";
}

TEST(LcsXmlRead, DeepNestingIsRefusedAtTheSectionTooDeep) {
  const int limit = CLayeredConfigStore::kMaxReadDepth;
  // ok nests limit sections under the root, which the reader takes. deep nests one more.
  std::string ok = "<LCS name=\"R\">";
  for (int i = 0; i < limit; ++i) ok += "<LCS name=\"s\">";
  for (int i = 0; i <= limit; ++i) ok += "</LCS>";
  CLayeredConfigStore s;
  ASSERT_TRUE(s.SetLcsXml(ok)) << s.LastErrorInfo();
  std::string written;
  ASSERT_TRUE(s.GetLcsXml(false, written));
  EXPECT_EQ(written, Doc(ok));

  std::string deep = "<LCS name=\"R\">";
  for (int i = 0; i <= limit; ++i) deep += "<LCS name=\"s\">";
  // Each "<LCS name=\"s\">" is 14 characters, so deep.size() - 14 is where the first section past
  // the limit starts.
  std::size_t tooDeep = deep.size() - 14;
  for (int i = 0; i <= limit + 1; ++i) deep += "</LCS>";
  EXPECT_FALSE(s.SetLcsXml(deep));
  EXPECT_EQ(s.LastErrorInfo(), "InternalSetLcsXml  Parsingerror at characterindex: " + std::to_string(tooDeep));
}

// A store ten times deeper than a document may be, stacked from documents that each stay within
// the reader's limit, as a host can build it. Writing it, the dirty walks and freeing it must cost
// no call stack per level.
class LcsXmlDeep : public ::testing::Test {
 protected:
  // The outermost section of a document counts toward its depth when read as a section, so
  // Document(k) has exactly kLevels sections.
  static constexpr int kLevels = CLayeredConfigStore::kMaxReadDepth;  // sections per document
  static constexpr int kDocuments = 10;

  // kLevels nested sections "s"; the innermost holds the integer k.
  static std::string Document(int k) {
    // The integer is named k in every document; only its value tells them apart.
    std::string doc;
    for (int i = 0; i < kLevels; ++i) doc += "<LCS name=\"s\">";
    doc += "<NTP_INT name=\"k\" value=\"" + std::to_string(k) + "\"/>";
    for (int i = 0; i < kLevels; ++i) doc += "</LCS>";
    return doc;
  }
  // The dotted path of the first `depth` sections.
  static std::string PathOf(int depth) {
    // PathOf(0) is "", the root; PathOf(2) is "s.s".
    std::string path;
    for (int i = 0; i < depth; ++i) path += i == 0 ? "s" : ".s";
    return path;
  }
  // Each document goes in below the innermost section of the one before.
  static void Build(CLayeredConfigStore& s) {
    // Document k goes below the path of k*kLevels sections. So the bottom lies at depth
    // kDocuments*kLevels, and integer k sits at depth (k+1)*kLevels.
    ASSERT_TRUE(s.SetName("Deep"));
    for (int k = 0; k < kDocuments; ++k)
      ASSERT_TRUE(s.SetLcsXmlAsSection(PathOf(k * kLevels), Document(k))) << s.LastErrorInfo();
  }
};

TEST_F(LcsXmlDeep, WritesTheWholeTreeAndReadsBackWhatTheReaderTakes) {
  CLayeredConfigStore s;
  Build(s);
  const int depth = kLevels * kDocuments;
  std::string body;  // what the section "s" of the root writes, compact
  for (int i = 0; i < depth; ++i) body += "<LCS name=\"s\">";
  // The expected body is built from the bottom up. The integer of document k comes just before the
  // end tag at depth (k+1)*kLevels, hence level / kLevels - 1.
  for (int level = depth; level >= 1; --level) {
    if (level % kLevels == 0)
      body += "<NTP_INT name=\"k\" value=\"" + std::to_string(level / kLevels - 1) + "\"/>";
    body += "</LCS>";
  }
  std::string written;
  ASSERT_TRUE(s.GetLcsXml(false, written)) << s.LastErrorInfo();
  // Comparing with == under EXPECT_TRUE prints only the message on failure, not the huge strings.
  EXPECT_TRUE(written == Doc("<LCS name=\"Deep\">" + body + "</LCS>")) << "the deep document differs";
  std::string section;
  ASSERT_TRUE(s.GetSectionAsLcsXml("", "s", false, section)) << s.LastErrorInfo();
  EXPECT_TRUE(section == Doc(body)) << "the deep section's document differs";

  int32_t k = -1;
  ASSERT_TRUE(s.GetIntegerPropertyValue(PathOf(depth), "k", k));
  EXPECT_EQ(k, kDocuments - 1);
  // The lowest document's worth of sections reads back and writes the same again.
  std::string slice;
  // PathOf(depth - kLevels) with "s" is the outermost section of the last document, so its text
  // equals Document(kDocuments - 1) with the declaration.
  ASSERT_TRUE(s.GetSectionAsLcsXml(PathOf(depth - kLevels), "s", false, slice)) << s.LastErrorInfo();
  EXPECT_TRUE(slice == Doc(Document(kDocuments - 1)));
  CLayeredConfigStore back;
  ASSERT_TRUE(back.SetLcsXml(slice)) << back.LastErrorInfo();
  std::string again;
  ASSERT_TRUE(back.GetLcsXml(false, again));
  EXPECT_TRUE(again == slice);

  // The whole document is deeper than the reader takes: refused at the first section too deep,
  // after the store's old content was freed.
  ASSERT_FALSE(s.SetLcsXml(written));
  // The declaration, the root tag and kLevels sections of 14 characters each come before the first
  // section past the limit, which is where the error points.
  std::size_t tooDeep = kDecl.size() + std::string("<LCS name=\"Deep\">").size() + 14u * kLevels;
  EXPECT_EQ(s.LastErrorInfo(), "InternalSetLcsXml  Parsingerror at characterindex: " + std::to_string(tooDeep));
}

// Build leaves the store dirty. Clearing it at the root clears down to the bottom, and one dirty
// property at the bottom makes the whole store dirty again. Clearing section s at the root clears
// that bottom property as well.
TEST_F(LcsXmlDeep, DirtyWalksReachTheBottom) {
  CLayeredConfigStore s;
  Build(s);
  const std::string bottom = PathOf(kLevels * kDocuments);
  int32_t v = -1;
  ASSERT_TRUE(s.GetIsDirtyState(v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(s.SetIsDirtyState(0));
  ASSERT_TRUE(s.GetIsDirtyState(v));
  EXPECT_EQ(v, 0) << "clearing reaches every section";
  ASSERT_TRUE(s.SetPropertyIsDirtyState(bottom, "k", 1));
  ASSERT_TRUE(s.GetIsDirtyState(v));
  EXPECT_EQ(v, 1) << "a dirty property at the bottom makes the store dirty";
  ASSERT_TRUE(s.SetSectionIsDirtyState("", "s", 0));
  ASSERT_TRUE(s.GetSectionIsDirtyState("", "s", v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(s.GetPropertyIsDirtyState(bottom, "k", v));
  EXPECT_EQ(v, 0);
}

TEST_F(LcsXmlDeep, IsFreedByEveryWayOfRemovingIt) {
  {
    CLayeredConfigStore s;
    Build(s);
  }  // the destructor
  CLayeredConfigStore s;
  Build(s);
  // The tree is cut halfway down, then removed at the top, then rebuilt each time so that every
  // one of the five ways of freeing it runs on a full tree.
  ASSERT_TRUE(s.RemoveSection(PathOf(kLevels * kDocuments / 2), "s"));
  EXPECT_FALSE(s.IsSection(PathOf(kLevels * kDocuments / 2), "s"));
  ASSERT_TRUE(s.RemoveSection("", "s"));
  Build(s);
  ASSERT_TRUE(s.RemoveAllContent());
  EXPECT_FALSE(s.IsSection("", "s"));
  Build(s);
  ASSERT_TRUE(s.SetLcsXml("<LCS name=\"Shallow\"></LCS>"));
  EXPECT_FALSE(s.IsSection("", "s"));
}

// Formatted, every line is indented by its depth: this store would take some 20 GB. The write must
// fail with a message, not throw into the host; a small address space makes it fail early.
TEST_F(LcsXmlDeep, FormattedWriteBeyondMemoryFailsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit this test sets";
#endif
  // This runs in a death-test child, so the 1 GiB address-space limit stays out of the other
  // tests. The child exits 0 only if GetLcsXml returned false, left doc unchanged and set
  // "Internal error".
  auto writeWithinOneGigabyte = [] {
    rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
    setrlimit(RLIMIT_AS, &limit);
    CLayeredConfigStore s;
    Build(s);
    std::string doc = "untouched";
    bool failedCleanly = !s.GetLcsXml(true, doc) && doc == "untouched" &&
                         s.LastErrorInfo() == "InternalGetLcsXml  Internal error";
    std::exit(failedCleanly ? 0 : 1);
  };
  EXPECT_EXIT(writeWithinOneGigabyte(), ::testing::ExitedWithCode(0), "");
}

TEST(LcsXmlRead, DocumentOrderSurvivesARoundTrip) {
  // Keys in one bucket (A and R share 14) come back in the order the document has them.
  for (const char* body : {"<NTP_INT name=\"A\" value=\"1\"/><NTP_INT name=\"R\" value=\"2\"/>",
                           "<NTP_INT name=\"R\" value=\"2\"/><NTP_INT name=\"A\" value=\"1\"/>"}) {
    std::string doc = Doc("<LCS name=\"X\">" + std::string(body) + "</LCS>");
    CLayeredConfigStore s;
    ASSERT_TRUE(s.SetLcsXml(doc));
    // Both orders write back as they were read, so reading keeps the document's order within
    // bucket 14 either way round.
    EXPECT_EQ(Write(s, false), doc);
  }
}

TEST(LcsXmlSection, MovesASubtreeBetweenStores) {
  CLayeredConfigStore a;
  ASSERT_TRUE(a.SetName("A"));
  ASSERT_TRUE(a.AddSection("", "Inner"));
  ASSERT_TRUE(a.AddSection("Inner", "Deeper"));
  ASSERT_TRUE(a.AddTextProperty("Inner.Deeper", "t", "x"));
  ASSERT_TRUE(a.AddIntegerProperty("Inner", "i", 3));
  std::string section;
  // "inner" finds Inner. The section is written on its own at level 0, with its stored spelling.
  ASSERT_TRUE(a.GetSectionAsLcsXml("", "inner", true, section));
  EXPECT_EQ(section.substr(0, kDecl.size() + 2), kDecl + "\r\n");
  // 20 is the 18 characters of "<LCS name=\"Inner\">" plus CRLF.
  EXPECT_EQ(section.substr(kDecl.size() + 2, 20), "<LCS name=\"Inner\">\r\n") << "the section is level 0";

  CLayeredConfigStore b;
  ASSERT_TRUE(b.SetName("B"));
  ASSERT_TRUE(b.AddSection("", "Host"));
  ASSERT_TRUE(b.SetIsDirtyState(0));
  // Filed below Host, the read sections are dirty and the properties clean, as with SetLcsXml.
  // Writing the section again gives the same text.
  ASSERT_TRUE(b.SetLcsXmlAsSection("Host", section)) << b.LastErrorInfo();
  int32_t v;
  ASSERT_TRUE(b.GetIntegerPropertyValue("Host.Inner", "i", v));
  EXPECT_EQ(v, 3);
  ASSERT_TRUE(b.GetSectionIsDirtyState("Host.Inner", "Deeper", v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(b.GetPropertyIsDirtyState("Host.Inner.Deeper", "t", v));
  EXPECT_EQ(v, 0);
  std::string again;
  ASSERT_TRUE(b.GetSectionAsLcsXml("Host", "Inner", true, again));
  EXPECT_EQ(again, section);

  // Filing the same section again fails because Inner already exists in Host.
  EXPECT_FALSE(b.SetLcsXmlAsSection("Host", section));
  EXPECT_EQ(b.LastErrorInfo(), "SetLcsXmlAsSection  Section name <Inner> already exists in path <Host>");
  EXPECT_FALSE(b.SetLcsXmlAsSection("Nope", section));
  EXPECT_EQ(b.LastErrorInfo(), "SetLcsXmlAsSection  Path <Nope> is not valid");
  EXPECT_FALSE(b.SetLcsXmlAsSection("", "no root here"));
  EXPECT_EQ(b.LastErrorInfo(), "SetLcsXmlAsSection  Name not found");
  EXPECT_FALSE(b.SetLcsXmlAsSection("", "<LCS name=\"Half\"><NTP_INT name=\"a\" value=\"\"/></LCS>"));
  // Index 15 is the closing quote of the root name "Half".
  EXPECT_EQ(b.LastErrorInfo(), "DecodeAndInsertProperty  DecodeProperty failed at characterindex: 15");
  EXPECT_FALSE(b.IsSection("", "Half")) << "a failed read files nothing";

  // Three refusals: a path that does not exist, a dotted section name, and a section that is not
  // there, each with its own message.
  EXPECT_FALSE(b.GetSectionAsLcsXml("Nope", "x", true, again));
  EXPECT_EQ(b.LastErrorInfo(), "GetSectionAsLcsXml  Path <Nope> is not valid");
  EXPECT_FALSE(b.GetSectionAsLcsXml("", "a.b", true, again));
  EXPECT_EQ(b.LastErrorInfo(), "GetSectionAsLcsXml  Section name <a.b> is not valid");
  EXPECT_FALSE(b.GetSectionAsLcsXml("", "x", true, again));
  EXPECT_EQ(b.LastErrorInfo(), "GetSectionAsLcsXml  Section name <x> not found in path <>");
}

}  // namespace
