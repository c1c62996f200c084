/*
 * Tests a case-insensitive tree of sections and typed properties addressed by dotted paths,
 * together with its exact error texts, its path cache, its dirty flags and the property classes it
 * stores. Each test builds a fresh CLayeredConfigStore and calls its public methods, then reads
 * results back through the same methods. A table-driven suite starts every failing call from one
 * small tree and pins the message LastErrorInfo leaves. The property classes are also tested on
 * their own for equality, copying and cloning.
 */
#include <gtest/gtest.h>

#include "config_store/LayeredConfigStore.h"

using namespace qor::lcs;

namespace {

using Names = std::vector<std::string>;

// Starts from -99 so a call that fails to write the value is visible in the result; EXPECT_TRUE
// only records the failure and the value is still returned.
int32_t Dirty(CLayeredConfigStore& s) {
  int32_t v = -99;
  EXPECT_TRUE(s.GetIsDirtyState(v));
  return v;
}

TEST(Tree, NewStoreIsEmptyCleanAndNameless) {
  CLayeredConfigStore s;
  EXPECT_EQ(Dirty(s), 0);
  EXPECT_EQ(s.Name(), "");
  // Prefilled with "x" so the empty results prove the name getters replace the vector's contents
  // rather than append to it.
  Names names{"x"};
  EXPECT_TRUE(s.GetSectionNames("", names));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(s.GetPropertyNames("", names));
  EXPECT_TRUE(names.empty());
}

// Messages are the operation name, two blanks, then text with the name and path exactly as the
// caller passed them, e.g. <port> and <Port.Inner>, not as stored.
TEST(Tree, NamesAreCaseInsensitiveAndMessagesCarryNameThenPath) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.AddSection("", "Port"));
  EXPECT_TRUE(s.IsSection("", "PORT"));
  EXPECT_FALSE(s.AddSection("", "port"));
  EXPECT_EQ(s.LastErrorInfo(), "AddSection  Section name <port> already exists in path <>");
  ASSERT_TRUE(s.AddSection("PORT", "Inner"));
  // "port.inner" resolves to Port.Inner, so path segments match case-insensitively like names.
  ASSERT_TRUE(s.AddIntegerProperty("port.inner", "N", 1));
  EXPECT_FALSE(s.AddIntegerProperty("Port.Inner", "n", 2));
  EXPECT_EQ(s.LastErrorInfo(), "AddIntegerProperty  Property name <n> already exists in path <Port.Inner>");
  EXPECT_TRUE(s.IsSection("", "Port")) << "a success empties the last error";
  EXPECT_EQ(s.LastErrorInfo(), "");
}

// Each row: an operation that fails, and the exact message it leaves.
struct FailureCase {
  // Also used by the name generator at the end of the instantiation to give each row its test
  // name.
  const char* label;
  // Must return false on the tree built in LeaveTheExactMessage; the row then checks only the
  // message.
  std::function<bool(CLayeredConfigStore&)> op;
  const char* message;
};

class TreeFailures : public ::testing::TestWithParam<FailureCase> {};

// Every row starts from the tree A, A.B, integer A.Int = 1 and text A.Txt = "t", and the rows'
// names and paths refer to these.
TEST_P(TreeFailures, LeaveTheExactMessage) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.AddSection("", "A"));
  ASSERT_TRUE(s.AddSection("A", "B"));
  ASSERT_TRUE(s.AddIntegerProperty("A", "Int", 1));
  ASSERT_TRUE(s.AddTextProperty("A", "Txt", "t"));
  EXPECT_FALSE(GetParam().op(s));
  EXPECT_EQ(s.LastErrorInfo(), GetParam().message);
}

// Namespace-scope out arguments let the capture-less row lambdas pass lvalue references; the rows
// share them, and their values are never checked because every op fails.
int32_t i32;
double dbl;
std::string str;
Names names;

// Besides the texts, the rows pin the order of checks: name rule before path (NameRuleBeforePath),
// path before type (PathBeforeTypeCheck), and new-name rule before the path lookup
// (RenameSectionNewRuleFirst on missing Z). IsSection's path message carries no operation prefix,
// and the float getter's not-found text has three blanks where the setter has two.
INSTANTIATE_TEST_SUITE_P(
    Messages, TreeFailures,
    ::testing::Values(
        FailureCase{"SetNameEmpty", [](auto& s) { return s.SetName(""); }, "SetName  Name <> is not valid"},
        FailureCase{"AddSectionDotted", [](auto& s) { return s.AddSection("", "A.B"); },
                    "AddSection  Section name <A.B> is not valid"},
        FailureCase{"AddSectionEmpty", [](auto& s) { return s.AddSection("", ""); },
                    "AddSection  Section name <> is not valid"},
        FailureCase{"NameRuleBeforePath", [](auto& s) { return s.AddSection("Nope", "x.y"); },
                    "AddSection  Section name <x.y> is not valid"},
        FailureCase{"AddSectionBadPath", [](auto& s) { return s.AddSection("Nope", "x"); },
                    "AddSection  Path <Nope> is not valid"},
        FailureCase{"LeadingDotPath", [](auto& s) { return s.AddIntegerProperty(".A", "x", 1); },
                    "AddIntegerProperty  Path <.A> is not valid"},
        FailureCase{"DoubleDotPath", [](auto& s) { return s.AddIntegerProperty("A..B", "x", 1); },
                    "AddIntegerProperty  Path <A..B> is not valid"},
        FailureCase{"DotAlone", [](auto& s) { return s.AddIntegerProperty(".", "x", 1); },
                    "AddIntegerProperty  Path <.> is not valid"},
        FailureCase{"IsSectionBarePathMessage", [](auto& s) { return s.IsSection("X", "B"); },
                    "Path <X> is not valid"},
        FailureCase{"IsPropertyPath", [](auto& s) { return s.IsProperty("X", "B"); },
                    "IsProperty  Path <X> is not valid"},
        FailureCase{"RenameSectionSameNameOtherCase", [](auto& s) { return s.RenameSection("A", "B", "b"); },
                    "RenameSection  New section name <b> already exists in path <A>"},
        FailureCase{"RenameSectionNewRuleFirst", [](auto& s) { return s.RenameSection("Z", "Q", ""); },
                    "RenameSection  New section name <> is not valid"},
        FailureCase{"RenameSectionOldMissing", [](auto& s) { return s.RenameSection("A", "Q", "R"); },
                    "RenameSection  Old section name <Q> not found in path <A>"},
        FailureCase{"RemoveSectionMissing", [](auto& s) { return s.RemoveSection("A", "Q"); },
                    "RemoveSection  Section name <Q> not found in path <A>"},
        FailureCase{"SectionNamesPath", [](auto& s) { return s.GetSectionNames("Q", names); },
                    "GetSectionNames  Path <Q> is not valid"},
        FailureCase{"SetSectionDirtyMissing", [](auto& s) { return s.SetSectionIsDirtyState("", "Q", 0); },
                    "SetSectionIsDirtyState  Section name <Q> not found in path <>"},
        FailureCase{"GetSectionDirtyPath", [](auto& s) { return s.GetSectionIsDirtyState("Q", "A", i32); },
                    "GetSectionIsDirtyState  Path <Q> is not valid"},
        FailureCase{"GetTextOnInteger", [](auto& s) { return s.GetTextPropertyValue("A", "Int", str); },
                    "GetTextPropertyValue  Property <Int> in path <A> is not of type text"},
        FailureCase{"SetBoolOnInteger", [](auto& s) { return s.SetBooleanPropertyValue("A", "Int", 1); },
                    "SetBooleanPropertyValue  Property <Int> in path <A> is not of type boolean"},
        FailureCase{"SetFloatOnText", [](auto& s) { return s.SetFloatingPointPropertyValue("A", "Txt", 1); },
                    "SetFloatingPointPropertyValue  Property <Txt> in path <A> is not of type floatingpoint"},
        FailureCase{"GetBinaryOnText", [](auto& s) { return s.GetBinaryPropertyValue("A", "Txt", str); },
                    "GetBinaryPropertyValue  Property <Txt> in path <A> is not of type binary"},
        FailureCase{"SetIntegerOnText", [](auto& s) { return s.SetIntegerPropertyValue("A", "Txt", 1); },
                    "SetIntegerPropertyValue  Property <Txt> in path <A> is not of type integer"},
        FailureCase{"GetFloatMissingHasThreeBlanks",
                    [](auto& s) { return s.GetFloatingPointPropertyValue("A", "Q", dbl); },
                    "GetFloatingPointPropertyValue   Property name <Q> not found in path <A>"},
        FailureCase{"SetFloatMissingHasTwoBlanks",
                    [](auto& s) { return s.SetFloatingPointPropertyValue("A", "Q", 1); },
                    "SetFloatingPointPropertyValue  Property name <Q> not found in path <A>"},
        FailureCase{"PathBeforeTypeCheck", [](auto& s) { return s.GetTextPropertyValue("Q", "Int", str); },
                    "GetTextPropertyValue  Path <Q> is not valid"},
        FailureCase{"RenamePropertyTaken", [](auto& s) { return s.RenameProperty("A", "Int", "TXT"); },
                    "RenameProperty  New property name <TXT> already exists in path <A>"},
        FailureCase{"RenamePropertyOldMissing", [](auto& s) { return s.RenameProperty("A", "Q", "R"); },
                    "RenameProperty  Old property name <Q> not found in path <A>"},
        FailureCase{"RenamePropertyInvalid", [](auto& s) { return s.RenameProperty("A", "Int", "a.b"); },
                    "RenameProperty  New property name <a.b> is not valid"},
        FailureCase{"RemovePropertyMissing", [](auto& s) { return s.RemoveProperty("A", "Q"); },
                    "RemoveProperty  Property name <Q> not found in path <A>"},
        FailureCase{"PropertyTypeMissing", [](auto& s) { return s.GetPropertyType("A", "Q", i32); },
                    "GetPropertyType  Property name <Q> not found in path <A>"},
        FailureCase{"PropertyNamesByTypePath", [](auto& s) { return s.GetPropertyNamesByType("Q", 1, names); },
                    "GetPropertyNamesByType  Path <Q> is not valid"},
        FailureCase{"SetPropertyDirtyMissing", [](auto& s) { return s.SetPropertyIsDirtyState("A", "Q", 1); },
                    "SetPropertyIsDirtyState  Property name <Q> not found in path <A>"},
        FailureCase{"GetPropertyDirtyPath", [](auto& s) { return s.GetPropertyIsDirtyState("Q", "Q", i32); },
                    "GetPropertyIsDirtyState  Path <Q> is not valid"},
        FailureCase{"AddBinaryInvalid", [](auto& s) { return s.AddBinaryProperty("A", "", ""); },
                    "AddBinaryProperty  Property name <> is not valid"},
        FailureCase{"AddTextPath", [](auto& s) { return s.AddTextProperty("A.Q", "x", ""); },
                    "AddTextProperty  Path <A.Q> is not valid"},
        FailureCase{"AddBoolExists", [](auto& s) { return s.AddBooleanProperty("A", "int", 1); },
                    "AddBooleanProperty  Property name <int> already exists in path <A>"},
        FailureCase{"AddFloatExists", [](auto& s) { return s.AddFloatingPointProperty("A", "TXT", 1); },
                    "AddFloatingPointProperty  Property name <TXT> already exists in path <A>"}),
    [](const auto& row) { return std::string(row.param.label); });

// Covers one trailing delimiter and checks that resolved paths are not reused once the section
// they named is renamed or removed.
TEST(Tree, PathsToleratedAndResolvedThroughTheCache) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.AddSection("", "A"));
  EXPECT_TRUE(s.AddIntegerProperty("A.", "x", 1)) << "one trailing delimiter names A";
  ASSERT_TRUE(s.AddSection("A", "B"));
  // Both the trailing dot and the different case resolve to A, and x is found case-insensitively.
  EXPECT_TRUE(s.IsProperty("a.", "X"));
  // The same path text again after the section it named was renamed or removed must not find it.
  ASSERT_TRUE(s.AddIntegerProperty("A.B", "y", 2));
  ASSERT_TRUE(s.RenameSection("A", "B", "C"));
  EXPECT_FALSE(s.IsProperty("A.B", "y"));
  EXPECT_TRUE(s.IsProperty("A.C", "y"));
  ASSERT_TRUE(s.RemoveSection("", "A"));
  // After A is removed, the same path text now fails as an invalid path rather than as a missing
  // property.
  EXPECT_FALSE(s.IsProperty("A.C", "y"));
  EXPECT_EQ(s.LastErrorInfo(), "IsProperty  Path <A.C> is not valid");
  ASSERT_TRUE(s.AddSection("", "A"));
  // A missing property in a valid path is no failure, so the error text stays empty.
  EXPECT_FALSE(s.IsProperty("A", "x")) << "a new section of the old name is empty";
  EXPECT_EQ(s.LastErrorInfo(), "");
}

// Looking up a name that does not exist returns false without setting an error.
TEST(Tree, AbsentNamesAreNoFailure) {
  CLayeredConfigStore s;
  EXPECT_FALSE(s.IsSection("", "nope"));
  EXPECT_FALSE(s.IsProperty("", "nope"));
  EXPECT_EQ(s.LastErrorInfo(), "");
}

// Sections and properties are kept apart: "a" is both, and section "b" and property "B" coexist in
// the root.
TEST(Tree, SectionAndPropertyShareANameAndNameListsSortByBytes) {
  CLayeredConfigStore s;
  for (const char* n : {"b", "C", "a"}) ASSERT_TRUE(s.AddSection("", n));
  ASSERT_TRUE(s.AddIntegerProperty("", "a", 1));
  ASSERT_TRUE(s.AddTextProperty("", "Z", "z"));
  ASSERT_TRUE(s.AddIntegerProperty("", "B", 2));
  Names n;
  ASSERT_TRUE(s.GetSectionNames("", n));
  // Byte order puts 'C' (0x43) before 'a' (0x61), so the listing is not case-folded even though
  // lookups are.
  EXPECT_EQ(n, (Names{"C", "a", "b"})) << "upper case sorts before lower case";
  ASSERT_TRUE(s.GetPropertyNames("", n));
  EXPECT_EQ(n, (Names{"B", "Z", "a"}));
  ASSERT_TRUE(s.GetPropertyNamesByType("", IntegerPropertyType, n));
  EXPECT_EQ(n, (Names{"B", "a"}));
  // Type codes that match no stored property give an empty list and success, not an error.
  for (int32_t t : {0, 9}) {
    ASSERT_TRUE(s.GetPropertyNamesByType("", t, n));
    EXPECT_TRUE(n.empty());
  }
}

// Values come back unchanged while names are found in any case: "B" finds b, and text keeps its
// mixed case.
TEST(Tree, ValuesOfEveryTypeAreKeptExactly) {
  CLayeredConfigStore s;
  // Contains a NUL byte, so the binary value must be kept by length, not cut at the first zero.
  std::string bytes("\0\xff\x10", 3);
  ASSERT_TRUE(s.AddBooleanProperty("", "b", -1));
  ASSERT_TRUE(s.AddIntegerProperty("", "i", INT32_MIN));
  ASSERT_TRUE(s.AddFloatingPointProperty("", "f", 0.1));
  ASSERT_TRUE(s.AddBinaryProperty("", "bin", bytes));
  ASSERT_TRUE(s.AddTextProperty("", "t", "Case Kept"));
  int32_t b, i, type;
  double f;
  std::string bin, t;
  ASSERT_TRUE(s.GetBooleanPropertyValue("", "B", b));
  ASSERT_TRUE(s.GetIntegerPropertyValue("", "I", i));
  ASSERT_TRUE(s.GetFloatingPointPropertyValue("", "F", f));
  ASSERT_TRUE(s.GetBinaryPropertyValue("", "BIN", bin));
  ASSERT_TRUE(s.GetTextPropertyValue("", "T", t));
  EXPECT_EQ(b, -1) << "booleans are stored as passed";
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(f, 0.1);
  EXPECT_EQ(bin, bytes);
  EXPECT_EQ(t, "Case Kept");
  ASSERT_TRUE(s.GetPropertyType("", "bin", type));
  EXPECT_EQ(type, BinaryPropertyType);
}

// OwnDirtyFlag reads only the root's own flag, while GetIsDirtyState reports the whole tree. The
// steps show which node each operation marks.
TEST(Tree, DirtyFlagsFollowEachOperation) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.AddSection("", "A"));
  // Adding a section marks the node it was added to.
  EXPECT_EQ(s.OwnDirtyFlag(), 1);
  ASSERT_TRUE(s.AddIntegerProperty("A", "x", 5));
  int32_t v;
  // Zero clears the whole tree, not just the root, as the property flag read at 240 shows.
  ASSERT_TRUE(s.SetIsDirtyState(0));
  EXPECT_EQ(Dirty(s), 0);

  ASSERT_TRUE(s.SetIntegerPropertyValue("A", "x", 5));
  EXPECT_EQ(Dirty(s), 0) << "same value leaves the flag alone";
  // A changed value marks the property alone; the root's own flag stays 0, yet the tree reports
  // dirty.
  ASSERT_TRUE(s.SetIntegerPropertyValue("A", "x", 6));
  ASSERT_TRUE(s.GetPropertyIsDirtyState("A", "x", v));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(s.OwnDirtyFlag(), 0);
  EXPECT_EQ(Dirty(s), 1) << "a dirty property makes the tree dirty";

  // A nonzero value is stored as given on the root only.
  ASSERT_TRUE(s.SetIsDirtyState(5));
  EXPECT_EQ(s.OwnDirtyFlag(), 5);
  ASSERT_TRUE(s.GetPropertyIsDirtyState("A", "x", v));
  EXPECT_EQ(v, 1) << "a nonzero value touches nothing below";
  ASSERT_TRUE(s.SetIsDirtyState(0));
  ASSERT_TRUE(s.GetPropertyIsDirtyState("A", "x", v));
  EXPECT_EQ(v, 0);

  // Property and section flags take any int32 value and store it unchanged.
  ASSERT_TRUE(s.SetPropertyIsDirtyState("A", "x", -1));
  ASSERT_TRUE(s.GetPropertyIsDirtyState("A", "x", v));
  EXPECT_EQ(v, -1);
  ASSERT_TRUE(s.SetSectionIsDirtyState("", "A", 0));
  ASSERT_TRUE(s.GetSectionIsDirtyState("", "A", v));
  EXPECT_EQ(v, 0);

  // A rename marks the renamed node, here y, and leaves the parent's own flag at 0.
  ASSERT_TRUE(s.RenameProperty("A", "x", "y"));
  ASSERT_TRUE(s.GetPropertyIsDirtyState("A", "y", v));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(s.OwnDirtyFlag(), 0) << "renaming leaves the node's flag";
  ASSERT_TRUE(s.SetIsDirtyState(0));
  ASSERT_TRUE(s.RenameSection("", "A", "B"));
  EXPECT_EQ(s.OwnDirtyFlag(), 0);
  ASSERT_TRUE(s.GetSectionIsDirtyState("", "B", v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(s.SetIsDirtyState(0));
  // Removing a property marks its parent section B.
  ASSERT_TRUE(s.RemoveProperty("B", "y"));
  ASSERT_TRUE(s.GetSectionIsDirtyState("", "B", v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(s.SetIsDirtyState(0));
  ASSERT_TRUE(s.SetName("Same"));
  ASSERT_TRUE(s.SetIsDirtyState(0));
  // Setting the name it already has marks nothing; the first SetName from the empty name is
  // followed by a reset at 264 for that reason.
  ASSERT_TRUE(s.SetName("Same"));
  EXPECT_EQ(s.OwnDirtyFlag(), 0);
  // Removing a section marks the node it was removed from, the root.
  ASSERT_TRUE(s.RemoveSection("", "B"));
  EXPECT_EQ(s.OwnDirtyFlag(), 1);
}

// Clearing an already empty store marks nothing; clearing one with content sets the root flag to 1
// and keeps the name.
TEST(Tree, RemoveAllContentKeepsNameAndFlagsOnlyWhenSomethingGoes) {
  CLayeredConfigStore s;
  ASSERT_TRUE(s.SetName("Root"));
  ASSERT_TRUE(s.SetIsDirtyState(0));
  ASSERT_TRUE(s.RemoveAllContent());
  EXPECT_EQ(s.OwnDirtyFlag(), 0);
  ASSERT_TRUE(s.AddTextProperty("", "p", ""));
  ASSERT_TRUE(s.SetIsDirtyState(0));
  ASSERT_TRUE(s.RemoveAllContent());
  EXPECT_EQ(s.OwnDirtyFlag(), 1);
  EXPECT_EQ(s.Name(), "Root");
  EXPECT_FALSE(s.IsProperty("", "p"));
}

// MakeKey is static. The expected string pins which bytes above 0x7F are mapped as well as the
// ASCII letters, and that the last byte passes through unchanged.
TEST(Tree, KeysUpperCaseTheAnsiLetters) {
  EXPECT_EQ(CLayeredConfigStore::MakeKey("port\xe9\xff\x9a\xf7"), "PORT\xc9\x9f\x8a\xf7");
  CLayeredConfigStore s;
  // A name holding a high byte is found through its mapped form, so lookups use the same key
  // mapping.
  ASSERT_TRUE(s.AddSection("", "caf\xe9"));
  EXPECT_TRUE(s.IsSection("", "CAF\xc9"));
}

// Checks the property classes directly. IsEqual compares class, byte-exact name and value, and
// CopyFrom succeeds only between two objects of the same class and also carries dirty_.
TEST(Properties, CopyEqualityAndCloneStayWithinOneClass) {
  CTextProperty a("Name", "v");
  CTextProperty b("Name", "v");
  CIntegerProperty i("Name", 1);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(i));
  b.value_ = "w";
  b.dirty_ = 3;
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_TRUE(a.CopyFrom(b));
  EXPECT_EQ(a.dirty_, 3);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.CopyFrom(i));
  auto c = i.Clone();
  EXPECT_TRUE(c->IsEqual(i));
  EXPECT_EQ(c->Type(), IntegerPropertyType);
  // The values differ only after the NUL, so the binary comparison must run over the full length.
  CBinaryProperty x("n", std::string("a\0b", 3)), y("n", std::string("a\0c", 3));
  EXPECT_FALSE(x.IsEqual(y));
  CTextProperty lower("name", "v");
  EXPECT_FALSE(lower.IsEqual(CTextProperty("Name", "v"))) << "names compare byte for byte";
}

}  // namespace
