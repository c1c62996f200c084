// The older serial command link: the serial port link and protocol core of the serial control
// (PortLink, SerialLinkCore), configured from the settings file under [Root.SerialLink] (or
// [SerialLink]): PortNo, PortParametres, ProtocolNo. Activate opens or closes the port. A line
// that goes away is reported once (OnError 0); while the link is active it is tried again every
// kReopenInterval, quietly, and served again when it comes back.
#pragma once

#include <QPointer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "router/LineState.h"
#include "router/LinkStatistics.h"
#include "router/hosted/HostedControl.h"
#include "serial_link/PortLink.h"

class QTimer;

namespace qor::router {

// With the shared members of HostedControl.h: 1, 2 and 10, and the link's 5 to 9.
enum SerialLinkDispId : DISPID {
  DISPID_SerialLink_Send = 3,
  DISPID_SerialLink_PortOpen = 11,
  DISPID_SerialLink_Line = 12,
  DISPID_SerialLink_Statistics = 13,
};

class SerialLinkPage;

class CSerialLinkX final : public CHostedControl, private serial::ILinkEvents, private serial::ILogPane {
 public:
  static constexpr std::chrono::milliseconds kReopenInterval{2000};
  static constexpr std::size_t kShownLines = 200;

  CSerialLinkX();
  ~CSerialLinkX() override;

  std::string Section() const { return Root().empty() ? "SerialLink" : Root() + ".SerialLink"; }
  // Frames the text onto the line: empty when it went, else why not (the line is not open, the text
  // is larger than the line's output buffer).
  std::string Send(const std::string& text);
  void Activate(bool on);
  bool Active() const { return active_; }
  bool PortOpen() const { return link_->PortOpen(); }
  int32_t Timeout() const { return link_->Core().TimeoutSeconds(); }
  void SetTimeout(int32_t seconds) { link_->Core().SetTimeoutSeconds(seconds); }
  int32_t Separator() const { return static_cast<unsigned char>(link_->Core().Separator()); }
  void SetSeparator(int32_t separator) { link_->Core().SetSeparator(static_cast<char>(separator)); }
  bool Checksum() const { return link_->Core().Checksum(); }
  void SetChecksum(bool on) { link_->Core().SetChecksum(on); }
  serial::PortLink& Link() { return *link_; }
  // The last lines of the line's traffic and problems, oldest first.
  const std::deque<std::string>& Shown() const { return shown_; }
  uint64_t LinesAdded() const { return linesAdded_; }
  // Frames in, texts out, checksum errors and changes of the line's state since the control was
  // made, and whether the line is open (the Statistics property, as its text).
  LinkStatistics Statistics() const;

  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override;
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;

 private:
  void SettingsChanged() override;
  QWidget* MakeWindow() override;
  void RefreshWindow() override;
  void Guarded(const std::function<void()>& handler);
  void TryReopen();
  void Changed();
  // The line's state as the log shows it: one line (OnError kLineNews / kLineTrouble) per change.
  void CheckLine();
  void Say(const std::optional<LineStateLog::Line>& line);
  void SayChange(const std::optional<LineStateLog::Line>& line);
  std::string PortName() const;

 public:
  // The line as the log names it: "COM7 (/dev/ttyS6)".
  std::string Line() const { return PortName(); }

 private:
  std::string Reason();

  // ILinkEvents
  bool HostConnected() const override { return true; }
  // A refused frame's packet events go nowhere.
  void OnPacketStart() override {
    if (!refuseFrame_) Fire(EVENT_OnPacketStart, {});
  }
  void OnCommand(std::string_view command) override {
    if (!refuseFrame_) Fire(EVENT_OnCommand, {AnsiVariant(command)});
  }
  void OnValue(std::string_view name, std::string_view value) override {
    if (!refuseFrame_) Fire(EVENT_OnValue, {AnsiVariant(name), AnsiVariant(value)});
  }
  void OnPacketEnd() override {
    if (!refuseFrame_) Fire(EVENT_OnPacketEnd, {});
  }
  void OnError(serial::LinkError id, std::string_view error) override;
  void OnFrame(std::string_view frame) override;
  void OnFrameDropped(std::size_t bytes) override;
  void OnConfigureChange() override {}
  // ILogPane
  void Add(support::TEventLevel level, std::string_view sender, std::string_view description) override;

  std::unique_ptr<serial::PortLink> link_;
  QTimer* reopen_;
  bool active_ = false;
  LineStateLog lineLog_;
  LinkStatistics stats_;
  bool refuseFrame_ = false;
  bool sending_ = false;
  std::string sendError_;
  std::deque<std::string> shown_;
  uint64_t linesAdded_ = 0;
  QPointer<SerialLinkPage> page_;
};

}  // namespace qor::router
