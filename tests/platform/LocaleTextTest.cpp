/*
 * Tests LocaleText, which is built from a C library character set name and converts text between
 * that set's bytes and a single-byte ANSI code page. Each conversion also reports through a flag
 * whether any character had to be replaced by '?'. One table drives conversions to ANSI and
 * another drives conversions back from it.
 */
#include <gtest/gtest.h>

#include "platform/text/LocaleText.h"

using namespace qor::platform;

namespace {

// One conversion each way, with the character set named as the C library names it.
struct LocaleCase {
  const char* name;
  const char* codeset;
  std::string localeBytes;
  std::string ansi;
  bool lost;
};

// Makes gtest print a case as its name alone.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class LocaleToAnsi : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleToAnsi, Converts) {
  const LocaleCase& c = GetParam();
  // lost starts at the opposite of the expected value, so the check passes only if the conversion
  // sets the flag either way.
  bool lost = !c.lost;
  EXPECT_EQ(LocaleText(c.codeset).ToAnsi(c.localeBytes, &lost), c.ansi);
  EXPECT_EQ(lost, c.lost);
}

// A character beyond the basic plane and a truncated sequence each give a single '?'. The plain C
// set and an unknown set are both read as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleToAnsi,
    ::testing::Values(LocaleCase{"Utf8", "UTF-8", "Tromsø €", "Troms\xF8 \x80", false},
                      LocaleCase{"Utf8OutsideTheCodePage", "UTF-8", "Ωmega", "?mega", true},
                      LocaleCase{"Utf8BeyondTheBasicPlaneIsOneCharacter", "UTF-8", "a\xF0\x9F\x98\x80z", "a?z", true},
                      LocaleCase{"Utf8Malformed", "UTF-8", "a\xC3", "a?", true},
                      LocaleCase{"PlainCLocaleReadsUtf8", "ANSI_X3.4-1968", "é", "\xE9", false},
                      LocaleCase{"UnknownSetReadsUtf8", "NO-SUCH-SET", "é", "\xE9", false},
                      LocaleCase{"Latin1", "ISO-8859-1", "Troms\xF8", "Troms\xF8", false},
                      LocaleCase{"Latin9EuroSign", "ISO-8859-15", "\xA4", "\x80", false},
                      LocaleCase{"Latin9Ligature", "ISO-8859-15", "\xBD", "\x9C", false},
                      LocaleCase{"Koi8", "KOI8-R", "\xF7x", "?x", true}),
    [](const auto& row) { return std::string(row.param.name); });

class LocaleFromAnsi : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleFromAnsi, Converts) {
  const LocaleCase& c = GetParam();
  bool lost = !c.lost;
  // A byte the target set cannot hold becomes '?' and sets lost.
  EXPECT_EQ(LocaleText(c.codeset).FromAnsi(c.ansi, &lost), c.localeBytes);
  EXPECT_EQ(lost, c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleFromAnsi,
    ::testing::Values(LocaleCase{"Utf8", "UTF-8", "Tromsø € ‚", "Troms\xF8 \x80 \x82", false},
                      LocaleCase{"Latin1", "ISO-8859-1", "Troms\xF8", "Troms\xF8", false},
                      LocaleCase{"Latin1HasNoEuroSign", "ISO-8859-1", "? 1", "\x80 1", true},
                      LocaleCase{"Latin9EuroSign", "ISO-8859-15", "\xA4", "\x80", false},
                      LocaleCase{"Latin9HasNoCurrencySign", "ISO-8859-15", "?", "\xA4", true},
                      LocaleCase{"Ascii", "ANSI_X3.4-1968", "plain", "plain", false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
