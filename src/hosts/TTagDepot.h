// TagDepot, QorRelay's settings storage, for hosts: typed reads and writes of dotted keys ("A.B.C" is
// key C of section [A.B]) in the settings file. A write answers whether it was saved.
#pragma once

#include "hosts/THostedX.h"

namespace qor::hosts {

class TTagDepot final : public THostedX {
 public:
  static constexpr const char* kProgId = "QorRelay.TagDepot.1";
  static constexpr auto kMembers = Join(THostedX::kMembers, u"ReadString", u"WriteString", u"ReadBool", u"WriteBool",
                                        u"ReadInteger", u"WriteInteger", u"Exists", u"Prepare");

  explicit TTagDepot(Encoding encoding = Encoding::Utf8) : THostedX(kProgId, kMembers, encoding) {}

  std::string ReadString(std::string_view key, std::string_view fallback) {
    return Text(Invoke(IndexOf(kMembers, u"ReadString"), automation::kMethod, {Text(key), Text(fallback)}));
  }
  bool WriteString(std::string_view key, std::string_view value) {
    return Bool(Invoke(IndexOf(kMembers, u"WriteString"), automation::kMethod, {Text(key), Text(value)}));
  }
  bool ReadBool(std::string_view key, bool fallback) {
    return Bool(Invoke(IndexOf(kMembers, u"ReadBool"), automation::kMethod, {Text(key), fallback}));
  }
  bool WriteBool(std::string_view key, bool value) {
    return Bool(Invoke(IndexOf(kMembers, u"WriteBool"), automation::kMethod, {Text(key), value}));
  }
  int32_t ReadInteger(std::string_view key, int32_t fallback) {
    return Int(Invoke(IndexOf(kMembers, u"ReadInteger"), automation::kMethod, {Text(key), fallback}));
  }
  bool WriteInteger(std::string_view key, int32_t value) {
    return Bool(Invoke(IndexOf(kMembers, u"WriteInteger"), automation::kMethod, {Text(key), value}));
  }
  bool Exists(std::string_view key) { return Bool(Invoke(IndexOf(kMembers, u"Exists"), automation::kMethod, {Text(key)})); }
  // "Port": gives each of the three NetLink2 sections the address keys it lacks, empty; true when
  // the file holds them afterwards.
  bool Prepare(std::string_view what) { return Bool(Invoke(IndexOf(kMembers, u"Prepare"), automation::kMethod, {Text(what)})); }
};

}  // namespace qor::hosts
