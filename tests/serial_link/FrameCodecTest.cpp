/*
 * Checks the serial link's frame codec through its free functions: the protocol table and its
 * fallback, the two-digit hex checksum over a frame's bytes, and how frames split into fields and
 * are shown. Each test feeds literal frames and compares with exact expected strings, so no state
 * is shared between tests.
 */
#include <gtest/gtest.h>

#include "serial_link/FrameCodec.h"

using namespace qor::serial;

namespace {

TEST(FrameCodec, ProtocolTable) {
  EXPECT_STREQ(ProtocolFor(2).caption, "2. <STX><Data><Checksum><ETX>");
  EXPECT_EQ(ProtocolFor(3).start, "\x01\x02");
  EXPECT_EQ(ProtocolFor(4).end, "\x03\r");
  EXPECT_EQ(ProtocolFor(5).start, "");
  EXPECT_TRUE(ProtocolFor(2).checksum);
  // Any number outside the table, whether zero, negative or large, falls back to protocol 1.
  for (int other : {0, 6, -1, 1000}) EXPECT_EQ(ProtocolFor(other).number, 1) << other;
}

TEST(FrameCodec, Checksum) {
  EXPECT_EQ(ChecksumDigits(ByteSum("abc")), "26") << "294 = 0x126, last two digits";
  EXPECT_EQ(ChecksumDigits(0x0A), "0A");
  EXPECT_TRUE(VerifyChecksum("\x02" "abc;26\x03", ';'));
  EXPECT_FALSE(VerifyChecksum("\x02" "abc;27\x03", ';'));
  // A checksum with one digit fails, even though it is a prefix of the right one.
  EXPECT_FALSE(VerifyChecksum("\x02" "abc;2\x03", ';'));
  EXPECT_TRUE(VerifyChecksum("  \x02Z;5A\x03\r\n", ';')) << "control characters and blanks are trimmed";
  EXPECT_FALSE(VerifyChecksum("\x02" "a;61\x03", '|')) << "no separator: empty checksum";
}

TEST(FrameCodec, LowerCaseDigitsFail) {
  // 'J' = 74 = 0x4A
  EXPECT_TRUE(VerifyChecksum("J;4A", ';'));
  // The digits are compared as text, so a lower-case digit does not match the upper-case digit
  // that ChecksumDigits writes.
  EXPECT_FALSE(VerifyChecksum("J;4a", ';'));
}

TEST(FrameCodec, FieldsAndDisplay) {
  std::vector<std::string> fields;
  // A separator inside quotes does not split. Empty fields and the blanks and control characters
  // around the frame are dropped.
  ForEachCommandField("\x02 Cmd;text=\"a;b\";;x \x03", ';', false,
                      [&](std::string_view f) { fields.emplace_back(f); });
  EXPECT_EQ(fields, (std::vector<std::string>{"Cmd", "text=\"a;b\"", "x"}));
  fields.clear();
  // The unclosed quote hides the separator before B, so the whole quoted tail is lost.
  ForEachCommandField("A;\"open;B", ';', false, [&](std::string_view f) { fields.emplace_back(f); });
  EXPECT_EQ(fields, (std::vector<std::string>{"A"})) << "text after the last unquoted separator is dropped";

  EXPECT_EQ(DisplayField("text=\"a;b\""), "text=a;b");
  EXPECT_EQ(DisplayField("\"say \"\"hi\"\"\" tail"), "say \"hi\"");
  EXPECT_EQ(DisplayField("\"open"), "ope") << "no closing quote: the rest less its last character";
  EXPECT_EQ(DisplayField("\"\""), "\"\"") << "empty quoted text stays";
  EXPECT_EQ(DisplayField("n=\"v\""), "n=v");
  EXPECT_EQ(DisplayField("\"n\"=\"v\""), "n") << "a leading quoted part ends the field";
  EXPECT_EQ(DisplayField("plain"), "plain");
  // The length is given so that the string keeps its leading NUL byte.
  EXPECT_EQ(NamedControls(std::string("\x00\x10\x11\x1a \x1f!~", 8)), "<NUL><SLE><CSI><STB> <US>!~");
}

}  // namespace
