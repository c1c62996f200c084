/*
 * Implements the event log control that keeps its settings in a store (`ini_`) and exposes them as
 * an XML document. `Table` maps automation ids to getters and setters on the list and on `nt_`.
 * The constructor wires the list's callbacks to forwarding, the dialogs and the clipboard.
 * `ConfigXML` first copies every setting into the store through `StoreConfig`; `SetConfigXML`
 * loads a document and `ApplyConfig` pushes each key back through the setters. While that runs,
 * `applying_` keeps `ListChanged` from firing change events, and any store failure becomes one
 * warning event from "Lcs".
 */
#include "event_log/ChronicleNT3.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QTableView>

#include "event_log/ChronicleSettings.h"
#include "event_log/Configuration.h"
#include "event_log/EventHistory.h"
#include "event_log/EventInfo.h"
#include "event_log/EventLogFile.h"
#include "event_log/PropertyPages.h"
#include "platform/com/Identifiers.h"
#include "platform/ui/QtText.h"
#include "support/AboutFrame.h"
#include "support/FileUtil.h"
#include "support/LcsXInifile.h"

namespace qor::eventlog {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

// Built once, by the static local's initializer lambda on the first call, and shared by every
// instance.
const DispatchTable<TChronicleNT3>& TChronicleNT3::Table() {
  static const DispatchTable<TChronicleNT3> table = [] {
    DispatchTable<TChronicleNT3> t;
    using C = TChronicleNT3;
    // `text` wraps an ANSI string as a wide Variant result; `arg` reads argument i as ANSI text
    // for a setter.
    auto text = [](const std::string& s) { return Variant(FromAnsi(s)); };
    auto arg = [](DispCall& c, std::size_t i) { return ToAnsi(c.Str(i)); };
    AddEventLogMembers(t, u"EnablePopupClear");
    // Each getter assigns `c.Result()` and returns S_OK through the comma operator; each setter
    // takes argument 0.
    t.Property(
        DISPID_ConfigXML, u"ConfigXML", {}, VT_BSTR, [text](C& o, DispCall& c) { return c.Result() = text(o.ConfigXML()), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetConfigXML(arg(c, 0)), S_OK; });
    t.Property(
        DISPID_Freeze, u"Freeze", {}, VT_BOOL, [](C& o, DispCall& c) { return c.Result() = o.List().Freeze(), S_OK; },
        [](C& o, DispCall& c) { return o.List().SetFreeze(c.Bool(0)), S_OK; });
    t.Property(
        DISPID_AddAllEventsToMemory, u"AddAllEventsToMemory", {}, VT_BOOL,
        [](C& o, DispCall& c) { return c.Result() = o.List().AddAllEventsToMemory(), S_OK; },
        [](C& o, DispCall& c) { return o.List().SetAddAllEventsToMemory(c.Bool(0)), S_OK; });
    // Read-only: only a getter is given, as for OSType below.
    t.Property(DISPID_NTEventLogSupported, u"NTEventLogSupported", {}, VT_BOOL,
               [](C& o, DispCall& c) { return c.Result() = o.NT().Supported(), S_OK; });
    t.Property(DISPID_OSType, u"OSType", {}, VT_BSTR, [text](C& o, DispCall& c) { return c.Result() = text(o.NT().OSType()), S_OK; });
    // The forwarding settings: each a text, a number or a switch over NTEventLog's getter and setter.
    auto textSetting = [&](DISPID id, std::u16string name, std::string (NTEventLog::*get)() const,
                           void (NTEventLog::*set)(const std::string&)) {
      t.Property(
          id, std::move(name), {}, VT_BSTR, [text, get](C& o, DispCall& c) { return c.Result() = text((o.NT().*get)()), S_OK; },
          [arg, set](C& o, DispCall& c) { return (o.NT().*set)(arg(c, 0)), S_OK; });
    };
    t.Property(
        DISPID_NTEventLogMachineName, u"NTEventLogMachineName", {}, VT_BSTR,
        [text](C& o, DispCall& c) { return c.Result() = text(o.NT().MachineName()), S_OK; },
        [arg](C& o, DispCall& c) { return o.NT().SetMachineName(arg(c, 0)), S_OK; });
    textSetting(DISPID_NTEventLogMessageFilePath, u"NTEventLogMessageFilePath", &NTEventLog::MessageFilePath,
                &NTEventLog::SetMessageFilePath);
    textSetting(DISPID_NTEventLogMessageFileCat, u"NTEventLogMessageFileCat", &NTEventLog::MessageFileCat,
                &NTEventLog::SetMessageFileCat);
    textSetting(DISPID_NTEventLogMessageFileMsg, u"NTEventLogMessageFileMsg", &NTEventLog::MessageFileMsg,
                &NTEventLog::SetMessageFileMsg);
    textSetting(DISPID_NTEventLogAppName, u"NTEventLogAppName", &NTEventLog::AppName, &NTEventLog::SetAppName);
    textSetting(DISPID_NTEventLogLogName, u"NTEventLogLogName", &NTEventLog::LogName, &NTEventLog::SetLogName);
    t.Property(
        DISPID_NTEventLogNumCat, u"NTEventLogNumCat", {}, VT_I4, [](C& o, DispCall& c) { return c.Result() = o.NT().NumCat(), S_OK; },
        [](C& o, DispCall& c) { return o.NT().SetNumCat(c.I4(0)), S_OK; });
    t.Property(
        DISPID_NTEventLogEnableAlarms, u"NTEventLogEnableAlarms", {}, VT_BOOL,
        [](C& o, DispCall& c) { return c.Result() = o.NT().EnableAlarms(), S_OK; },
        [](C& o, DispCall& c) { return o.NT().SetEnableAlarms(c.Bool(0)), S_OK; });
    t.Property(
        DISPID_NTEventLogEnableWarnings, u"NTEventLogEnableWarnings", {}, VT_BOOL,
        [](C& o, DispCall& c) { return c.Result() = o.NT().EnableWarnings(), S_OK; },
        [](C& o, DispCall& c) { return o.NT().SetEnableWarnings(c.Bool(0)), S_OK; });
    return t;
  }();
  return table;
}

// `list_` comes from the base, which is built before this class's members.
TChronicleNT3::TChronicleNT3()
    : TEventLogControlOf(EventListOptions::ChronicleNT(), ui::afbSunken, com::IID_IChronicleNT3X),
      ini_(std::make_unique<support::TLcsXInifile>("ChronicleNT3X")),
      nt_(*list_, edges_, support::TOSVersion()) {
  // Any error the store reports becomes the "Lcs" warning event in the list.
  ini_->SetOnError([this](support::TXLcs*, const std::string&) { LcsWarning(); });
  // The list hands the level, sender and description of each event it forwards to `nt_`.
  list_->SetForward([this](int32_t level, const std::string& sender, const std::string& description) {
    nt_.Forward(level, sender, description);
  });
  // The popup menu entries and a row's double click lead to this control's dialogs and clipboard
  // copies.
  list_->onConfiguration = [this] { ShowConfiguration(); };
  list_->onCopyMessage = [this] { CopyMessage(); };
  list_->onCopyLog = [this] { CopyLog(); };
  list_->onRowDoubleClicked = [this](int row) { ShowEventInfo(row); };
}

TChronicleNT3::~TChronicleNT3() {
  // Clears the callbacks that capture `this`, because the list lives on in the base after this
  // destructor's body and members are gone.
  list_->SetForward(nullptr);
  list_->SetOnChange(nullptr);
  try {
    ini_->SetXml("");  // emptied before it goes
  } catch (const std::exception&) {
  }
  // Destroys the store now, while `list_` still exists for its error callback, instead of after
  // `nt_` and `edges_`.
  ini_.reset();
}

void TChronicleNT3::ListChanged(EventListSetting) {
  // While `ApplyConfig` runs, the setters it calls report no change, so applying one document
  // fires no `OnConfigChange` per setting.
  if (applying_) return;
  ReportScope scope(*this);  // a handler may release the control while the list is still at work
  // The C++ sink is told first; the automation event is fired only when a client is connected.
  if (sink_) sink_->OnConfigChange();
  if (HasClients()) Fire(EVENT_OnConfigChange, {});
}

// Stamped with the list's own current time.
void TChronicleNT3::LcsWarning() { list_->AddEvent(elWarning, kLcsSender, kLcsWarning, list_->Now()); }

// --- the settings document ---------------------------------------------------------------------

std::string TChronicleNT3::ConfigXML() {
  // Copies the current values into the store first, so the document matches the control; a failure
  // there is reported inside `StoreConfig` and reading goes on.
  StoreConfig();
  try {
    return ini_->GetXml();
  } catch (const std::exception&) {
    // A document that cannot be produced yields the empty text after the warning.
    LcsWarning();
    return {};
  }
}

void TChronicleNT3::SetConfigXML(const std::string& document) {
  // An empty text leaves both the store and the control unchanged.
  if (document.empty()) return;
  ini_->SetXml(document);  // a document that cannot be read is reported through the error callback
  // Pushes every key of the new content back into the list, the colours and `nt_`.
  ApplyConfig();
}

void TChronicleNT3::WriteFilterLevel(TChronicleSettings& s) {
  // An array that fits the slots is written as it is; anything else (one level, the empty value, an
  // array beyond the five slots or with another lower bound) as the members of its level set, which
  // read back as the same set.
  std::vector<int32_t> slotValues;
  bool asGiven = false;
  // Only a zero-based array of at most five entries is kept as given; its entries are either raw
  // bytes or Variants.
  if (const SafeArray* a = list_->FilterLevel().Array();
      a && a->lowerBound == 0 && a->Count() <= TChronicleSettings::kFilterSlots) {
    asGiven = true;
    // Each byte of a byte array is taken as one slot value, unchanged.
    for (unsigned char b : a->bytes) slotValues.push_back(b);
    for (const Variant& item : a->items) {
      // Each item is dereferenced and converted to a 4-byte integer; one that cannot be converted
      // makes the whole array fall back to the level set.
      const std::optional<Variant> n = Convert(item.Deref(), VT_I4);
      if (!n) asGiven = false;
      else slotValues.push_back(n->I4());
    }
  }
  if (!asGiven) {
    slotValues.clear();
    // For example, if the filter shows the alarm and warning levels only, the slots become those
    // two levels followed by three unused slots.
    for (int32_t level : {elAlarm, elWarning, elInfo1, elInfo2, elInfo3})
      if (list_->ShowsLevel(level)) slotValues.push_back(level);
  }
  // Slots past the values are padded with `kUnusedSlot`: the values {2, 3} are written as 2, 3,
  // -2, -2, -2.
  for (int i = 0; i < TChronicleSettings::kFilterSlots; ++i)
    s.SetFilterLevel(i, i < static_cast<int>(slotValues.size()) ? slotValues[static_cast<std::size_t>(i)] : TChronicleSettings::kUnusedSlot);
}

void TChronicleNT3::StoreConfig() {
  // One try around every write, so the first failure skips the remaining keys and yields a single
  // warning.
  try {
    TChronicleSettings s(*ini_);
    TEventListView& l = *list_;
    WriteFilterLevel(s);
    s.SetFilterSender(l.FilterSender());
    s.SetLogFile(l.LogFile());
    s.SetLogging(l.Logging());
    s.SetFreeze(l.Freeze());
    s.SetMaxNoOfEvents(l.MaxNoOfEvents());
    s.SetAddAllEventsToMemory(l.AddAllEventsToMemory());
    s.SetSaveHistory(l.SaveHistory());
    // The list's EnablePopupClear is stored under the key EnablePopupDelete.
    s.SetEnablePopupDelete(l.EnablePopupClear());
    // The colours are cast to int32 for the store and cast back to uint32 in `ApplyConfig`, which
    // keeps their bits unchanged.
    s.SetBackgroundColor(static_cast<int32_t>(BackColor()));
    s.SetFontColor(static_cast<int32_t>(FontColor()));
    s.SetFontName(FontName());
    s.SetTimeFormat(l.TimeFormat());
    s.SetNTEventLogEnableAlarms(nt_.EnableAlarms());
    s.SetNTEventLogEnableWarnings(nt_.EnableWarnings());
    s.SetNTEventLogMachineName(nt_.MachineName());
    s.SetNTEventLogMessageFilePath(nt_.MessageFilePath());
    s.SetNTEventLogMessageFileCat(nt_.MessageFileCat());
    s.SetNTEventLogMessageFileMsg(nt_.MessageFileMsg());
    s.SetNTEventLogLogName(nt_.LogName());
    s.SetNTEventLogNumCat(nt_.NumCat());
    WriteEventHistory(*ini_, l);
  } catch (const std::exception&) {
    LcsWarning();
  }
}

void TChronicleNT3::ApplyConfig() {
  // Set before the first setter, so `ListChanged` ignores the changes made while this applies.
  applying_ = true;
  try {
    TChronicleSettings s(*ini_);
    TEventListView& l = *list_;
    std::vector<Variant> slotValues;
    // The five stored slots become one VT_I4 array for the list's FilterLevel.
    for (int i = 0; i < TChronicleSettings::kFilterSlots; ++i) slotValues.emplace_back(s.FilterLevel(i));
    l.SetFilterLevel(Variant(SafeArray::Of(VT_I4, std::move(slotValues))));
    l.SetFilterSender(s.FilterSender());
    l.SetLogFile(s.LogFile());
    l.SetLogging(s.Logging());
    l.SetFreeze(s.Freeze());
    l.SetMaxNoOfEvents(s.MaxNoOfEvents());
    l.SetAddAllEventsToMemory(s.AddAllEventsToMemory());
    l.SetSaveHistory(s.SaveHistory());
    l.SetEnablePopupClear(s.EnablePopupDelete());
    SetBackColor(static_cast<uint32_t>(s.BackgroundColor()));
    SetFontColor(static_cast<uint32_t>(s.FontColor()));
    SetFontName(s.FontName());
    l.SetTimeFormat(s.TimeFormat());
    nt_.SetEnableAlarms(s.NTEventLogEnableAlarms());
    nt_.SetEnableWarnings(s.NTEventLogEnableWarnings());
    nt_.SetMachineName(s.NTEventLogMachineName());
    nt_.SetMessageFilePath(s.NTEventLogMessageFilePath());
    nt_.SetMessageFileCat(s.NTEventLogMessageFileCat());
    nt_.SetMessageFileMsg(s.NTEventLogMessageFileMsg());
    nt_.SetLogName(s.NTEventLogLogName());
    nt_.SetNumCat(s.NTEventLogNumCat());
    // Tests SaveHistory only after it has been set from the document just read, so the document
    // decides whether its history is loaded.
    if (l.SaveHistory()) ReadEventHistory(*ini_, l, l.Now());
    // The view is refreshed once, after every setting is in.
    l.RefreshView();
  } catch (const std::exception&) {
    LcsWarning();  // the applying stops at the setting that failed
  }
  // Reached after success and after a caught failure alike, so the flag never stays set.
  applying_ = false;
}

// --- persistence -------------------------------------------------------------------------------

void TChronicleNT3::Exchange(com::PropertyExchange& px) {
  // The view's own properties come first, then ConfigXML, then the single forwarding settings.
  ExchangeView(px);
  NTEventLog& nt = nt_;
  // On loading, the document is applied here first, so the forwarding values persisted after it
  // overwrite the ones it set.
  PersistText(px, "ConfigXML", [&] { return ConfigXML(); }, [&](const std::string& v) { SetConfigXML(v); });
  PersistBool(px, "AddAllEventsToMemory", [&] { return list_->AddAllEventsToMemory(); },
              [&](bool v) { list_->SetAddAllEventsToMemory(v); });
  PersistLong(px, "NTEventLogNumCat", [&] { return nt.NumCat(); }, [&](int32_t v) { nt.SetNumCat(v); });
  auto text = [&](const char* name, std::string (NTEventLog::*get)() const, void (NTEventLog::*set)(const std::string&)) {
    PersistText(px, name, [&] { return (nt.*get)(); }, [&](const std::string& v) { (nt.*set)(v); });
  };
  text("NTEventLogMessageFilePath", &NTEventLog::MessageFilePath, &NTEventLog::SetMessageFilePath);
  text("NTEventLogMessageFileCat", &NTEventLog::MessageFileCat, &NTEventLog::SetMessageFileCat);
  text("NTEventLogMessageFileMsg", &NTEventLog::MessageFileMsg, &NTEventLog::SetMessageFileMsg);
  PersistText(px, "NTEventLogMachineName", [&] { return nt.MachineName(); },
              [&](const std::string& v) { nt.SetMachineName(v); });
  text("NTEventLogLogName", &NTEventLog::LogName, &NTEventLog::SetLogName);
  // AppName is persisted only here; neither `StoreConfig` nor `ApplyConfig` puts it in the
  // document.
  text("NTEventLogAppName", &NTEventLog::AppName, &NTEventLog::SetAppName);
  PersistBool(px, "NTEventLogEnableAlarms", [&] { return nt.EnableAlarms(); }, [&](bool v) { nt.SetEnableAlarms(v); });
  PersistBool(px, "NTEventLogEnableWarnings", [&] { return nt.EnableWarnings(); },
              [&](bool v) { nt.SetEnableWarnings(v); });
}

// --- dialogs and the clipboard -------------------------------------------------------------------

void TChronicleNT3::AboutBox() {
  // Without a widget application there is no window to show, so the call does nothing.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // nothing to show without widgets
  support::TAboutBox box(Window(), "About ChronicleNT3X",
                         new support::TFrameAbout(nullptr, support::RegisteredLibrary(com::CLSID_ChronicleNT3.ToString()),
                                                   support::TFrameAbout::Lookup::SilentFallback),
                         "&OK");
  box.setObjectName("FAbout");
  RunDialog(box);
}

namespace {
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

void TChronicleNT3::ShowConfiguration() {
  if (!HaveWidgets()) return;
  // Holds a reference for the dialog's lifetime, so the control outlives its modal dialog even
  // when a host releases it meanwhile.
  com::ComPtr<TChronicleNT3> keep(this);  // a handler of the changes may release the control
  TfrmConfiguration dialog(*this, Window());
  RunDialog(dialog);
}

void TChronicleNT3::ShowEventInfo(int row) {
  // Row numbers outside 0 to RowCount-1 show nothing.
  if (!HaveWidgets() || row < 0 || row >= list_->RowCount()) return;
  com::ComPtr<TChronicleNT3> keep(this);
  TFEventInfo info(*this, row, Window());
  RunDialog(info);
}

std::vector<ui::PropertyPage*> TChronicleNT3::CreatePropertyPages() {
  // Raw pointers: `ShowPropertyPages` hands them to the sheet, and any other caller must own them.
  return {new TChronicleNT3XCaptionsPropertyPage, new TChronicleNT3XNTEventLogPropertyPage,
          new TChronicleNT3XFontsPropertyPage, new TChronicleNT3XMiscPropertyPage};
}

void TChronicleNT3::ShowPropertyPages() {
  if (!HaveWidgets()) return;
  std::vector<ui::PropertyPage*> pages = CreatePropertyPages();
  // Each page is given this control's prompts before the sheet is built.
  for (ui::PropertyPage* page : pages) static_cast<TChoosingPage*>(page)->SetPrompts(&Prompts());
  ui::PropertySheet sheet(*this, pages, Window(), "ChronicleNT3X");
  sheet.setObjectName("PropertySheet");
  RunDialog(sheet);
}

std::string TChronicleNT3::RowLine(int row) const {
  // The row's texts on one line as it shows them, but whole: the view cuts long ones.
  const TEventListView::RowText r = list_->RowTexts(row);
  return r.time + ' ' + OneLineText(r.sender) + ' ' + OneLineText(r.description);
}

void TChronicleNT3::CopyMessage() {
  const int row = list_->SelectedRow();
  // No selected row (a negative index) leaves the clipboard as it was.
  if (row < 0) return;
  QApplication::clipboard()->setText(ui::FromCodePage(RowLine(row)));
}

void TChronicleNT3::CopyLog() {
  // An empty list leaves the clipboard as it was.
  if (list_->RowCount() == 0) return;
  std::string all;
  // Each row, the last one included, ends with CR LF.
  for (int row = 0; row < list_->RowCount(); ++row) all += RowLine(row) + "\r\n";
  QApplication::clipboard()->setText(ui::FromCodePage(all));
}

// --- automation --------------------------------------------------------------------------------

HRESULT TChronicleNT3::GetEventName(DISPID id, BStr& name) {
  // Maps the two event ids to their names; any other id returns DISP_E_MEMBERNOTFOUND.
  switch (id) {
    case EVENT_OnConfigChange: name = u"OnConfigChange"; return S_OK;
    case EVENT_OnAddEvent: name = u"OnAddEvent"; return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace qor::eventlog
