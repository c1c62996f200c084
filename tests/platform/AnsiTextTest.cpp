/*
 * Tests the conversion between single-byte code-page text and UTF-16, and the escaping that keeps
 * a text on one log line. All 256 bytes must come back unchanged from FromAnsi then ToAnsi, and
 * each character outside the code page becomes one '?', a surrogate pair counting as one.
 */
#include <gtest/gtest.h>

#include "platform/text/AnsiText.h"

using namespace qor::platform;

namespace {

TEST(AnsiText, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
}

TEST(AnsiText, HighRowAndUnmappableCharacters) {
  EXPECT_EQ(FromAnsi("\x80\x9f\xe9"), u"\u20ac\u0178\u00e9");
  EXPECT_EQ(ToAnsi(u"\u20ac\u2122 caf\u00e9"), "\x80\x99 caf\xe9");
  EXPECT_EQ(ToAnsi(u"\u0100\u4e2d"), "??") << "outside the code page";
  EXPECT_EQ(ToAnsi(u"a\U0001F600b"), "a?b") << "a surrogate pair is one character";
  EXPECT_EQ(ToAnsi(std::u16string(1, u'\xd800') + u"x"), "?x") << "a lone surrogate";
}

TEST(AnsiText, EscapeKeepsATextOnOneLine) {
  EXPECT_EQ(EscapeText("a\nb\r\tc\\d\"e"), "a\\nb\\r\\tc\\\\d\"e");
  EXPECT_EQ(EscapeText("\x1B[31m\x7F"), "\\x1B[31m\\x7F");
  // Bytes in the high row that the code page maps pass through as they are; only the unassigned
  // ones are escaped as \xNN.
  EXPECT_EQ(EscapeText("\x80\x81\x9D\x9F\xE9"), "\x80\\x81\\x9D\x9F\xE9") << "only the unassigned bytes are controls";
  EXPECT_EQ(EscapeText("say \"hi\"\n", true), "\"say \\\"hi\\\"\\n\"");
}

}  // namespace
