// Typed property records of the layered config store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qor::lcs {

enum PropertyTypeEnu : int32_t {
  UnknownPropertyType = 0,
  BooleanPropertyType = 1,
  IntegerPropertyType = 2,
  FloatingPointPropertyType = 3,
  BinaryPropertyType = 4,
  TextPropertyType = 5,
};

class CBaseProperty {
 public:
  CBaseProperty() = default;
  explicit CBaseProperty(std::string name) : name_(std::move(name)) {}
  virtual ~CBaseProperty() = default;

  // Copies dirty flag, name and value from a record of the same class; false for another class.
  virtual bool CopyFrom(const CBaseProperty& other) = 0;
  // Same class, names equal byte for byte, values equal.
  virtual bool IsEqual(const CBaseProperty& other) const = 0;
  virtual std::unique_ptr<CBaseProperty> Clone() const = 0;
  virtual PropertyTypeEnu Type() const = 0;

  int32_t dirty_ = 0;
  std::string name_;

 protected:
  CBaseProperty(const CBaseProperty&) = default;
  CBaseProperty& operator=(const CBaseProperty&) = default;
};

// One class per value type; the value member is public like the rest of the record.
template <class Derived, class Value, PropertyTypeEnu kType>
class CTypedProperty : public CBaseProperty {
 public:
  using ValueType = Value;
  static constexpr PropertyTypeEnu kTypeNumber = kType;

  CTypedProperty() = default;
  CTypedProperty(std::string name, Value value) : CBaseProperty(std::move(name)), value_(std::move(value)) {}

  bool CopyFrom(const CBaseProperty& other) override {
    auto* o = dynamic_cast<const Derived*>(&other);
    if (!o) return false;
    dirty_ = o->dirty_;
    name_ = o->name_;
    value_ = o->value_;
    return true;
  }
  bool IsEqual(const CBaseProperty& other) const override {
    auto* o = dynamic_cast<const Derived*>(&other);
    return o && name_ == o->name_ && value_ == o->value_;
  }
  std::unique_ptr<CBaseProperty> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  PropertyTypeEnu Type() const override { return kType; }

  Value value_{};
};

class CBooleanProperty : public CTypedProperty<CBooleanProperty, int32_t, BooleanPropertyType> {
  using CTypedProperty::CTypedProperty;
};
class CIntegerProperty : public CTypedProperty<CIntegerProperty, int32_t, IntegerPropertyType> {
  using CTypedProperty::CTypedProperty;
};
class CFloatingPointProperty : public CTypedProperty<CFloatingPointProperty, double, FloatingPointPropertyType> {
  using CTypedProperty::CTypedProperty;
};
class CBinaryProperty : public CTypedProperty<CBinaryProperty, std::string, BinaryPropertyType> {
  using CTypedProperty::CTypedProperty;
};
class CTextProperty : public CTypedProperty<CTextProperty, std::string, TextPropertyType> {
  using CTypedProperty::CTypedProperty;
};

}  // namespace qor::lcs
