/*
 * Exposes one layered config store both to callers that use the ILcs interface directly and to
 * late-bound automation callers. Automation calls arrive at GetIDOfName and Invoke, which pass
 * them to a dispatch table built once per process. Each table handler unpacks positional arguments
 * from the DispCall and calls the matching ILcs method. The ILcs methods convert their wide-text
 * arguments to ANSI before taking the lock, run one store call through Locked, and convert results
 * back after the lock is released. Store failures come back as E_FAIL, and the store's message can
 * then be read through LastErrorInfo.
 */
#include "config_store/Lcs.h"

#include "platform/text/AnsiText.h"

namespace qor::lcs {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// Builds the table only on the first call. A function-local static is initialized once even when
// several threads reach it at the same time. GetIDOfName and Invoke on every Lcs object then share
// the one table.
const DispatchTable<Lcs>& Table() {
  static const DispatchTable<Lcs> table = [] {
    DispatchTable<Lcs> t;
    // Each factory below turns an ILcs member pointer into a handler of the shape (Lcs&,
    // DispCall&) -> HRESULT, so a registration only has to name its method. str and i4 serve
    // getters that take no arguments. They copy into the call's result only when the getter
    // succeeds, so a failed read leaves the result untouched.
    auto str = [](HRESULT (Lcs::*get)(BStr*)) {
      return [get](Lcs& o, DispCall& c) {
        BStr v;
        HRESULT hr = (o.*get)(&v);
        if (Succeeded(hr)) c.Result() = v;
        return hr;
      };
    };
    auto i4 = [](HRESULT (Lcs::*get)(int32_t*)) {
      return [get](Lcs& o, DispCall& c) {
        int32_t v = 0;
        HRESULT hr = (o.*get)(&v);
        if (Succeeded(hr)) c.Result() = v;
        return hr;
      };
    };
    // Reads with two text arguments and a number, a double, a text or a variant.
    auto i4PathName = [](HRESULT (Lcs::*get)(const BStr&, const BStr&, int32_t*)) {
      return [get](Lcs& o, DispCall& c) {
        int32_t v = 0;
        HRESULT hr = (o.*get)(c.Str(0), c.Str(1), &v);
        if (Succeeded(hr)) c.Result() = v;
        return hr;
      };
    };
    // Setter shape: the path and name come first, and the new value is read as the third argument,
    // index 2. The same adapter also serves the Add methods that take an integer initial value.
    auto i4PathNamePut = [](HRESULT (Lcs::*put)(const BStr&, const BStr&, int32_t)) {
      return [put](Lcs& o, DispCall& c) { return (o.*put)(c.Str(0), c.Str(1), c.I4(2)); };
    };
    // Hands the call's result slot straight to the getter, so whatever that getter writes there is
    // exactly what the caller receives.
    auto varPath = [](HRESULT (Lcs::*get)(const BStr&, Variant*)) {
      return [get](Lcs& o, DispCall& c) { return (o.*get)(c.Str(0), &c.Result()); };
    };
    auto twoStr = [](HRESULT (Lcs::*m)(const BStr&, const BStr&)) {
      return [m](Lcs& o, DispCall& c) { return (o.*m)(c.Str(0), c.Str(1)); };
    };
    auto threeStr = [](HRESULT (Lcs::*m)(const BStr&, const BStr&, const BStr&)) {
      return [m](Lcs& o, DispCall& c) { return (o.*m)(c.Str(0), c.Str(1), c.Str(2)); };
    };
    // Argument type lists shared by many entries: no arguments, a path alone, or a path followed
    // by a name.
    const std::vector<uint16_t> none, path{VT_BSTR}, pathName{VT_BSTR, VT_BSTR};

    t.Property(DISPID_PathDelimiter, u"PathDelimiter", none, VT_BSTR, str(&Lcs::get_PathDelimiter));
    t.Property(DISPID_IllegalNameCharacters, u"IllegalNameCharacters", none, VT_BSTR,
               str(&Lcs::get_IllegalNameCharacters));
    // A property with both a getter and a setter. For Name, which has no index arguments, the
    // assigned value is argument 0. For indexed properties such as IsDirtySection, the value
    // follows the path and name at index 2.
    t.Property(DISPID_Name, u"Name", none, VT_BSTR, str(&Lcs::get_Name),
               [](Lcs& o, DispCall& c) { return o.put_Name(c.Str(0)); });
    t.Method(DISPID_RemoveAllContent, u"RemoveAllContent", none, [](Lcs& o, DispCall&) { return o.RemoveAllContent(); });
    t.Property(DISPID_IsDirty, u"IsDirty", none, VT_I4, i4(&Lcs::get_IsDirty),
               [](Lcs& o, DispCall& c) { return o.put_IsDirty(c.I4(0)); });
    t.Method(DISPID_AddSection, u"AddSection", pathName, twoStr(&Lcs::AddSection));
    t.Method(DISPID_RenameSection, u"RenameSection", {VT_BSTR, VT_BSTR, VT_BSTR}, threeStr(&Lcs::RenameSection));
    t.Method(DISPID_RemoveSection, u"RemoveSection", pathName, twoStr(&Lcs::RemoveSection));
    t.Property(DISPID_IsSection, u"IsSection", pathName, VT_I4, i4PathName(&Lcs::get_IsSection));
    t.Property(DISPID_SectionNames, u"SectionNames", path, VT_VARIANT, varPath(&Lcs::get_SectionNames));
    t.Property(DISPID_IsDirtySection, u"IsDirtySection", pathName, VT_I4, i4PathName(&Lcs::get_IsDirtySection),
               i4PathNamePut(&Lcs::put_IsDirtySection));
    // Each Add method declares its initial value as a typed third argument. A boolean travels as
    // VT_I4, and its integer reaches the store as given.
    t.Method(DISPID_AddBooleanProperty, u"AddBooleanProperty", {VT_BSTR, VT_BSTR, VT_I4},
             i4PathNamePut(&Lcs::AddBooleanProperty));
    t.Property(DISPID_BooleanPropertyValue, u"BooleanPropertyValue", pathName, VT_I4,
               i4PathName(&Lcs::get_BooleanPropertyValue), i4PathNamePut(&Lcs::put_BooleanPropertyValue));
    t.Method(DISPID_AddIntegerProperty, u"AddIntegerProperty", {VT_BSTR, VT_BSTR, VT_I4},
             i4PathNamePut(&Lcs::AddIntegerProperty));
    t.Property(DISPID_IntegerPropertyValue, u"IntegerPropertyValue", pathName, VT_I4,
               i4PathName(&Lcs::get_IntegerPropertyValue), i4PathNamePut(&Lcs::put_IntegerPropertyValue));
    t.Method(DISPID_AddFloatingPointProperty, u"AddFloatingPointProperty", {VT_BSTR, VT_BSTR, VT_R8},
             [](Lcs& o, DispCall& c) { return o.AddFloatingPointProperty(c.Str(0), c.Str(1), c.R8(2)); });
    // Written out by hand because no factory covers a double getter. Like the others, it sets the
    // result only when the getter succeeds.
    t.Property(
        DISPID_FloatingPointPropertyValue, u"FloatingPointPropertyValue", pathName, VT_R8,
        [](Lcs& o, DispCall& c) {
          double v = 0;
          HRESULT hr = o.get_FloatingPointPropertyValue(c.Str(0), c.Str(1), &v);
          if (Succeeded(hr)) c.Result() = v;
          return hr;
        },
        [](Lcs& o, DispCall& c) { return o.put_FloatingPointPropertyValue(c.Str(0), c.Str(1), c.R8(2)); });
    // The binary value arrives as a raw variant. Its element type is checked in AddBinaryProperty,
    // not here in the table.
    t.Method(DISPID_AddBinaryProperty, u"AddBinaryProperty", {VT_BSTR, VT_BSTR, VT_VARIANT},
             [](Lcs& o, DispCall& c) { return o.AddBinaryProperty(c.Str(0), c.Str(1), c.Arg(2)); });
    t.Property(
        DISPID_BinaryPropertyValue, u"BinaryPropertyValue", pathName, VT_VARIANT,
        [](Lcs& o, DispCall& c) { return o.get_BinaryPropertyValue(c.Str(0), c.Str(1), &c.Result()); },
        [](Lcs& o, DispCall& c) { return o.put_BinaryPropertyValue(c.Str(0), c.Str(1), c.Arg(2)); });
    t.Method(DISPID_AddTextProperty, u"AddTextProperty", {VT_BSTR, VT_BSTR, VT_BSTR}, threeStr(&Lcs::AddTextProperty));
    t.Property(
        DISPID_TextPropertyValue, u"TextPropertyValue", pathName, VT_BSTR,
        [](Lcs& o, DispCall& c) {
          BStr v;
          HRESULT hr = o.get_TextPropertyValue(c.Str(0), c.Str(1), &v);
          if (Succeeded(hr)) c.Result() = v;
          return hr;
        },
        threeStr(&Lcs::put_TextPropertyValue));
    t.Method(DISPID_RenameProperty, u"RenameProperty", {VT_BSTR, VT_BSTR, VT_BSTR}, threeStr(&Lcs::RenameProperty));
    t.Method(DISPID_RemoveProperty, u"RemoveProperty", pathName, twoStr(&Lcs::RemoveProperty));
    t.Property(DISPID_IsProperty, u"IsProperty", pathName, VT_I4, i4PathName(&Lcs::get_IsProperty));
    t.Property(DISPID_PropertyType, u"PropertyType", pathName, VT_I4, i4PathName(&Lcs::get_PropertyType));
    t.Property(DISPID_PropertyNames, u"PropertyNames", path, VT_VARIANT, varPath(&Lcs::get_PropertyNames));
    // The only entry whose second argument is a number: a path and a property type code.
    // Out-of-range codes are mapped to 0 by get_PropertyNamesByType.
    t.Property(DISPID_PropertyNamesByType, u"PropertyNamesByType", {VT_BSTR, VT_I4}, VT_VARIANT,
               [](Lcs& o, DispCall& c) { return o.get_PropertyNamesByType(c.Str(0), c.I4(1), &c.Result()); });
    t.Property(DISPID_IsDirtyProperty, u"IsDirtyProperty", pathName, VT_I4, i4PathName(&Lcs::get_IsDirtyProperty),
               i4PathNamePut(&Lcs::put_IsDirtyProperty));
    // Reading LcsXml uses the GenerateFormattedXml setting in force when the read starts.
    t.Property(DISPID_LcsXml, u"LcsXml", none, VT_BSTR, str(&Lcs::get_LcsXml),
               [](Lcs& o, DispCall& c) { return o.put_LcsXml(c.Str(0)); });
    // Written out because no factory covers a method that returns text. The result is set only
    // when the call succeeds.
    t.Method(DISPID_GetSectionAsLcsXml, u"GetSectionAsLcsXml", pathName, [](Lcs& o, DispCall& c) {
      BStr v;
      HRESULT hr = o.GetSectionAsLcsXml(c.Str(0), c.Str(1), &v);
      if (Succeeded(hr)) c.Result() = v;
      return hr;
    });
    t.Method(DISPID_SetLcsXmlAsSection, u"SetLcsXmlAsSection", pathName, twoStr(&Lcs::SetLcsXmlAsSection));
    // This flag is kept on the object itself, not in the store, and is never locked.
    t.Property(DISPID_GenerateFormattedXml, u"GenerateFormattedXml", none, VT_I4, i4(&Lcs::get_GenerateFormattedXml),
               [](Lcs& o, DispCall& c) { return o.put_GenerateFormattedXml(c.I4(0)); });
    t.Property(DISPID_LastErrorInfo, u"LastErrorInfo", none, VT_BSTR, str(&Lcs::get_LastErrorInfo));
    return t;
  }();
  return table;
}

// Packs names into a one-dimensional array of BSTR variants, in the order given. An empty list
// gives an empty Variant rather than a zero-length array. For example, a node with no child
// sections yields no array at all, while two names yield a two-element array.
Variant NameList(const std::vector<std::string>& names) {
  if (names.empty()) return Variant();
  std::vector<Variant> items;
  items.reserve(names.size());
  for (const std::string& n : names) items.emplace_back(FromAnsi(n));
  return Variant(SafeArray::Of(VT_BSTR, std::move(items)));
}

// Exactly a one-dimensional array of unsigned bytes, not by reference.
const SafeArray* ByteArray(const Variant& v) {
  // The result borrows from v's own array, so it is valid only while v lives unchanged. Callers
  // use it before they return.
  return v.Type() == (VT_ARRAY | VT_UI1) ? v.Array() : nullptr;
}

}  // namespace

// Turns the operation's bool into an HRESULT. The guard holds the mutex for the whole callback and
// releases it on any exit. Anything done inside the callback lengthens the time other callers
// wait, so text conversions stay outside it.
template <class F>
HRESULT Lcs::Locked(F&& operation) {
  std::lock_guard<std::mutex> guard(lock_);
  return operation(store_) ? S_OK : E_FAIL;
}

// All three interface IDs answer with the same ILcs pointer.
HRESULT Lcs::QueryInterface(const com::Guid& iid, void** out) {
  auto* lcs = static_cast<ILcs*>(this);
  return com::QueryInterfaceFrom(*this, iid, out,
                                 {{com::IID_IUnknown, lcs}, {com::IID_IDispatch, lcs}, {com::IID_ILcs, lcs}});
}

// Name lookup and calls both go through the shared table. This object only supplies itself as the
// target the handlers act on.
HRESULT Lcs::GetIDOfName(std::u16string_view name, DISPID& id) { return Table().GetIDOfName(name, id); }

HRESULT Lcs::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result, BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

HRESULT Lcs::get_PathDelimiter(BStr* value) {
  // A null out-pointer is refused with E_FAIL. The delimiter is a static of the store class and is
  // read without the lock.
  if (!value) return E_FAIL;
  *value = FromAnsi(CLayeredConfigStore::PathDelimiter);
  return S_OK;
}

HRESULT Lcs::get_IllegalNameCharacters(BStr* value) {
  if (!value) return E_FAIL;
  *value = FromAnsi(CLayeredConfigStore::IllegalNameCharacters);
  return S_OK;
}

HRESULT Lcs::get_Name(BStr* value) {
  if (!value) return E_FAIL;
  std::string name;
  // The comma expression makes the callback return true, so Locked always succeeds here. The name
  // is copied under the lock and converted only after it is released.
  Locked([&](CLayeredConfigStore& s) { return name = s.Name(), true; });
  *value = FromAnsi(name);
  return S_OK;
}

HRESULT Lcs::put_Name(const BStr& value) {
  // Conversion happens before locking. A false result from SetName becomes E_FAIL.
  std::string name = ToAnsi(value);
  return Locked([&](CLayeredConfigStore& s) { return s.SetName(name); });
}

HRESULT Lcs::RemoveAllContent() {
  // The store's bool is discarded, so this call reports S_OK in every case.
  Locked([](CLayeredConfigStore& s) { return s.RemoveAllContent(); });
  return S_OK;
}

HRESULT Lcs::get_IsDirty(int32_t* value) {
  if (!value) return E_FAIL;
  int32_t v = 0;
  // Reading into the local v means that on failure the caller's *value keeps whatever it held
  // before. The other getters with a local follow the same pattern.
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetIsDirtyState(v); });
  if (Succeeded(hr)) *value = v;
  return hr;
}

HRESULT Lcs::put_IsDirty(int32_t value) {
  // The integer goes to the store as given. Unlike GenerateFormattedXml, it is not reduced to 0 or
  // 1 here.
  return Locked([&](CLayeredConfigStore& s) { return s.SetIsDirtyState(value); });
}

HRESULT Lcs::AddSection(const BStr& path, const BStr& sectionName) {
  std::string p = ToAnsi(path), n = ToAnsi(sectionName);
  return Locked([&](CLayeredConfigStore& s) { return s.AddSection(p, n); });
}

HRESULT Lcs::RenameSection(const BStr& path, const BStr& oldSectionName, const BStr& newSectionName) {
  std::string p = ToAnsi(path), o = ToAnsi(oldSectionName), n = ToAnsi(newSectionName);
  return Locked([&](CLayeredConfigStore& s) { return s.RenameSection(p, o, n); });
}

HRESULT Lcs::RemoveSection(const BStr& path, const BStr& sectionName) {
  std::string p = ToAnsi(path), n = ToAnsi(sectionName);
  return Locked([&](CLayeredConfigStore& s) { return s.RemoveSection(p, n); });
}

HRESULT Lcs::get_IsSection(const BStr& path, const BStr& sectionName, int32_t* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(sectionName);
  bool found = false;
  // The assignment's value is also the callback's result. A missing section therefore makes Locked
  // return E_FAIL, and that result is deliberately ignored.
  Locked([&](CLayeredConfigStore& s) { return found = s.IsSection(p, n); });
  *value = found ? 1 : 0;  // an invalid path answers 0 too; only LastErrorInfo tells
  return S_OK;
}

HRESULT Lcs::get_SectionNames(const BStr& path, Variant* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path);
  std::vector<std::string> names;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetSectionNames(p, names); });
  if (Succeeded(hr)) *value = NameList(names);  // built after the lock is released
  return hr;
}

HRESULT Lcs::get_IsDirtySection(const BStr& path, const BStr& sectionName, int32_t* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(sectionName);
  int32_t v = 0;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetSectionIsDirtyState(p, n, v); });
  if (Succeeded(hr)) *value = v;
  return hr;
}

HRESULT Lcs::put_IsDirtySection(const BStr& path, const BStr& sectionName, int32_t value) {
  std::string p = ToAnsi(path), n = ToAnsi(sectionName);
  return Locked([&](CLayeredConfigStore& s) { return s.SetSectionIsDirtyState(p, n, value); });
}

HRESULT Lcs::AddBooleanProperty(const BStr& path, const BStr& propertyName, int32_t val) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.AddBooleanProperty(p, n, val); });
}

HRESULT Lcs::get_BooleanPropertyValue(const BStr& path, const BStr& propertyName, int32_t* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  int32_t v = 0;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetBooleanPropertyValue(p, n, v); });
  if (Succeeded(hr)) *value = v;
  return hr;
}

HRESULT Lcs::put_BooleanPropertyValue(const BStr& path, const BStr& propertyName, int32_t value) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.SetBooleanPropertyValue(p, n, value); });
}

HRESULT Lcs::AddIntegerProperty(const BStr& path, const BStr& propertyName, int32_t val) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.AddIntegerProperty(p, n, val); });
}

HRESULT Lcs::get_IntegerPropertyValue(const BStr& path, const BStr& propertyName, int32_t* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  int32_t v = 0;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetIntegerPropertyValue(p, n, v); });
  if (Succeeded(hr)) *value = v;
  return hr;
}

HRESULT Lcs::put_IntegerPropertyValue(const BStr& path, const BStr& propertyName, int32_t value) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.SetIntegerPropertyValue(p, n, value); });
}

HRESULT Lcs::AddFloatingPointProperty(const BStr& path, const BStr& propertyName, double val) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.AddFloatingPointProperty(p, n, val); });
}

HRESULT Lcs::get_FloatingPointPropertyValue(const BStr& path, const BStr& propertyName, double* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  double v = 0;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetFloatingPointPropertyValue(p, n, v); });
  if (Succeeded(hr)) *value = v;
  return hr;
}

HRESULT Lcs::put_FloatingPointPropertyValue(const BStr& path, const BStr& propertyName, double value) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.SetFloatingPointPropertyValue(p, n, value); });
}

HRESULT Lcs::AddBinaryProperty(const BStr& path, const BStr& propertyName, const Variant& val) {
  const SafeArray* bytes = ByteArray(val);
  if (!bytes) return E_FAIL;  // refused before the store: LastErrorInfo stays as it was
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  // bytes points into val, which lives for the whole call. Only the array's byte content is handed
  // to the store.
  return Locked([&](CLayeredConfigStore& s) { return s.AddBinaryProperty(p, n, bytes->bytes); });
}

HRESULT Lcs::get_BinaryPropertyValue(const BStr& path, const BStr& propertyName, Variant* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  std::string v;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetBinaryPropertyValue(p, n, v); });
  // An empty byte string comes back as an empty Variant, not a zero-length array, the same way
  // NameList treats an empty list.
  if (Succeeded(hr)) *value = v.empty() ? Variant() : Variant(SafeArray::Bytes(std::move(v)));
  return hr;
}

HRESULT Lcs::put_BinaryPropertyValue(const BStr& path, const BStr& propertyName, const Variant& value) {
  const SafeArray* bytes = ByteArray(value);
  // Same exact-type rule as AddBinaryProperty: anything other than a plain byte array fails with
  // E_FAIL and never reaches the store.
  if (!bytes) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.SetBinaryPropertyValue(p, n, bytes->bytes); });
}

HRESULT Lcs::AddTextProperty(const BStr& path, const BStr& propertyName, const BStr& val) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName), v = ToAnsi(val);
  return Locked([&](CLayeredConfigStore& s) { return s.AddTextProperty(p, n, v); });
}

HRESULT Lcs::get_TextPropertyValue(const BStr& path, const BStr& propertyName, BStr* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  std::string v;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetTextPropertyValue(p, n, v); });
  // The text is converted back to wide characters only after the lock is released.
  if (Succeeded(hr)) *value = FromAnsi(v);
  return hr;
}

HRESULT Lcs::put_TextPropertyValue(const BStr& path, const BStr& propertyName, const BStr& value) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName), v = ToAnsi(value);
  return Locked([&](CLayeredConfigStore& s) { return s.SetTextPropertyValue(p, n, v); });
}

HRESULT Lcs::RenameProperty(const BStr& path, const BStr& oldPropertyName, const BStr& newPropertyName) {
  std::string p = ToAnsi(path), o = ToAnsi(oldPropertyName), n = ToAnsi(newPropertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.RenameProperty(p, o, n); });
}

HRESULT Lcs::RemoveProperty(const BStr& path, const BStr& propertyName) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.RemoveProperty(p, n); });
}

HRESULT Lcs::get_IsProperty(const BStr& path, const BStr& propertyName, int32_t* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  bool found = false;
  // As in get_IsSection, a false answer also fails Locked. That E_FAIL is dropped, so the call
  // reports S_OK with 0.
  Locked([&](CLayeredConfigStore& s) { return found = s.IsProperty(p, n); });
  *value = found ? 1 : 0;
  return S_OK;
}

HRESULT Lcs::get_PropertyType(const BStr& path, const BStr& propertyName, int32_t* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  int32_t v = 0;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetPropertyType(p, n, v); });
  if (Succeeded(hr)) *value = v;
  return hr;
}

HRESULT Lcs::get_PropertyNames(const BStr& path, Variant* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path);
  std::vector<std::string> names;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetPropertyNames(p, names); });
  if (Succeeded(hr)) *value = NameList(names);
  return hr;
}

HRESULT Lcs::get_PropertyNamesByType(const BStr& path, int32_t propertyType, Variant* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path);
  // Codes 1 to 5 pass through unchanged, and every other value becomes 0 before reaching the
  // store. For example, 3 stays 3, while 9 and -1 both become 0.
  int32_t type = propertyType >= 1 && propertyType <= 5 ? propertyType : 0;
  std::vector<std::string> names;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetPropertyNamesByType(p, type, names); });
  if (Succeeded(hr)) *value = NameList(names);
  return hr;
}

HRESULT Lcs::get_IsDirtyProperty(const BStr& path, const BStr& propertyName, int32_t* value) {
  if (!value) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  int32_t v = 0;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetPropertyIsDirtyState(p, n, v); });
  if (Succeeded(hr)) *value = v;
  return hr;
}

HRESULT Lcs::put_IsDirtyProperty(const BStr& path, const BStr& propertyName, int32_t value) {
  std::string p = ToAnsi(path), n = ToAnsi(propertyName);
  return Locked([&](CLayeredConfigStore& s) { return s.SetPropertyIsDirtyState(p, n, value); });
}

HRESULT Lcs::get_LcsXml(BStr* value) {
  if (!value) return E_FAIL;
  std::string doc;
  // The flag is copied before locking, so the document uses the setting seen at the start of this
  // call.
  bool formatted = formatted_ != 0;
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetLcsXml(formatted, doc); });
  if (Succeeded(hr)) *value = FromAnsi(doc);
  return hr;
}

HRESULT Lcs::put_LcsXml(const BStr& value) {
  std::string doc = ToAnsi(value);
  return Locked([&](CLayeredConfigStore& s) { return s.SetLcsXml(doc); });
}

HRESULT Lcs::GetSectionAsLcsXml(const BStr& path, const BStr& sectionName, BStr* lcsXml) {
  if (!lcsXml) return E_FAIL;
  std::string p = ToAnsi(path), n = ToAnsi(sectionName), doc;
  bool formatted = formatted_ != 0;
  // Same flag rule as get_LcsXml, applied to a single section's document.
  HRESULT hr = Locked([&](CLayeredConfigStore& s) { return s.GetSectionAsLcsXml(p, n, formatted, doc); });
  if (Succeeded(hr)) *lcsXml = FromAnsi(doc);
  return hr;
}

HRESULT Lcs::SetLcsXmlAsSection(const BStr& path, const BStr& lcsXml) {
  std::string p = ToAnsi(path), doc = ToAnsi(lcsXml);
  return Locked([&](CLayeredConfigStore& s) { return s.SetLcsXmlAsSection(p, doc); });
}

HRESULT Lcs::get_GenerateFormattedXml(int32_t* value) {
  // Returns formatted_ directly, without the lock. It starts at 1 and only ever holds 0 or 1.
  if (!value) return E_FAIL;
  *value = formatted_;
  return S_OK;
}

HRESULT Lcs::put_GenerateFormattedXml(int32_t value) {
  // Any nonzero value is stored as 1, so 5 reads back as 1, and only 0 turns formatting off.
  formatted_ = value != 0 ? 1 : 0;
  return S_OK;
}

HRESULT Lcs::get_LastErrorInfo(BStr* value) {
  if (!value) return E_FAIL;
  std::string error;
  // As in get_Name, the comma expression forces success. An empty message is still returned with
  // S_OK.
  Locked([&](CLayeredConfigStore& s) { return error = s.LastErrorInfo(), true; });
  *value = FromAnsi(error);
  return S_OK;
}

}  // namespace qor::lcs
