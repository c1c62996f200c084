// Automation values: VARIANT, one-dimensional SAFEARRAY with a lower bound, BSTR as UTF-16.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qor::automation {

using BStr = std::u16string;

enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UI1 = 17,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

class Variant;

// A one-dimensional array. Bytes (VT_UI1) are kept as a byte string; other element types as values.
struct SafeArray {
  VarType elementType = VT_VARIANT;
  int32_t lowerBound = 0;
  std::vector<Variant> items;  // every element type but VT_UI1
  std::string bytes;           // VT_UI1

  std::size_t Count() const;
  static SafeArray Bytes(std::string bytes, int32_t lowerBound = 0);
  static SafeArray Of(VarType elementType, std::vector<Variant> items, int32_t lowerBound = 0);
};

struct Date {
  double days = 0;  // days since 1899-12-30, the fraction the time of day
  friend bool operator==(const Date&, const Date&) = default;
};

class Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : v_(v) {}
  Variant(int32_t v) : v_(v) {}
  Variant(uint8_t v) : v_(v) {}  // VT_UI1
  Variant(double v) : v_(v) {}
  Variant(bool v) : v_(v) {}
  Variant(Date v) : v_(v) {}
  Variant(const BStr& v) : v_(std::in_place_type<BStr>, v) {}
  Variant(BStr&& v) : v_(std::in_place_type<BStr>, std::move(v)) {}
  Variant(const char16_t* v) : v_(BStr(v)) {}
  Variant(const char*) = delete;  // 8-bit texts convert at the boundary, never silently to bool
  // The array is freed by code of the library that made it, so that library counts it as live
  // (LiveArrays) and is not unloaded while anyone holds it.
  Variant(SafeArray a)
      : v_(std::shared_ptr<const SafeArray>(new SafeArray(std::move(a)), [](const SafeArray* p) {
          delete p;
          --LiveArrays();
        })) {
    ++LiveArrays();
  }
  // Arrays made by this library and still held anywhere: inline and hidden, so each binary counts
  // its own (the shared runtime's copy counts only the arrays the runtime itself made).
  __attribute__((visibility("hidden"))) static std::atomic<long>& LiveArrays() {
    static std::atomic<long> n{0};
    return n;
  }
  // A reference to a value the receiver may change (an event argument the host can set).
  static Variant ByRef(Variant* target) {
    Variant v;
    v.v_ = target;
    return v;
  }

  // For arrays VT_ARRAY | element type; for references VT_BYREF | the target's type.
  uint16_t Type() const;
  bool IsEmpty() const { return v_.index() == 0; }
  bool IsByRef() const { return std::holds_alternative<Variant*>(v_); }
  Variant* Ref() const { return IsByRef() ? std::get<Variant*>(v_) : nullptr; }
  // The value itself, or the value a reference points at.
  const Variant& Deref() const { return IsByRef() ? *std::get<Variant*>(v_) : *this; }

  // Typed reads; each needs exactly that type (Convert first otherwise).
  int16_t I2() const { return std::get<int16_t>(v_); }
  int32_t I4() const { return std::get<int32_t>(v_); }
  uint8_t UI1() const { return std::get<uint8_t>(v_); }
  double R8() const { return std::get<double>(v_); }
  bool Bool() const { return std::get<bool>(v_); }
  Date DateValue() const { return std::get<Date>(v_); }
  const BStr& Str() const { return std::get<BStr>(v_); }
  const SafeArray* Array() const {
    auto* a = std::get_if<std::shared_ptr<const SafeArray>>(&v_);
    return a ? a->get() : nullptr;
  }

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  std::variant<std::monostate, int16_t, int32_t, double, bool, Date, BStr, std::shared_ptr<const SafeArray>, Variant*,
               uint8_t>
      v_;
};

// The value converted to a scalar type (VT_UI1, VT_I2, VT_I4, VT_R8, VT_BOOL, VT_DATE, VT_BSTR), or to
// VT_VARIANT (unchanged), or to an array type (only an array of exactly that type); nullopt when it
// does not convert. Texts convert to numbers and back in the "C" locale ("." as decimal point);
// numbers convert to integers by rounding half to even, and out of range does not convert.
std::optional<Variant> Convert(const Variant& value, uint16_t type);

// Readable form for tools and messages: "I4 12", "BSTR \"text\"", "ARRAY(UI1, lb 0) bytes:414243".
std::string Describe(const Variant& value);
std::string TypeName(uint16_t type);

}  // namespace qor::automation
