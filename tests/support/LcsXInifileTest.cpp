// The facade over a store created by class identifier through the build's registry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/Identifiers.h"
#include "platform/resources/Resources.h"
#include "support/FileUtil.h"
#include "support/LcsXInifile.h"

using namespace qor::support;

namespace {

// The XML declaration, ending in CRLF, that GetXml is expected to start with.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n";

class Facade : public ::testing::Test {
 protected:
  // The store is named SerialLink3. The UI language is set to English first because message texts
  // follow it. Every error is collected, and its sender is checked against this facade.
  Facade() : ini("SerialLink3") {
    qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageEnglish);
    ini.SetOnError([this](TXLcs* sender, const std::string& m) {
      EXPECT_EQ(sender, &ini);
      errors.push_back(m);
    });
  }
  TLcsXInifile ini;
  std::vector<std::string> errors;
};

TEST_F(Facade, NewFacadeWritesAnEmptyNamedDocument) {
  EXPECT_EQ(ini.GetXml(), kDecl + "<LCS name=\"SerialLink3\">\r\n</LCS>\r\n");
}

TEST_F(Facade, ReadsWriteTheirDefaultsAndCreateSections) {
  // Reading a missing key writes the default into the document. A later read with default 7
  // therefore still returns the first default, 50.
  EXPECT_EQ(ini.ReadInteger("", "MaxNoOfEvents", 50), 50);
  EXPECT_EQ(ini.IntegerPropertyValue("", "MaxNoOfEvents"), 50) << "the default is now in the document";
  EXPECT_EQ(ini.ReadInteger("", "MaxNoOfEvents", 7), 50);
  // A dotted section path is created one part at a time, so both A and A.B exist after this read.
  EXPECT_EQ(ini.ReadString("A.B", "Key", "v"), "v");
  EXPECT_TRUE(ini.IsSection("", "A"));
  EXPECT_TRUE(ini.IsSection("A", "B"));
  EXPECT_EQ(ini.TextPropertyValue("A.B", "Key"), "v");
  EXPECT_TRUE(ini.ReadBool("", "Logging", true));
  EXPECT_EQ(ini.BooleanPropertyValue("", "Logging"), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Facade, ReadOfTheWrongTypeReportsAndGivesTheDefault) {
  ini.WriteString("", "PortNo", "COM1");
  // A type mismatch keeps the stored text and returns the default, 3. It also sends one message
  // naming the type, the section and the key, where an empty section shows as a leading dot.
  EXPECT_EQ(ini.ReadInteger("", "PortNo", 3), 3);
  EXPECT_EQ(errors, (std::vector<std::string>{"Error reading Integer .PortNo"}));
  EXPECT_EQ(ini.ReadString("a..b", "k", "d"), "d") << "an empty part breaks the name rule";
  EXPECT_EQ(errors.back(), "Error reading Text a..b.k");
}

TEST_F(Facade, WritesSetOrAddAndAFailedUpdateReachesTheCaller) {
  // A write sets an existing key of the same type or adds the key. Writing another type to that
  // key sends a message and then throws ELcsError.
  ini.WriteBool("", "ShowInMessages", true);
  EXPECT_NE(ini.GetXml().find("<NTP_BOOL name=\"ShowInMessages\" value=\"true\"/>"), std::string::npos);
  ini.WriteBool("", "ShowInMessages", false);
  EXPECT_EQ(ini.BooleanPropertyValue("", "ShowInMessages"), 0);
  ini.WriteInteger("X.Y", "N", 4);
  EXPECT_EQ(ini.IntegerPropertyValue("X.Y", "N"), 4);
  EXPECT_THROW(ini.WriteInteger("", "ShowInMessages", 1), ELcsError);
  EXPECT_EQ(errors, (std::vector<std::string>{"Error writing Integer .ShowInMessages"}));
}

TEST_F(Facade, SetXmlTakesTheDocumentsNameOrEmptiesTheStore) {
  ini.WriteInteger("", "PortNo", 2);
  // An empty document resets the store but keeps the facade's own name.
  ini.SetXml("");
  EXPECT_EQ(ini.GetXml(), kDecl + "<LCS name=\"SerialLink3\">\r\n</LCS>\r\n");
  // A loaded document's name replaces the facade's name.
  ini.SetXml("<LCS name=\"ChronicleNT3X\"><NTP_INT name=\"MaxNoOfEvents\" value=\"20\"/></LCS>");
  EXPECT_EQ(ini.Name(), "ChronicleNT3X");
  EXPECT_EQ(ini.ReadInteger("", "MaxNoOfEvents", 50), 20);
  // A malformed value produces one message naming the document, and no exception.
  ini.SetXml("<LCS name=\"Broken\"><NTP_INT name=\"x\" value=\"\"/></LCS>");
  EXPECT_EQ(errors, (std::vector<std::string>{"LcsXml error for Broken"}));
}

TEST_F(Facade, MessagesFollowTheUserInterfaceLanguage) {
  qor::platform::SetUiLanguageForTesting(qor::platform::kLanguageNorwegian);
  ini.WriteString("", "PortNo", "COM1");
  ini.ReadInteger("", "PortNo", 3);
  qor::platform::SetUiLanguageForTesting(0);
  EXPECT_EQ(errors, (std::vector<std::string>{"Feil ved lesing av Integer .PortNo"}));
}

TEST_F(Facade, PointsPathsAndSections) {
  // A point becomes a subsection named by the key, holding its X value as an integer. That is why
  // a point in the empty section is rejected.
  ini.WritePoint("Window", "Pos", {10, -20});
  EXPECT_EQ(ini.ReadPoint("Window", "Pos", {}), (TPoint{10, -20}));
  EXPECT_EQ(ini.IntegerPropertyValue("Window.Pos", "X"), 10);
  EXPECT_THROW(ini.WritePoint("", "Pos", {1, 1}), ELcsError) << "a point needs a named section";

  std::string section, key;
  // SplitPath cuts at the last dot. With no dot the whole text is the key, and empty input gives
  // two empty parts.
  TLcsXInifile::SplitPath("A.B.C", section, key);
  EXPECT_EQ(section + "|" + key, "A.B|C");
  TLcsXInifile::SplitPath("Solo", section, key);
  EXPECT_EQ(section + "|" + key, "|Solo");
  TLcsXInifile::SplitPath("", section, key);
  EXPECT_EQ(section + "|" + key, "|");

  // EraseSection reports whether the section existed. Erasing Window.Pos leaves its parent Window
  // in place.
  EXPECT_FALSE(ini.EraseSection("Events"));
  EXPECT_TRUE(ini.SectionExists("Window.Pos"));
  EXPECT_TRUE(ini.EraseSection("Window.Pos"));
  EXPECT_FALSE(ini.SectionExists("Window.Pos"));
  EXPECT_TRUE(ini.SectionExists("Window"));

  EXPECT_TRUE(ini.SectionNames("Window").empty());
  ini.ForceSections("Events.b");
  ini.ForceSections("Events.B2");
  ini.ForceSections("Events.a");
  // The order is by byte value, so the upper-case "B2" sorts before "a" and "b".
  EXPECT_EQ(ini.SectionNames("Events"), (std::vector<std::string>{"B2", "a", "b"})) << "by byte";
  // Listing the subsections of a missing section throws rather than giving an empty list.
  EXPECT_THROW(ini.SectionNames("Nowhere"), ELcsError);
}

TEST(FacadeCreation, UnregisteredStoreClassFailsWithItsName) {
  // The registry variable points at a missing file so that creation fails. The previous value is
  // saved and put back afterwards.
  std::string saved = std::getenv("QOR_REGISTRY") ? std::getenv("QOR_REGISTRY") : "";
  ::setenv("QOR_REGISTRY", "/nonexistent/registry.reg", 1);
  try {
    TLcsXInifile ini("X");
    FAIL() << "created";
  } catch (const ELcsError& e) {
    // The error text must name both the store class and the registry file that was searched.
    EXPECT_NE(std::string(e.what()).find("The store class Lcs {3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A11}"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("/nonexistent/registry.reg"), std::string::npos) << e.what();
  }
  ::setenv("QOR_REGISTRY", saved.c_str(), 1);
}

TEST(FileUtilRegistry, InprocServerPathOfTheStoreClass) {
  std::string file;
  // An unknown class identifier returns false and leaves the output unchanged.
  ASSERT_TRUE(GetInprocServerPath(qor::com::CLSID_Lcs.ToString(), file));
  EXPECT_NE(file.find("libQORLcs.so"), std::string::npos);
  std::string untouched = "x";
  EXPECT_FALSE(GetInprocServerPath("{00000000-0000-0000-0000-000000000001}", untouched));
  EXPECT_EQ(untouched, "x");
}

}  // namespace
