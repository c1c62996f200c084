// The routing table control: the table of RouteTable, kept in the settings file under
// [Root.RouteGrid] (or [RouteGrid]), looked up by the router, edited on its page. The table is
// read when IniFile or Root is set, and written after every edit on the page once every row is
// usable; until then the file keeps the last usable table and the page says what to mend.
#pragma once

#include <functional>

#include "router/hosted/HostedControl.h"
#include "router/hosted/route_grid/RouteTable.h"

namespace qor::router {

// With the shared members of HostedControl.h: 1, 2 and 10.
enum RouteGridDispId : DISPID {
  DISPID_RouteGrid_Lookup = 3,
  DISPID_RouteGrid_Count = 4,
  DISPID_RouteGrid_RouteKey = 5,
  DISPID_RouteGrid_RouteDestination = 6,
  DISPID_RouteGrid_AddRoute = 7,
  DISPID_RouteGrid_RemoveRoute = 8,
};

class CRouteGrid final : public CHostedControl {
 public:
  CRouteGrid();

  std::string Section() const { return Root().empty() ? "RouteGrid" : Root() + ".RouteGrid"; }
  const RouteTable& Table() const { return table_; }
  std::optional<std::string> Lookup(std::string_view key) const { return table_.Lookup(key); }

  // Edits, as the page makes them; each saves the table when every row is usable. The result: the
  // first row's problem ("row 2: the destination is not computer:port"), empty when saved. A table
  // that changed is told to the host (OnError kTableEdited, with `way`).
  std::string SetRows(std::vector<Route> rows, const char* way = kEditedInTheWindow);
  std::string AddRoute(const std::string& key, const std::string& destination);
  std::string RemoveRoute(std::size_t index);  // 0-based

  // After every change of the table (load or edit), for the page.
  std::function<void()> onChanged;

  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override;
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;

 private:
  void SettingsChanged() override;
  QWidget* MakeWindow() override;
  std::string Save();

  RouteTable table_;
};

}  // namespace qor::router
