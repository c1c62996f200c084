// ChronicleX: the older event log control that the router and the messenger test program embed. It
// is the event list frame with the older control's options (every event kept and written to the
// log file, capacity 250, no freeze, no forwarding, the older sender filter and menu) and the shared
// surface of EventLogControl.h, plus its own members: the standard members of its form, a colour
// chooser, OnLoggingChanged and the form's events.
//
// Ownership: hosts hold the control by reference count; it owns its frame and form through its base.
// The form's event filter lives as long as the control.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "event_log/EventLogControl.h"
#include "platform/ui/Prompts.h"

namespace qor::eventlog {

enum ChronicleXDispId : DISPID {
  DISPID_X_Visible = 0x01,
  DISPID_X_AutoScroll = 0x02,
  DISPID_X_AutoSize = 0x03,
  DISPID_X_KeyPreview = 0x05,
  DISPID_X_PixelsPerInch = 0x06,
  DISPID_X_PrintScale = 0x07,
  DISPID_X_Scaled = 0x08,
  DISPID_X_Active = 0x09,
  DISPID_X_DropTarget = 0x0A,
  DISPID_X_HelpFile = 0x0B,
  DISPID_X_DoubleBuffered = 0x0C,
  DISPID_X_VisibleDockClientCount = 0x0D,
  DISPID_X_Cursor = 0x0E,
  DISPID_X_ColorDialog = 0x17,
  DISPID_X_Caption = -518,
  DISPID_X_Color = -501,
  DISPID_X_Font = -512,
  DISPID_X_Enabled = -514,
};

enum ChronicleXEventId : DISPID {
  EVENT_X_OnActivate = 0x01,
  EVENT_X_OnClick = 0x02,
  EVENT_X_OnCreate = 0x03,
  EVENT_X_OnDblClick = 0x05,
  EVENT_X_OnDestroy = 0x06,
  EVENT_X_OnDeactivate = 0x07,
  EVENT_X_OnLoggingChanged = 0x08,
  EVENT_X_OnKeyPress = 0x0B,
  EVENT_X_OnPaint = 0x10,
};

// TxPrintScale.
enum TxPrintScale : int32_t { poNone = 0, poProportional = 1, poPrintToFit = 2 };

// Events for C++ hosts (automation hosts get the same through the connection point).
class IChronicleXEvents : public IEventLogEvents {
 public:
  virtual void OnActivate() {}
  virtual void OnClick() {}
  virtual void OnCreate() {}
  virtual void OnDblClick() {}
  virtual void OnDestroy() {}
  virtual void OnDeactivate() {}
  virtual void OnLoggingChanged(bool /*value*/) {}
  virtual void OnKeyPress(int16_t& /*key*/) {}  // set 0 to swallow the key, or another character
  virtual void OnPaint() {}
};

class TChronicleX final : public TEventLogControlOf<TChronicleX, IChronicleXEvents> {
 public:
  TChronicleX();
  ~TChronicleX() override;

  // The colour chooser: the colour confirmed, else `value`. It starts at the colour last chosen in
  // it, not at `value`.
  uint32_t ColorDialog(uint32_t value);

  // The standard members of the form.
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool on) { autoScroll_ = on; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on) { autoSize_ = on; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t color);
  ui::FontChoice Font() const { return font_; }
  void SetFont(const ui::FontChoice& font);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool on) { keyPreview_ = on; }
  int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t ppi) { pixelsPerInch_ = ppi; }
  int32_t PrintScale() const { return printScale_; }
  void SetPrintScale(int32_t scale) { printScale_ = scale; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool on) { scaled_ = on; }
  bool Active() const;  // the focus is in the form
  bool DropTarget() const { return dropTarget_; }
  void SetDropTarget(bool on) { dropTarget_ = on; }
  const std::string& HelpFile() const { return helpFile_; }
  void SetHelpFile(const std::string& file) { helpFile_ = file; }
  bool DoubleBuffered() const { return doubleBuffered_; }
  void SetDoubleBuffered(bool on) { doubleBuffered_ = on; }
  int32_t VisibleDockClientCount() const { return 0; }  // nothing docks in the form
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  int16_t Cursor() const { return cursor_; }
  void SetCursor(int16_t cursor);

  // Persistence (Load, Save) keeps the view's nine properties in their order, as the base does.

  // Raises "TFrameAbout.SetProgramName - program ... not found" when the library's file is missing.
  void AboutBox() override;

  // IEventSource
  HRESULT GetEventName(DISPID id, BStr& name) override;

  static const automation::DispatchTable<TChronicleX>& Table();

 private:
  class FormEvents;
  friend class FormEvents;

  void ListChanged(EventListSetting setting) override;
  void FormCreated(TChronicleForm& form) override;
  void ApplyFormProperties(TChronicleForm& form);
  // Each event from one place, to the C++ sink and the connection point.
  void Raise(DISPID id, void (IChronicleXEvents::*member)());
  void RaiseKeyPress(int16_t& key);

  std::unique_ptr<FormEvents> formEvents_;
  std::optional<uint32_t> lastChosenColor_;
  bool visible_ = true, autoScroll_ = false, autoSize_ = false, keyPreview_ = false, scaled_ = true;
  bool dropTarget_ = false, doubleBuffered_ = false, enabled_ = true;
  std::string caption_ = "ChronicleX";
  uint32_t color_;
  ui::FontChoice font_;
  int32_t pixelsPerInch_ = 96, printScale_ = poProportional;
  std::string helpFile_;
  int16_t cursor_ = 0;
};

}  // namespace qor::eventlog
