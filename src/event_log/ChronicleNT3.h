// ChronicleNT3X: the event log control with its settings document. The typed C++ API first (the
// shared surface in EventLogControl.h, the list's rules in EventListCore, forwarding in NTEventLog);
// the dispatch interface IChronicleNT3X and the events IChronicleNT3XEvents over it.
//
// Ownership: hosts hold the control by reference count. It owns its facade (and with it the store),
// its NTEventLog and, through its base, the event list frame and the form. The configuration dialog,
// the property pages' sheet and the event information window are modal and live on the stack of the
// call that shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "event_log/EventLogControl.h"
#include "event_log/NTEventLog.h"

namespace qor::support {
class TLcsXInifile;
}
namespace qor::ui {
class PropertyPage;
}

namespace qor::eventlog {

enum ChronicleNT3XDispId : DISPID {
  DISPID_ConfigXML = 0x01,
  DISPID_NTEventLogEnableWarnings = 0x02,
  DISPID_Freeze = 0x03,
  DISPID_AddAllEventsToMemory = 0x05,
  DISPID_NTEventLogSupported = 0x29,
  DISPID_OSType = 0x2A,
  DISPID_NTEventLogMachineName = 0x2B,
  DISPID_NTEventLogMessageFilePath = 0x2C,
  DISPID_NTEventLogMessageFileCat = 0x2D,
  DISPID_NTEventLogMessageFileMsg = 0x2E,
  DISPID_NTEventLogAppName = 0x2F,
  DISPID_NTEventLogLogName = 0x30,
  DISPID_NTEventLogNumCat = 0x31,
  DISPID_NTEventLogEnableAlarms = 0x32,
};

inline constexpr DISPID EVENT_OnConfigChange = 0x01;

// The warning every store failure becomes.
inline constexpr const char* kLcsSender = "Lcs";
inline constexpr const char* kLcsWarning = "LcsXml error for ChronicleNT3X";

// Events for C++ hosts (automation hosts get the same through the connection point).
class IChronicleNT3XEvents : public IEventLogEvents {
 public:
  virtual void OnConfigChange() {}
};

class TChronicleNT3 final : public TEventLogControlOf<TChronicleNT3, IChronicleNT3XEvents> {
 public:
  // Creates the facade and its store; throws support::ELcsError when the store class cannot be
  // created.
  TChronicleNT3();
  ~TChronicleNT3() override;

  // The settings document: reading writes every setting into the store first; setting an empty
  // text does nothing, any other text replaces the store's content and is applied through the
  // setters. Store failures become the warning from "Lcs"; none reaches the caller.
  std::string ConfigXML();
  void SetConfigXML(const std::string& document);
  bool Applying() const { return applying_; }

  NTEventLog& NT() { return nt_; }
  const NTEventLog& NT() const { return nt_; }

  // Persistence: the view's properties, ConfigXML, then the forwarding settings, in that order.
  void Exchange(com::PropertyExchange& px) override;

  void AboutBox() override;
  // The popup menu's entries of this control and a double click on a row.
  void ShowConfiguration();
  void CopyMessage();  // the texts of the rows as shown
  void CopyLog();
  void ShowEventInfo(int row);
  // The four property pages in order: Captions, NT Event Log, Fonts, Miscellaneous; the caller owns
  // them (or the sheet it puts them in).
  static std::vector<ui::PropertyPage*> CreatePropertyPages();
  // A modal sheet of the four pages over this control.
  void ShowPropertyPages();

  // IEventSource
  HRESULT GetEventName(DISPID id, BStr& name) override;

  static const automation::DispatchTable<TChronicleNT3>& Table();

 private:
  void ListChanged(EventListSetting setting) override;
  void StoreConfig();
  void ApplyConfig();
  void WriteFilterLevel(class TChronicleSettings& settings);
  void LcsWarning();
  // A row's time, sender and description as shown, joined by blanks.
  std::string RowLine(int row) const;
  friend class TFEventInfo;

  std::unique_ptr<support::TLcsXInifile> ini_;
  SystemEdges edges_;
  NTEventLog nt_;
  bool applying_ = false;
};

}  // namespace qor::eventlog
