// RouteGrid, QorRelay's routing table, for hosts: which destination a key (name=value) goes to.
#pragma once

#include "hosts/THostedX.h"

namespace qor::hosts {

class TRouteGrid final : public THostedX {
 public:
  static constexpr const char* kProgId = "QorRelay.RouteGrid.1";
  static constexpr auto kMembers =
      Join(THostedX::kMembers, u"Lookup", u"Count", u"RouteKey", u"RouteDestination", u"AddRoute", u"RemoveRoute");

  explicit TRouteGrid(Encoding encoding = Encoding::Utf8) : THostedX(kProgId, kMembers, encoding) {}

  // Whether `key` has a route, and where to.
  bool Lookup(std::string_view key, std::string& destination) {
    Variant found(false), where(u"");
    Invoke(IndexOf(kMembers, u"Lookup"), automation::kMethod, {Text(key), Variant::ByRef(&found), Variant::ByRef(&where)});
    destination = Text(where);
    return Bool(found);
  }
  int32_t Count() { return Int(Invoke(IndexOf(kMembers, u"Count"), automation::kMethod)); }
  // Row `index` (0-based, below Count()): its key and its destination.
  std::string RouteKey(int32_t index) { return Text(Invoke(IndexOf(kMembers, u"RouteKey"), automation::kMethod, {index})); }
  std::string RouteDestination(int32_t index) {
    return Text(Invoke(IndexOf(kMembers, u"RouteDestination"), automation::kMethod, {index}));
  }
  // The problem that kept the table from the file, empty when saved.
  std::string AddRoute(std::string_view key, std::string_view destination) {
    return Text(Invoke(IndexOf(kMembers, u"AddRoute"), automation::kMethod, {Text(key), Text(destination)}));
  }
  std::string RemoveRoute(int32_t index) {
    return Text(Invoke(IndexOf(kMembers, u"RemoveRoute"), automation::kMethod, {index}));
  }
};

}  // namespace qor::hosts
