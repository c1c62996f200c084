// Component libraries on the one runtime they all link: each answers whether it can be unloaded from
// its own live objects and arrays alone, so a host's FreeUnusedLibraries unloads exactly the idle
// ones, whatever another library still holds.
#include <gtest/gtest.h>

#include "platform/automation/Dispatch.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"

namespace qor {
namespace {

using namespace automation;

Variant Call(IDispatch& o, const char16_t* name, InvokeKind kind, std::vector<Variant> args = {}) {
  DISPID id = 0;
  EXPECT_EQ(o.GetIDOfName(name, id), S_OK);
  Variant result;
  EXPECT_EQ(o.Invoke(id, kind, args, &result, nullptr), S_OK);
  return result;
}

TEST(ComponentLibraries, EachAnswersForItsOwnObjectsAndArraysAlone) {
  const std::string store = com::InprocServerPath(com::CLSID_Lcs);
  const std::string echo = com::InprocServerPath(com::ResolveClass("QorTest.Echo.1"));
  ASSERT_FALSE(store.empty());
  ASSERT_FALSE(echo.empty());
  com::FreeUnusedLibraries();  // what earlier cases of this process left idle

  com::ComPtr<IDispatch> echoObject;
  ASSERT_EQ(com::CreateInstance("QorTest.Echo.1", com::IID_IDispatch, echoObject), S_OK);
  Variant names;
  {
    com::ComPtr<IDispatch> lcs;
    ASSERT_EQ(com::CreateInstance("QorLcs.Lcs.1", com::IID_IDispatch, lcs), S_OK);
    Call(*lcs.Get(), u"AddSection", kMethod, {Variant(u""), Variant(u"a")});
    names = Call(*lcs.Get(), u"SectionNames", kPropertyGet, {Variant(u"")});
  }
  ASSERT_NE(names.Array(), nullptr);
  EXPECT_EQ(com::FreeUnusedLibraries(), 0) << "the echo's object and the store's array are alive";
  EXPECT_TRUE(com::IsLibraryLoaded(store));

  names = Variant();
  EXPECT_EQ(com::FreeUnusedLibraries(), 1) << "the store's library goes, though the echo's object lives";
  EXPECT_FALSE(com::IsLibraryLoaded(store));
  EXPECT_TRUE(com::IsLibraryLoaded(echo));

  echoObject.Reset();
  EXPECT_EQ(com::FreeUnusedLibraries(), 1);
  EXPECT_FALSE(com::IsLibraryLoaded(echo));
}

}  // namespace
}  // namespace qor
