// The store class: one layered config store behind the ILcs interface, with one lock per object
// held across every store operation.
#pragma once

#include <mutex>

#include "config_store/ILcs.h"
#include "config_store/LayeredConfigStore.h"
#include "platform/com/Unknown.h"

namespace qor::lcs {

// Reference counting comes from com::RefCounted and the interface from ILcs. The class is final,
// so the Lcs& that table handlers receive is always exactly this class.
class Lcs final : public com::RefCounted, public ILcs {
 public:
  // A new object starts with a default-constructed store and XML formatting on, since formatted_
  // starts at 1.
  Lcs() = default;

  // IUnknown
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  // Both counting calls forward to RefCounted, which decides what happens when the count drops.
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }

  // IDispatch
  HRESULT GetIDOfName(std::u16string_view name, automation::DISPID& id) override;
  // args is passed by non-const reference, so handlers read arguments from the caller's own
  // vector. errorText is passed through to the dispatch table.
  HRESULT Invoke(automation::DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;

  // ILcs
  HRESULT get_PathDelimiter(BStr* value) override;
  HRESULT get_IllegalNameCharacters(BStr* value) override;
  HRESULT get_Name(BStr* value) override;
  HRESULT put_Name(const BStr& value) override;
  HRESULT RemoveAllContent() override;
  HRESULT get_IsDirty(int32_t* value) override;
  HRESULT put_IsDirty(int32_t value) override;
  HRESULT AddSection(const BStr& path, const BStr& sectionName) override;
  HRESULT RenameSection(const BStr& path, const BStr& oldSectionName, const BStr& newSectionName) override;
  HRESULT RemoveSection(const BStr& path, const BStr& sectionName) override;
  HRESULT get_IsSection(const BStr& path, const BStr& sectionName, int32_t* value) override;
  HRESULT get_SectionNames(const BStr& path, Variant* value) override;
  HRESULT get_IsDirtySection(const BStr& path, const BStr& sectionName, int32_t* value) override;
  HRESULT put_IsDirtySection(const BStr& path, const BStr& sectionName, int32_t value) override;
  HRESULT AddBooleanProperty(const BStr& path, const BStr& propertyName, int32_t val) override;
  HRESULT get_BooleanPropertyValue(const BStr& path, const BStr& propertyName, int32_t* value) override;
  HRESULT put_BooleanPropertyValue(const BStr& path, const BStr& propertyName, int32_t value) override;
  HRESULT AddIntegerProperty(const BStr& path, const BStr& propertyName, int32_t val) override;
  HRESULT get_IntegerPropertyValue(const BStr& path, const BStr& propertyName, int32_t* value) override;
  HRESULT put_IntegerPropertyValue(const BStr& path, const BStr& propertyName, int32_t value) override;
  HRESULT AddFloatingPointProperty(const BStr& path, const BStr& propertyName, double val) override;
  HRESULT get_FloatingPointPropertyValue(const BStr& path, const BStr& propertyName, double* value) override;
  HRESULT put_FloatingPointPropertyValue(const BStr& path, const BStr& propertyName, double value) override;
  HRESULT AddBinaryProperty(const BStr& path, const BStr& propertyName, const Variant& val) override;
  HRESULT get_BinaryPropertyValue(const BStr& path, const BStr& propertyName, Variant* value) override;
  HRESULT put_BinaryPropertyValue(const BStr& path, const BStr& propertyName, const Variant& value) override;
  HRESULT AddTextProperty(const BStr& path, const BStr& propertyName, const BStr& val) override;
  HRESULT get_TextPropertyValue(const BStr& path, const BStr& propertyName, BStr* value) override;
  HRESULT put_TextPropertyValue(const BStr& path, const BStr& propertyName, const BStr& value) override;
  HRESULT RenameProperty(const BStr& path, const BStr& oldPropertyName, const BStr& newPropertyName) override;
  HRESULT RemoveProperty(const BStr& path, const BStr& propertyName) override;
  HRESULT get_IsProperty(const BStr& path, const BStr& propertyName, int32_t* value) override;
  HRESULT get_PropertyType(const BStr& path, const BStr& propertyName, int32_t* value) override;
  HRESULT get_PropertyNames(const BStr& path, Variant* value) override;
  // A propertyType outside 1 to 5 is sent to the store as 0.
  HRESULT get_PropertyNamesByType(const BStr& path, int32_t propertyType, Variant* value) override;
  HRESULT get_IsDirtyProperty(const BStr& path, const BStr& propertyName, int32_t* value) override;
  HRESULT put_IsDirtyProperty(const BStr& path, const BStr& propertyName, int32_t value) override;
  HRESULT get_LcsXml(BStr* value) override;
  HRESULT put_LcsXml(const BStr& value) override;
  HRESULT GetSectionAsLcsXml(const BStr& path, const BStr& sectionName, BStr* lcsXml) override;
  HRESULT SetLcsXmlAsSection(const BStr& path, const BStr& lcsXml) override;
  HRESULT get_GenerateFormattedXml(int32_t* value) override;
  // Any nonzero value turns formatting on and is kept as 1.
  HRESULT put_GenerateFormattedXml(int32_t value) override;
  HRESULT get_LastErrorInfo(BStr* value) override;

 private:
  // Runs one store operation under the lock: S_OK when it succeeds, E_FAIL when it fails.
  template <class F>
  HRESULT Locked(F&& operation);

  // Guards store_ only. formatted_ is read and written without it.
  std::mutex lock_;
  // Every use of this member goes through Locked, one store call per lock hold.
  CLayeredConfigStore store_;
  // Output formatting flag for LcsXml and GetSectionAsLcsXml: 1 means formatted, 0 means not. It
  // is handed to the store as a bool.
  int32_t formatted_ = 1;
};

}  // namespace qor::lcs
