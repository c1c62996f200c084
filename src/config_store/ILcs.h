// The store's automation interface: a C++ operation table (members in this order, each property's
// read before its write, every read returning its value through a last out parameter) and the same
// members through IDispatch by the DISPIDs below.
#pragma once

#include "platform/automation/Dispatch.h"
#include "platform/com/Identifiers.h"

namespace qor::lcs {

using automation::BStr;
using automation::HRESULT;
using automation::Variant;

// Dispatch ids numbered from 1 in the order of the ILcs members, with one id shared by a
// property's get and put. Each id after the first is one more than the one before, so inserting or
// reordering a name shifts every id below it and breaks clients that call by number; new names
// belong at the end.
enum LcsDispId : automation::DISPID {
  DISPID_PathDelimiter = 1,
  DISPID_IllegalNameCharacters,
  DISPID_Name,
  DISPID_RemoveAllContent,
  DISPID_IsDirty,
  DISPID_AddSection,
  DISPID_RenameSection,
  DISPID_RemoveSection,
  DISPID_IsSection,
  DISPID_SectionNames,
  DISPID_IsDirtySection,
  DISPID_AddBooleanProperty,
  DISPID_BooleanPropertyValue,
  DISPID_AddIntegerProperty,
  DISPID_IntegerPropertyValue,
  DISPID_AddFloatingPointProperty,
  DISPID_FloatingPointPropertyValue,
  DISPID_AddBinaryProperty,
  DISPID_BinaryPropertyValue,
  DISPID_AddTextProperty,
  DISPID_TextPropertyValue,
  DISPID_RenameProperty,
  DISPID_RemoveProperty,
  DISPID_IsProperty,
  DISPID_PropertyType,
  DISPID_PropertyNames,
  DISPID_PropertyNamesByType,
  DISPID_IsDirtyProperty,
  DISPID_LcsXml,
  DISPID_GetSectionAsLcsXml,
  DISPID_SetLcsXmlAsSection,
  DISPID_GenerateFormattedXml,
  DISPID_LastErrorInfo,
};

// In the common C++ ABIs, the order of the pure virtuals fixes the slot each operation takes in
// the table. Reordering, inserting or removing a member shifts the slots that compiled callers
// rely on, so the declaration order must match the DISPID order above.
class ILcs : public automation::IDispatch {
 public:
  virtual HRESULT get_PathDelimiter(BStr* value) = 0;
  virtual HRESULT get_IllegalNameCharacters(BStr* value) = 0;
  virtual HRESULT get_Name(BStr* value) = 0;
  virtual HRESULT put_Name(const BStr& value) = 0;
  virtual HRESULT RemoveAllContent() = 0;
  // Dirty state travels as an int32_t flag rather than bool, so any nonzero value can be passed
  // through.
  virtual HRESULT get_IsDirty(int32_t* value) = 0;
  virtual HRESULT put_IsDirty(int32_t value) = 0;
  virtual HRESULT AddSection(const BStr& path, const BStr& sectionName) = 0;
  virtual HRESULT RenameSection(const BStr& path, const BStr& oldSectionName, const BStr& newSectionName) = 0;
  virtual HRESULT RemoveSection(const BStr& path, const BStr& sectionName) = 0;
  // Yes-or-no answers come back as int32_t through the last parameter; the HRESULT alone reports
  // whether the call itself succeeded.
  virtual HRESULT get_IsSection(const BStr& path, const BStr& sectionName, int32_t* value) = 0;
  // Lists of names come back in a Variant.
  virtual HRESULT get_SectionNames(const BStr& path, Variant* value) = 0;
  virtual HRESULT get_IsDirtySection(const BStr& path, const BStr& sectionName, int32_t* value) = 0;
  virtual HRESULT put_IsDirtySection(const BStr& path, const BStr& sectionName, int32_t value) = 0;
  virtual HRESULT AddBooleanProperty(const BStr& path, const BStr& propertyName, int32_t val) = 0;
  virtual HRESULT get_BooleanPropertyValue(const BStr& path, const BStr& propertyName, int32_t* value) = 0;
  virtual HRESULT put_BooleanPropertyValue(const BStr& path, const BStr& propertyName, int32_t value) = 0;
  virtual HRESULT AddIntegerProperty(const BStr& path, const BStr& propertyName, int32_t val) = 0;
  virtual HRESULT get_IntegerPropertyValue(const BStr& path, const BStr& propertyName, int32_t* value) = 0;
  virtual HRESULT put_IntegerPropertyValue(const BStr& path, const BStr& propertyName, int32_t value) = 0;
  virtual HRESULT AddFloatingPointProperty(const BStr& path, const BStr& propertyName, double val) = 0;
  virtual HRESULT get_FloatingPointPropertyValue(const BStr& path, const BStr& propertyName, double* value) = 0;
  virtual HRESULT put_FloatingPointPropertyValue(const BStr& path, const BStr& propertyName, double value) = 0;
  // Binary values travel as a Variant in both directions, unlike text, which uses BStr.
  virtual HRESULT AddBinaryProperty(const BStr& path, const BStr& propertyName, const Variant& val) = 0;
  virtual HRESULT get_BinaryPropertyValue(const BStr& path, const BStr& propertyName, Variant* value) = 0;
  virtual HRESULT put_BinaryPropertyValue(const BStr& path, const BStr& propertyName, const Variant& value) = 0;
  virtual HRESULT AddTextProperty(const BStr& path, const BStr& propertyName, const BStr& val) = 0;
  virtual HRESULT get_TextPropertyValue(const BStr& path, const BStr& propertyName, BStr* value) = 0;
  virtual HRESULT put_TextPropertyValue(const BStr& path, const BStr& propertyName, const BStr& value) = 0;
  virtual HRESULT RenameProperty(const BStr& path, const BStr& oldPropertyName, const BStr& newPropertyName) = 0;
  virtual HRESULT RemoveProperty(const BStr& path, const BStr& propertyName) = 0;
  virtual HRESULT get_IsProperty(const BStr& path, const BStr& propertyName, int32_t* value) = 0;
  virtual HRESULT get_PropertyType(const BStr& path, const BStr& propertyName, int32_t* value) = 0;
  virtual HRESULT get_PropertyNames(const BStr& path, Variant* value) = 0;
  // propertyType is the same number get_PropertyType returns for a property.
  virtual HRESULT get_PropertyNamesByType(const BStr& path, int32_t propertyType, Variant* value) = 0;
  virtual HRESULT get_IsDirtyProperty(const BStr& path, const BStr& propertyName, int32_t* value) = 0;
  virtual HRESULT put_IsDirtyProperty(const BStr& path, const BStr& propertyName, int32_t value) = 0;
  virtual HRESULT get_LcsXml(BStr* value) = 0;
  virtual HRESULT put_LcsXml(const BStr& value) = 0;
  virtual HRESULT GetSectionAsLcsXml(const BStr& path, const BStr& sectionName, BStr* lcsXml) = 0;
  virtual HRESULT SetLcsXmlAsSection(const BStr& path, const BStr& lcsXml) = 0;
  virtual HRESULT get_GenerateFormattedXml(int32_t* value) = 0;
  virtual HRESULT put_GenerateFormattedXml(int32_t value) = 0;
  virtual HRESULT get_LastErrorInfo(BStr* value) = 0;

 protected:
  // Protected and non-virtual: code holding only an ILcs pointer cannot delete the object, so
  // destruction has to go through the implementing class.
  ~ILcs() = default;
};

}  // namespace qor::lcs
