/*
 * Tests the automation layer through its public calls: Guid text parsing, Variant conversion and
 * description, a DispatchTable built over a plain struct, and a ConnectionPoint firing to two
 * recording sinks. The table tests call Invoke with argument vectors. They check the returned
 * HRESULT and also what the handler left in the object, the result variant and any by-reference
 * variants. The connection point test advises two sinks and fires events to them. It then
 * unadvises one and checks that only the other still receives events.
 */
#include <gtest/gtest.h>

#include "platform/automation/Dispatch.h"
#include "platform/com/Guid.h"

using namespace qor::automation;
using qor::com::Guid;

namespace {

TEST(Guid, TextForm) {
  // Parse accepts lowercase hex inside braces, while ToString always prints the braced form in
  // uppercase.
  auto g = Guid::Parse("{3d0a7c21-5b9e-4f6a-8c12-6e4b910f2a11}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ToString(), "{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A11}");
  // The braceless form parses to the same Guid, so the braces are optional on input.
  EXPECT_EQ(Guid::Parse("3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A11"), g);
  // Each rejected text differs from a valid one in a single way: it is empty, one digit short, has
  // a plus where a dash belongs, or has a non-hex letter. The last one is a ProgID, which Parse
  // does not resolve to a class id.
  for (const char* bad : {"", "{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A1}", "{3D0A7C21+5B9E-4F6A-8C12-6E4B910F2A11}",
                          "{3D0A7C21-5B9E-4F6A-8C12-6E4B910F2A1G}", "QorLcs.Lcs.1"})
    EXPECT_FALSE(Guid::Parse(bad)) << bad;
}

// One conversion row: the source variant, the target VT type, and the expected variant, or nullopt
// when Convert must refuse.
struct ConvertCase {
  Variant in;
  uint16_t type;
  std::optional<Variant> out;
};

TEST(Variant, ConvertsWhatConvertsAndNothingElse) {
  // Text is trimmed before it is read, and halves round to even: "2.5" gives 2 but 3.5 gives 4.
  // Values out of range fail instead of wrapping (70000 does not fit VT_I2). True becomes -1, and
  // an empty variant becomes 0 or an empty string. A byte array converts only to its own array
  // type.
  const std::vector<ConvertCase> cases = {
      {Variant(u"12"), VT_I4, Variant(int32_t{12})},
      {Variant(u" -7 "), VT_I4, Variant(int32_t{-7})},
      {Variant(u"2.5"), VT_I4, Variant(int32_t{2})},  // half to even
      {Variant(3.5), VT_I4, Variant(int32_t{4})},
      {Variant(u"abc"), VT_I4, std::nullopt},
      {Variant(1e10), VT_I4, std::nullopt},
      {Variant(int32_t{70000}), VT_I2, std::nullopt},
      {Variant(true), VT_I4, Variant(int32_t{-1})},
      {Variant(int32_t{5}), VT_BSTR, Variant(u"5")},
      {Variant(1.5), VT_BSTR, Variant(u"1.5")},
      {Variant(false), VT_BSTR, Variant(u"False")},
      {Variant(u"TRUE"), VT_BOOL, Variant(true)},
      {Variant(u"0"), VT_BOOL, Variant(false)},
      {Variant(), VT_I4, Variant(int32_t{0})},
      {Variant(), VT_BSTR, Variant(u"")},
      {Variant(SafeArray::Bytes("ab")), VT_BSTR, std::nullopt},
      {Variant(SafeArray::Bytes("ab")), VT_ARRAY | VT_UI1, Variant(SafeArray::Bytes("ab"))},
      {Variant(u"x"), VT_ARRAY | VT_UI1, std::nullopt},
  };
  // Describe and TypeName are streamed so a failing row names its input and target.
  for (const ConvertCase& c : cases) EXPECT_EQ(Convert(c.in, c.type), c.out) << Describe(c.in) << " to " << TypeName(c.type);
  // An array is described with its element type and lower bound, then its elements quoted, with
  // inner quotes escaped. A byte array prints as hex after "bytes:".
  EXPECT_EQ(Describe(Variant(SafeArray::Of(VT_BSTR, {Variant(u"a"), Variant(u"b\"")}))),
            "ARRAY(BSTR, lb 0) [\"a\", \"b\\\"\"]");
  EXPECT_EQ(Describe(Variant(SafeArray::Bytes("AB", 1))), "ARRAY(UI1, lb 1) bytes:4142");
}

// A small object with one of each member kind.
struct Counter {
  int32_t value = 0;
  BStr label;
};

// Builds id 1 as a read-write property with a getter and a setter, id 2 as a method taking an I4
// and a BSTR, and id 3 as a property with only a getter.
DispatchTable<Counter> CounterTable() {
  DispatchTable<Counter> t;
  // Each lambda uses a comma expression to assign first and then return S_OK.
  t.Property(1, u"Value", {}, VT_I4, [](Counter& o, DispCall& c) { return c.Result() = o.value, S_OK; },
             [](Counter& o, DispCall& c) { return o.value = c.I4(0), S_OK; });
  // The declared parameter types let Invoke convert and count the arguments, so I4(0) and Str(1)
  // read values that are already converted.
  t.Method(2, u"Add", {VT_I4, VT_BSTR}, [](Counter& o, DispCall& c) {
    // The handler sets the error text and fails; the table test expects that text to reach the
    // caller's BStr.
    if (c.I4(0) < 0) {
      c.error = u"negative";
      return E_INVALIDARG;
    }
    o.value += c.I4(0);
    o.label = c.Str(1);
    c.Result() = o.value;
    return S_OK;
  });
  t.Property(3, u"Label", {}, VT_BSTR, [](Counter& o, DispCall& c) { return c.Result() = o.label, S_OK; });
  return t;
}

TEST(DispatchTable, ConvertsChecksAndReports) {
  DispatchTable<Counter> t = CounterTable();
  Counter o;
  DISPID id = 0;
  // Name lookup ignores case, so "aDD" finds id 2.
  EXPECT_EQ(t.GetIDOfName(u"aDD", id), S_OK);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(t.GetIDOfName(u"Nope", id), DISP_E_UNKNOWNNAME);

  // "5" becomes the I4 5 and 7 becomes the text "7", so the result is 0 + 5.
  std::vector<Variant> args{Variant(u"5"), Variant(int32_t{7})};  // text to number, number to text
  Variant result;
  EXPECT_EQ(t.Invoke(o, 2, kMethod, args, &result, nullptr), S_OK);
  EXPECT_EQ(result, Variant(int32_t{5}));
  EXPECT_EQ(o.label, u"7");

  std::vector<Variant> bad{Variant(u"five"), Variant(u"x")};
  // "five" cannot become an I4, so the call fails with a type mismatch.
  EXPECT_EQ(t.Invoke(o, 2, kMethod, bad, &result, nullptr), DISP_E_TYPEMISMATCH);
  std::vector<Variant> one{Variant(int32_t{1})};
  // One argument for a two-parameter method is a count error. Id 9 is an unknown member, as is
  // putting to id 3, which has no setter.
  EXPECT_EQ(t.Invoke(o, 2, kMethod, one, &result, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(t.Invoke(o, 9, kMethod, one, &result, nullptr), DISP_E_MEMBERNOTFOUND);
  std::vector<Variant> put{Variant(u"x")};
  EXPECT_EQ(t.Invoke(o, 3, kPropertyPut, put, nullptr, nullptr), DISP_E_MEMBERNOTFOUND) << "read-only";

  std::vector<Variant> negative{Variant(int32_t{-1}), Variant(u"")};
  BStr error;
  // The caller's error pointer receives the handler's c.error text together with its HRESULT.
  EXPECT_EQ(t.Invoke(o, 2, kMethod, negative, &result, &error), E_INVALIDARG);
  EXPECT_EQ(error, u"negative");

  // The double 2.0 is converted to I4 by the setter's declared type, and the getter reads back the
  // integer 2.
  std::vector<Variant> newValue{Variant(2.0)};
  EXPECT_EQ(t.Invoke(o, 1, kPropertyPut, newValue, nullptr, nullptr), S_OK);
  std::vector<Variant> none;
  EXPECT_EQ(t.Invoke(o, 1, kPropertyGet, none, &result, nullptr), S_OK);
  EXPECT_EQ(result, Variant(int32_t{2}));
}

TEST(DispatchTable, OutParametersFillTheCallersReferences) {
  DispatchTable<Counter> t;
  // kOutParam marks slots 1 and 2 as out parameters, and SetOut writes through the caller's
  // reference.
  t.Method(1, u"Get", {VT_I4, kOutParam, kOutParam}, [](Counter&, DispCall& c) {
    c.SetOut(1, Variant(c.I4(0) * 2));
    c.SetOut(2, Variant(u"twice"));
    return c.Result() = true, S_OK;
  });
  Counter o;
  Variant number, text(u"old");
  // "21" converts to 21, so number receives 42, and text's old value is replaced.
  std::vector<Variant> args{Variant(u"21"), Variant::ByRef(&number), Variant::ByRef(&text)};
  Variant result;
  ASSERT_EQ(t.Invoke(o, 1, kMethod, args, &result, nullptr), S_OK) << "the text converts, the references pass";
  EXPECT_EQ(number, Variant(int32_t{42}));
  EXPECT_EQ(text, Variant(u"twice"));
  // Plain empty values in the out slots are accepted, and SetOut leaves plain[1] empty.
  std::vector<Variant> plain{Variant(int32_t{1}), Variant(), Variant()};
  EXPECT_EQ(t.Invoke(o, 1, kMethod, plain, &result, nullptr), S_OK) << "plain values are accepted and keep nothing";
  EXPECT_EQ(plain[1], Variant());
}

// A sink that records events and changes a by-reference argument, as a host handling a key does.
class Sink final : public qor::com::RefCounted, public IDispatch {
 public:
  // Holds one line per call: the DISPID followed by each argument's description.
  std::vector<std::string> seen;
  HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT GetIDOfName(std::u16string_view, DISPID&) override { return DISP_E_UNKNOWNNAME; }
  // Besides logging, Invoke writes an I2 0 through a by-reference first argument, so the caller
  // can see the change after Fire.
  HRESULT Invoke(DISPID id, InvokeKind, std::vector<Variant>& args, Variant*, BStr*) override {
    std::string line = std::to_string(id);
    for (auto& a : args) line += " " + Describe(a);
    seen.push_back(line);
    if (!args.empty() && args[0].IsByRef()) *args[0].Ref() = Variant(int16_t{0});
    return S_OK;
  }
};

TEST(ConnectionPoint, FiresToEverySinkAndBringsByRefArgumentsBack) {
  ConnectionPoint cp;
  auto* a = new Sink;
  auto* b = new Sink;
  qor::com::ComPtr<Sink> keepA(a), keepB(b);
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(cp.Advise(a, ca), S_OK);
  ASSERT_EQ(cp.Advise(b, cb), S_OK);
  Variant key(int16_t{13});
  // The key is passed by reference and the text by value.
  cp.Fire(7, {Variant::ByRef(&key), Variant(u"x")});
  // After Fire, key holds the I2 0 the sinks wrote through the reference.
  EXPECT_EQ(key, Variant(int16_t{0}));
  // Sink a was the first advised, and its log shows the original 13.
  EXPECT_EQ(a->seen, (std::vector<std::string>{"7 BYREF I2 13 BSTR \"x\""}));
  EXPECT_EQ(b->seen.size(), 1u);
  EXPECT_EQ(cp.Unadvise(ca), S_OK);
  // A cookie that was already unadvised is refused with CONNECT_E_NOCONNECTION.
  EXPECT_EQ(cp.Unadvise(ca), CONNECT_E_NOCONNECTION);
  // After the unadvise, only b receives event 8, which has no arguments and so logs as the id
  // alone.
  cp.Fire(8, {});
  EXPECT_EQ(a->seen.size(), 1u);
  EXPECT_EQ(b->seen.back(), "8");
}

}  // namespace
