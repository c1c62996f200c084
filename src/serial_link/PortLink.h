// The line side of the serial link control: the serial port with its number, parameter string and
// wanted state, the three modes, the frame timeout timer, and the protocol core between them. The
// control keeps the widgets, the settings document and the automation surface; everything here
// runs on the control's thread, and works without widgets (plcsim's tests and the benchmark drive
// it as it is).
//
// Ownership: the control owns its PortLink, which owns the port, the core and the timer. A handler
// of any event raised from here may release the control: `handlerScope` lets the control keep
// itself alive until the handler has returned.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial/ComPort.h"
#include "serial_link/PortParametres.h"
#include "serial_link/SerialLinkCore.h"

class QTimer;

namespace qor::serial {

class PortLink final : private ILinkPort, private ITimeoutTimer, private IPortSettings {
 public:
  static constexpr const char* kDefaultParametres = "9600;8;pNone;1";
  static constexpr std::chrono::milliseconds kShutdownWait{350};

  PortLink(ILinkEvents& events, ILogPane& log);
  ~PortLink() override;
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;

  SerialLinkCore& Core() { return core_; }
  const SerialLinkCore& Core() const { return core_; }
  platform::ComPort& Port() { return port_; }

  // Set by the first configuration apply; until then the port is never opened and a port number
  // is not taken.
  void SetInitialised() { initialised_ = true; }
  bool Initialised() const { return initialised_; }

  // The port number: a different one gives the configuration change signal; once initialised, the
  // open port is flushed and closed, the new number taken and the port opened when it is wanted.
  // Errors are reported with the number.
  void SetPortNo(int number);
  int PortNo() const { return port_.PortNumber(); }
  bool PortNoUsable() const { return portNoUsable_; }

  // The parameter string, stored as given and applied field by field (error 6 at the first field
  // that fails; the fields before it stay); a different text gives the change signal.
  void SetPortParametres(const std::string& text);
  const std::string& PortParametres() const { return parametres_; }

  // Opens or closes the port, once initialised and while the port number is usable. A close waits
  // at most ComPort::kCloseDrainLimit for the line to carry what was written; what it dropped is
  // told to the log pane.
  void SetPortOpenWanted(bool wanted);
  bool PortOpenWanted() const { return openWanted_; }
  bool PortOpen() const { return port_.IsOpen(); }

  // Normal and Simulator want the port open, Disabled closed; other numbers are Normal.
  static LinkMode ModeOf(int32_t number);
  void SetMode(LinkMode mode);
  LinkMode Mode() const { return core_.Mode(); }

  // The simulator's Send: from external source the text is a received frame as it stands, from
  // application it is the host's Send. Empty texts do nothing.
  SendResult Simulate(const std::string& text, bool fromApplication);

  // The last steps of destruction: `wait` for the line to carry what was written (the output
  // drains meanwhile), then flush and close.
  void Shutdown(std::chrono::milliseconds wait = kShutdownWait);

  // A settings apply opens the port up to three times (the mode, the port number, the wanted
  // state): while `on`, an open that fails on the same port in the same way as one already reported
  // is not reported again. Turning it off forgets what was reported.
  void SetQuietRepeatedOpenFailures(bool on);

  // The port opened or closed (for the "Port open" indicator).
  std::function<void()> onPortState;
  // Runs a handler of the port or the timer; the control keeps itself alive across it.
  std::function<void(const std::function<void()>&)> handlerScope;

 private:
  // ILinkPort: the core's view of the port.
  bool IsOpen() const override { return port_.IsOpen(); }
  int PortNumber() const override { return port_.PortNumber(); }
  WriteResult Write(std::string_view bytes, std::string& error) override;
  void Reopen() override;
  // ITimeoutTimer over a QTimer.
  void SetInterval(int32_t milliseconds) override;
  void Enable() override;
  void Disable() override;
  bool IsEnabled() const override;
  // IPortSettings: the parameter string's fields.
  bool SetBaud(int32_t baud) override { return port_.SetBaud(baud); }
  bool SetDataBits(int bits) override { return port_.SetDataBits(bits); }
  bool SetParity(platform::Parity parity) override { return port_.SetParity(parity); }
  bool SetStopBits(int bits) override { return port_.SetStopBits(bits); }

  // Opens the port; false after reporting why.
  bool Open();
  void Close();
  void ReportOpenFailure(platform::ComPort::OpenResult result);
  void CharsAvailable();
  void LineGone(const std::string& reason);
  void InHandler(const std::function<void()>& handler);
  void PortStateChanged();

  void ClosePort();  // closes, telling the log pane what the line did not carry

  ILogPane& log_;
  platform::ComPort port_;
  SerialLinkCore core_;
  QTimer* timer_;
  std::string parametres_ = kDefaultParametres;
  bool initialised_ = false;
  bool openWanted_ = true;
  bool portNoUsable_ = true;
  bool quietRepeats_ = false;
  // The open failures reported while quiet: port number and result.
  std::vector<std::pair<int, platform::ComPort::OpenResult>> reported_;
};

}  // namespace qor::serial
