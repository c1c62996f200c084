// The serial link control's log pane: a ChronicleNT3X created through the component model by its
// ProgID and driven through its dispatch interface, as any host drives it. Its window is embedded
// through IControlWindow and its OnConfigChange is heard through the connection point.
//
// Lines reach the pane from the event loop, in batches at most kDeliveryInterval apart: an Add
// through the pane's dispatch interface costs far more than the line's own work (the list view
// inserts a row, drops the oldest and formats the time for each, about 2.5 us), a batch costs less a
// line than lines one by one, and a frame's answer should not wait for its log lines. A person sees
// no difference at that rate. The lines wait in order, and every other call on the pane delivers
// them first, so the pane never shows an older state than the caller expects.
//
// Ownership: the pane holds the one reference to its control; releasing the pane releases the
// control, which deletes its window (taking it out of the form it was put in).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/ui/ControlWindow.h"
#include "serial_link/SerialLinkCore.h"

class QTimer;
class QWidget;

namespace qor::serial {

class TLogPane final : public ILogPane {
 public:
  static constexpr const char* kProgId = "ChronicleNT3X.ChronicleNT3.1";
  static constexpr std::chrono::milliseconds kDeliveryInterval{50};

  // Throws std::runtime_error saying why when the control cannot be created.
  TLogPane();
  ~TLogPane() override;
  TLogPane(const TLogPane&) = delete;
  TLogPane& operator=(const TLogPane&) = delete;

  // ILogPane: the line waits for the event loop. A failure of the pane is swallowed: a line that
  // cannot be shown must not stop the line's traffic.
  void Add(support::TEventLevel level, std::string_view sender, std::string_view description) override;
  // Hands the waiting lines to the pane now.
  void Flush();
  std::size_t Waiting() const { return waiting_.size(); }

  // The rest throw std::runtime_error with the pane's message when a call fails.
  std::string ConfigXML();
  void SetConfigXML(const std::string& document);
  bool Logging();
  void SetLogging(bool on);
  std::string LogFile();
  void SetLogFile(const std::string& file);
  int32_t LogFileRead(int32_t count);
  int32_t LogFileNumEvents(const std::string& file);
  void SetCaptions(const std::string& time, const std::string& sender, const std::string& event);

  QWidget* Window();
  // The pane's control, with every line handed to it.
  automation::IDispatch& Control() {
    Flush();
    return *control_.Get();
  }

  // The pane's OnConfigChange.
  std::function<void()> onConfigChange;

 private:
  automation::Variant Call(const char16_t* name, automation::InvokeKind kind, std::vector<automation::Variant> args);

  com::ComPtr<automation::IDispatch> control_;
  com::ComPtr<ui::IControlWindow> window_;
  com::ComPtr<automation::IEventSource> events_;
  com::ComPtr<automation::CallbackSink> sink_;
  uint32_t cookie_ = 0;
  automation::DISPID addId_ = 0;

  struct Line {
    support::TEventLevel level;
    std::string sender, description;
  };
  std::vector<Line> waiting_;
  bool flushing_ = false;
  std::unique_ptr<QTimer> flushTimer_;
};

}  // namespace qor::serial
