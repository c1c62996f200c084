// The tag storage control: typed reads and writes of dotted keys in the settings file. A read gives
// the stored value, or the default when the key is absent (or its text is not of the type); a write
// is in the file when it returns. With no IniFile there are no settings: reads give their defaults
// and writes store nothing.
#pragma once

#include "router/hosted/HostedControl.h"

namespace qor::router {

// With the shared members of HostedControl.h: 1, 2 and 10.
enum TagDepotDispId : DISPID {
  DISPID_TagDepot_ReadString = 12,
  DISPID_TagDepot_WriteString = 13,
  DISPID_TagDepot_ReadBool = 14,
  DISPID_TagDepot_WriteBool = 15,
  DISPID_TagDepot_ReadInteger = 16,
  DISPID_TagDepot_WriteInteger = 19,
  DISPID_TagDepot_Exists = 20,
  DISPID_TagDepot_Prepare = 25,
};

class CTagDepot final : public CHostedControl {
 public:
  // The sections Prepare("Port") fills, under Root when it is set.
  static constexpr const char* kNetLinkSections[] = {"RouterInNetLink", "RouterOutNetLink", "CmdInterfaceNetLink"};

  CTagDepot();

  std::string ReadString(std::string_view key, std::string_view fallback);
  bool WriteString(std::string_view key, std::string_view value);
  bool ReadBool(std::string_view key, bool fallback);
  bool WriteBool(std::string_view key, bool value);
  int32_t ReadInteger(std::string_view key, int32_t fallback);
  bool WriteInteger(std::string_view key, int32_t value);
  bool Exists(std::string_view key);
  // "Port": gives each of the three NetLink2 sections the address keys it lacks, empty, so that a
  // new settings file shows what a user must fill in. Keys already there are left alone; anything
  // but "Port" does nothing. True when the file holds the keys afterwards.
  bool Prepare(std::string_view what);

  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override;
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;

 private:
  QWidget* MakeWindow() override;
  void RefreshWindow() override;
  void SettingsChanged() override { RequestRefresh(); }
  // A write went to the file: the window shows it.
  bool Written(bool stored) {
    RequestRefresh();
    return stored;
  }
  QPointer<class TagDepotView> view_;
};

}  // namespace qor::router
