// The store class through the real path: the build's registry file, dlopen, the class factory.
#include <gtest/gtest.h>

#include "config_store/ILcs.h"
#include "platform/com/Runtime.h"

using namespace qor;
using namespace qor::automation;
using lcs::ILcs;

namespace {

// Each test gets a fresh store made through the registered ProgID "QorLcs.Lcs.1". If creation
// fails, SetUp stops the test and shows the runtime's reason.
class LcsClass : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    HRESULT hr = com::CreateInstance("QorLcs.Lcs.1", com::IID_ILcs, store, &reason);
    ASSERT_EQ(hr, S_OK) << reason;
  }
  // Reads the store's last error text. The getter itself must succeed even when there is no error
  // to report.
  BStr LastError() {
    BStr e;
    EXPECT_EQ(store->get_LastErrorInfo(&e), S_OK);
    return e;
  }
  com::ComPtr<ILcs> store;
};

TEST_F(LcsClass, NameDocumentAndFailures) {
  BStr doc;
  EXPECT_EQ(store->get_LcsXml(&doc), E_FAIL) << "a store without a name cannot be written";
  // The message names the empty name between angle brackets, with two spaces after the function
  // name, in the store's exact wording.
  EXPECT_EQ(LastError(), u"InternalGetLcsXml  EncodeName Failed for Name = <>");
  EXPECT_EQ(store->put_Name(u"a.b"), E_FAIL);
  EXPECT_EQ(LastError(), u"SetName  Name <a.b> is not valid");
  ASSERT_EQ(store->put_Name(u"Store"), S_OK);
  ASSERT_EQ(store->get_LcsXml(&doc), S_OK);
  EXPECT_EQ(doc, u"<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n<LCS name=\"Store\">\r\n</LCS>\r\n");
  // A nonzero flag such as 5 is kept as 1, not as the value given.
  ASSERT_EQ(store->put_GenerateFormattedXml(5), S_OK);
  int32_t f = 0;
  ASSERT_EQ(store->get_GenerateFormattedXml(&f), S_OK);
  EXPECT_EQ(f, 1);
  ASSERT_EQ(store->put_GenerateFormattedXml(0), S_OK);
  // With formatting off there is no line break anywhere, not even after the declaration.
  ASSERT_EQ(store->get_LcsXml(&doc), S_OK);
  EXPECT_EQ(doc.find(u'\n'), BStr::npos);
  // A null output pointer is answered with E_FAIL.
  EXPECT_EQ(store->get_LcsXml(nullptr), E_FAIL);
  BStr delimiter;
  ASSERT_EQ(store->get_PathDelimiter(&delimiter), S_OK);
  EXPECT_EQ(delimiter, u".");
}

// get_IsSection on a bad path still returns S_OK. It reports the problem by setting the out value
// to 0 (from 7) and by the last error text.
TEST_F(LcsClass, IsSectionNeverFailsAndNameListsAreArraysOrEmpty) {
  int32_t v = 7;
  EXPECT_EQ(store->get_IsSection(u"No.Such", u"x", &v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(LastError(), u"Path <No.Such> is not valid");
  Variant names;
  ASSERT_EQ(store->get_SectionNames(u"", &names), S_OK);
  EXPECT_TRUE(names.IsEmpty());
  ASSERT_EQ(store->AddSection(u"", u"b"), S_OK);
  ASSERT_EQ(store->AddSection(u"", u"A"), S_OK);
  // The names come back as a BSTR safe array in the store's order, here A before b even though b
  // was added first.
  ASSERT_EQ(store->get_SectionNames(u"", &names), S_OK);
  EXPECT_EQ(names, Variant(SafeArray::Of(VT_BSTR, {Variant(u"A"), Variant(u"b")})));
  // A path that names no section fails outright, unlike IsSection above.
  EXPECT_EQ(store->get_SectionNames(u"Q", &names), E_FAIL);
  ASSERT_EQ(store->AddIntegerProperty(u"A", u"i", 3), S_OK);
  // No property has type 9, so the list is an empty variant rather than an empty array.
  ASSERT_EQ(store->get_PropertyNamesByType(u"A", 9, &names), S_OK);
  EXPECT_TRUE(names.IsEmpty());
  EXPECT_EQ(store->RemoveAllContent(), S_OK);
}

TEST_F(LcsClass, BinaryValuesOnlyAsByteArrays) {
  ASSERT_EQ(store->AddSection(u"", u"S"), S_OK);
  // The duplicate section fails and sets the last error. The binary refusals that follow are
  // checked against this text, which they must leave unchanged.
  EXPECT_EQ(store->AddSection(u"", u"S"), E_FAIL);
  BStr before = LastError();
  EXPECT_EQ(store->AddBinaryProperty(u"", u"b", Variant(u"text")), E_FAIL);
  EXPECT_EQ(LastError(), before) << "refused before the store: the last error stays";
  // An array of 32-bit integers is refused; only byte arrays are taken.
  Variant ints(SafeArray::Of(VT_I4, {Variant(int32_t{1})}));
  EXPECT_EQ(store->AddBinaryProperty(u"", u"b", ints), E_FAIL);
  // These are three bytes with a lower bound of 5. Passed by reference they are refused; passed by
  // value below they are stored, and they read back with lower bound 0.
  Variant bytes(SafeArray::Bytes(std::string("\x01\x00\xff", 3), 5));
  Variant byRef = Variant::ByRef(&bytes);
  EXPECT_EQ(store->AddBinaryProperty(u"", u"b", byRef), E_FAIL) << "not by reference";
  ASSERT_EQ(store->AddBinaryProperty(u"", u"b", Variant(SafeArray::Bytes(""))), S_OK);
  Variant read;
  ASSERT_EQ(store->get_BinaryPropertyValue(u"", u"b", &read), S_OK);
  EXPECT_TRUE(read.IsEmpty()) << "no bytes: an empty variant";
  ASSERT_EQ(store->put_BinaryPropertyValue(u"", u"b", bytes), S_OK);
  ASSERT_EQ(store->get_BinaryPropertyValue(u"", u"b", &read), S_OK);
  EXPECT_EQ(read, Variant(SafeArray::Bytes(std::string("\x01\x00\xff", 3), 0))) << "lower bound 0";
}

TEST_F(LcsClass, EveryMemberThroughDispatchByDispid) {
  // call gives Invoke its own argument vector, which Invoke may change, and returns the HRESULT
  // together with the result.
  auto call = [&](DISPID id, InvokeKind kind, std::vector<Variant> args) {
    Variant result;
    HRESULT hr = store->Invoke(id, kind, args, &result, nullptr);
    return std::make_pair(hr, result);
  };
  EXPECT_EQ(call(lcs::DISPID_Name, kPropertyPut, {Variant(u"Doc")}).first, S_OK);
  EXPECT_EQ(call(lcs::DISPID_AddSection, kMethod, {Variant(u""), Variant(u"Port")}).first, S_OK);
  // The value "3" is text here, yet reading the integer property below gives 3.
  EXPECT_EQ(call(lcs::DISPID_AddIntegerProperty, kMethod, {Variant(u"Port"), Variant(u"No"), Variant(u"3")}).first, S_OK);
  // Path and property lookups fold case, so "port" and "NO" find Port.No.
  EXPECT_EQ(call(lcs::DISPID_IntegerPropertyValue, kPropertyGet, {Variant(u"port"), Variant(u"NO")}).second,
            Variant(int32_t{3}));
  EXPECT_EQ(call(lcs::DISPID_AddFloatingPointProperty, kMethod, {Variant(u"Port"), Variant(u"F"), Variant(0.5)}).first, S_OK);
  EXPECT_EQ(call(lcs::DISPID_AddTextProperty, kMethod, {Variant(u"Port"), Variant(u"T"), Variant(u"caf\u00e9")}).first, S_OK);
  EXPECT_EQ(call(lcs::DISPID_TextPropertyValue, kPropertyGet, {Variant(u"Port"), Variant(u"T")}).second,
            Variant(u"caf\u00e9"));
  // The floating-point property F reports type 3 in the store's numbering.
  EXPECT_EQ(call(lcs::DISPID_PropertyType, kPropertyGet, {Variant(u"Port"), Variant(u"F")}).second,
            Variant(int32_t{3}));
  // IsProperty on a path that does not exist returns S_OK with 0, like IsSection.
  EXPECT_EQ(call(lcs::DISPID_IsProperty, kPropertyGet, {Variant(u"Nope"), Variant(u"F")}),
            std::make_pair(S_OK, Variant(int32_t{0})));
  // The document of section Port is read back in below Port itself. That makes a section
  // Port.Port, which the next check finds.
  auto doc = call(lcs::DISPID_GetSectionAsLcsXml, kMethod, {Variant(u""), Variant(u"Port")});
  ASSERT_EQ(doc.first, S_OK);
  EXPECT_EQ(call(lcs::DISPID_SetLcsXmlAsSection, kMethod, {Variant(u"Port"), doc.second}).first, S_OK);
  EXPECT_EQ(call(lcs::DISPID_IsSection, kPropertyGet, {Variant(u"Port"), Variant(u"Port")}).second,
            Variant(int32_t{1}));
  // Reading text property T as an integer fails. The error names the getter, the property and its
  // path.
  EXPECT_EQ(call(lcs::DISPID_IntegerPropertyValue, kPropertyGet, {Variant(u"Port"), Variant(u"T")}).first, E_FAIL);
  EXPECT_EQ(call(lcs::DISPID_LastErrorInfo, kPropertyGet, {}).second,
            Variant(u"GetIntegerPropertyValue  Property <T> in path <Port> is not of type integer"));
  // AddSection takes two arguments; with one, the dispatch layer refuses the call with
  // DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(call(lcs::DISPID_AddSection, kMethod, {Variant(u"")}).first, DISP_E_BADPARAMCOUNT);
  DISPID id = 0;
  // GetIDOfName folds case; LastErrorInfo has dispid 33.
  EXPECT_EQ(store->GetIDOfName(u"lastERRORinfo", id), S_OK);
  EXPECT_EQ(id, 33);
}

// FreeUnusedLibraries returns how many libraries it unloaded. It gives 0 while names still holds
// the library's array, although the store is gone, and 1 once names lets go of it.
TEST(LcsLibrary, StaysLoadedWhileAnArrayItMadeIsHeld) {
  // The array's memory is freed by the library's code: unloading it first would crash the release.
  std::string path = com::InprocServerPath(com::CLSID_Lcs);
  Variant names;
  {
    com::ComPtr<ILcs> store;
    ASSERT_EQ(com::CreateInstance("QorLcs.Lcs.1", com::IID_ILcs, store), S_OK);
    ASSERT_EQ(store->AddSection(u"", u"a"), S_OK);
    ASSERT_EQ(store->get_SectionNames(u"", &names), S_OK);
  }
  EXPECT_EQ(com::FreeUnusedLibraries(), 0);
  EXPECT_TRUE(com::IsLibraryLoaded(path));
  ASSERT_NE(names.Array(), nullptr);
  // Replacing names with an empty variant drops the last reference to the array, and that is what
  // lets the library go.
  names = Variant();
  EXPECT_EQ(com::FreeUnusedLibraries(), 1);
  EXPECT_FALSE(com::IsLibraryLoaded(path));
}

// Two objects share one loaded library: one is made from the class id's text, the other from the
// ProgID without a version.
TEST(LcsLibrary, UnloadsWhenTheLastObjectGoes) {
  std::string path = com::InprocServerPath(com::CLSID_Lcs);
  ASSERT_FALSE(path.empty());
  {
    com::ComPtr<ILcs> a, b;
    ASSERT_EQ(com::CreateInstance(com::CLSID_Lcs.ToString(), com::IID_ILcs, a), S_OK);
    ASSERT_EQ(com::CreateInstance("QorLcs.Lcs", com::IID_ILcs, b), S_OK) << "the version-independent ProgID";
    EXPECT_NE(a.Get(), b.Get()) << "each object has a store of its own";
    EXPECT_EQ(com::FreeUnusedLibraries(), 0);
    EXPECT_TRUE(com::IsLibraryLoaded(path));
  }
  // Leaving the block releases both objects, which lets the library unload.
  EXPECT_EQ(com::FreeUnusedLibraries(), 1);
  EXPECT_FALSE(com::IsLibraryLoaded(path));
  std::string reason;
  com::ComPtr<ILcs> none;
  // An unregistered ProgID gives REGDB_E_CLASSNOTREG. The reason names the ProgID and the registry
  // it looked in.
  EXPECT_EQ(com::CreateInstance("QorLcs.Nothing.1", com::IID_ILcs, none, &reason), REGDB_E_CLASSNOTREG);
  EXPECT_NE(reason.find("QorLcs.Nothing.1 is not registered in "), std::string::npos) << reason;
}

}  // namespace

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry/Registry.h"

namespace {

// QOR_REGISTRY points at a file in a fresh temporary folder, so the library's register and
// unregister entry points write there. At the end the old value is put back and the folder
// removed.
TEST(LcsRegistration, WritesAndRemovesExactlyItsKeys) {
  std::string library = com::InprocServerPath(com::CLSID_Lcs);
  ASSERT_FALSE(library.empty());
  std::string t = (std::filesystem::temp_directory_path() / "qor-lcsreg-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it gets the writable buffer t.data().
  std::filesystem::path dir = ::mkdtemp(t.data());
  std::string file = (dir / "registry.reg").string();
  std::string saved = std::getenv("QOR_REGISTRY");
  ::setenv("QOR_REGISTRY", file.c_str(), 1);

  // RTLD_NOW resolves every symbol at load time, so a broken library fails here. RTLD_LOCAL keeps
  // its symbols out of the global namespace.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  auto reg = reinterpret_cast<com::RegisterServerFn>(::dlsym(handle, com::kRegisterServer));
  auto unreg = reinterpret_cast<com::RegisterServerFn>(::dlsym(handle, com::kUnregisterServer));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);

  registry::RegistryData d = registry::Registry(file).Read();
  const std::string clsid = "HKEY_CLASSES_ROOT\\CLSID\\{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A11}";
  auto text = [&](const std::string& key, const std::string& name = "") {
    auto v = d.GetValue(key, name);
    return v ? v->text : std::string("<none>");
  };
  EXPECT_EQ(text("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1"), "Lcs Class");
  EXPECT_EQ(text("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1\\CLSID"), "{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A11}");
  EXPECT_EQ(text("HKEY_CLASSES_ROOT\\QorLcs.Lcs"), "Lcs Class");
  EXPECT_EQ(text("HKEY_CLASSES_ROOT\\QorLcs.Lcs\\CurVer"), "QorLcs.Lcs.1");
  EXPECT_EQ(text(clsid), "Lcs Class");
  EXPECT_EQ(text(clsid + "\\ProgID"), "QorLcs.Lcs.1");
  EXPECT_EQ(text(clsid + "\\VersionIndependentProgID"), "QorLcs.Lcs");
  // Programmable is checked as a key only; it has no value to read.
  EXPECT_TRUE(d.KeyExists(clsid + "\\Programmable"));
  EXPECT_EQ(text(clsid + "\\InprocServer32"), library);
  EXPECT_EQ(text(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(text(clsid + "\\TypeLib"), "{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A10}");
  EXPECT_EQ(text("HKEY_CLASSES_ROOT\\TypeLib\\{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A10}\\1.0"), "QorLcs 1.0 Type Library");

  // Unregistering removes the class key and both ProgID keys but keeps the shared CLSID parent
  // key.
  ASSERT_EQ(unreg(), S_OK);
  d = registry::Registry(file).Read();
  EXPECT_FALSE(d.KeyExists(clsid));
  EXPECT_FALSE(d.KeyExists("HKEY_CLASSES_ROOT\\QorLcs.Lcs.1"));
  EXPECT_FALSE(d.KeyExists("HKEY_CLASSES_ROOT\\QorLcs.Lcs"));
  EXPECT_TRUE(d.KeyExists("HKEY_CLASSES_ROOT\\CLSID")) << "the CLSID key itself stays";
  ::dlclose(handle);
  ::setenv("QOR_REGISTRY", saved.c_str(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
