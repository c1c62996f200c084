// QorRelay's main window: the hosted controls on their pages, the router's options, the settings
// kept through TagDepot, the event log, the about page and the module view. The routing rules are
// RouterCore's; this window wires the controls' events to it and carries out its sends.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hosts/TChronicleX.h"
#include "hosts/TNetLink2X.h"
#include "hosts/TRouteGrid.h"
#include "hosts/TSerialLinkX.h"
#include "hosts/TTagDepot.h"
#include "platform/automation/Dispatch.h"
#include "platform/ui/QtPrompts.h"
#include "router/MetricsPage.h"
#include "router/RouterCore.h"
#include "router/app/MetricsServer.h"
#include "router/app/RelayLogFile.h"
#include "router/app/VersionInfoView.h"
#include "support/AboutFrame.h"

namespace qor::router {

using hosts::THostedX;
using hosts::TNetLink2X;
using hosts::TRouteGrid;
using hosts::TSerialLinkX;
using hosts::TTagDepot;

struct RelayArguments {
  bool hasSettings = false;  // a first argument was given (it may be empty)
  std::string settingsFile;
  bool hide = false;
  std::string logFile;  // "-": standard output
};

class TfrmMain : public QWidget, private IRouterLinks, private IRouteLookup, private IRouterLog, private IRouterWindow {
 public:
  explicit TfrmMain(const RelayArguments& arguments, ui::IPrompts* prompts = nullptr);
  ~TfrmMain() override;

  // Closes without the confirmation (a service told to stop): saved, links closed.
  void CloseWithoutAsking();
  // A service told to stop: routing goes on for up to the stop grace (StopGraceSeconds) while texts
  // already sent wait for their stations, then it closes without the confirmation; whatever still
  // waits is named in the log as never delivered. A second call closes at once.
  void StopGracefully();
  // Reads the settings file again, as choosing the same file would, without saving first.
  void Reload();
  // Algorithms of the configuration: saving, choosing a file, setting the root.
  void SaveSettings();
  void ChooseSettingsFile(const std::string& file);
  void SetRootFromEdit();

  // A line of the program's own in the event log (start, reload).
  void Note(const std::string& text);
  RouterCore& Core() { return core_; }
  TTagDepot& TagDepot() { return *tagDepot_; }
  ui::IPrompts& Prompts() { return prompts_ ? *prompts_ : qtPrompts_; }

  // The window's parts, by the names of its design.
  QTabWidget* PageControl;
  QWidget* CommunicationPage;
  QWidget* ConfigurationPage;
  QWidget* AboutPage;
  QTabWidget* ConfigPages;  // "Router", "Command interface"
  QTabWidget* RouterPages;  // "In", "Out", "Routing table"
  QTabWidget* InPages;      // "RS-232", "NetLink"
  QLineEdit* IniFileEdit;
  QPushButton* btnBrowse;
  QLineEdit* RootEdit;
  QPushButton* btnSet;
  QCheckBox* ConfirmCloseCheckBox;
  QCheckBox* SendUnknownCmdCheckBox;
  QCheckBox* SendRouterResponseCheckBox;
  QCheckBox* AppNameCheckBox;
  QLineEdit* AppNameEdit;
  QRadioButton* ActivateRS232RadioButton;
  QRadioButton* ActivateTcpIpRadioButton;
  QCheckBox* SpyCheckBox;
  QCheckBox* ActivateTCPIPOUTCheckBox;
  QCheckBox* ActivateTCPIPCmdIntCheckBox;
  QPushButton* btnHelp;
  support::TFrameAbout* FrameAbout;
  TVersionInfoView* VersionInfoView;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // IRouterLinks, IRouteLookup, IRouterLog, IRouterWindow
  std::string Send(Link link, const std::string& text) override;
  std::string RemoteAddress(Link link) override;
  bool IsOwnAddress(const std::string& address) override;
  bool MayAnswer(Link link, const std::string& address) override;
  TNetLink2X* NetLinkOf(Link link);
  std::optional<std::string> Lookup(const std::string& key) override;
  void Add(int32_t level, const std::string& sender, const std::string& description) override;
  bool Visible() override { return isVisible(); }
  void SetVisible(bool visible) override;
  std::string VersionText() override;
  std::string StatusPairs() override;

 public:
  // One line for the service manager: "RS-232 open COM7 (/dev/ttyS6) · in 1,234 · out 1,230 · …".
  std::string StatusLine();
  // The size at which every page shows whole, without scrolling.
  QSize RoomForPages();
  // What the links counted, for the metrics page.
  RelayMetrics Metrics();
  MetricsServer& MetricsEndpoint() { return *metrics_; }

 private:
  static constexpr int kDesignWidth = 532, kDesignHeight = 700;
  std::string LinkState(TNetLink2X& link);
  // What the TCP/IP links counted themselves: connections refused, texts not delivered.
  struct LinkTotals {
    uint64_t refused = 0, failed = 0;
  };
  LinkTotals Totals();

  void BuildWindow();
  // `net`: the same link when it is a TCP/IP one (its packets' real address), else null.
  void WireLink(THostedX& link, RouterCore::Assembler assembler, TNetLink2X* net);
  std::string Prefix();
  // QorRelay's own keys as the window holds them now, each as the file writes it.
  std::vector<std::pair<std::string, std::string>> WindowSettings();
  void PointControlsAtFile(const std::string& file);
  void LoadSettings();
  void ChooseInput();
  void ApplyApplicationName();
  void UpdateOptions();
  void OpenHelp();

  std::unique_ptr<RelayLogFile> logFile_;  // --log FILE; outlives the event log that feeds it
  std::unique_ptr<hosts::TChronicleX> log_;
  std::unique_ptr<TTagDepot> tagDepot_;
  std::unique_ptr<TRouteGrid> routeGrid_;
  std::unique_ptr<TSerialLinkX> serial_;
  std::unique_ptr<TNetLink2X> tcpIn_, out_, cmdInt_;
  RouterCore core_;
  ui::IPrompts* prompts_;
  ui::QtPrompts qtPrompts_;
  QButtonGroup* inputGroup_ = nullptr;
  bool hideAtFirstShow_ = false;
  bool closingWithoutAsking_ = false;
  bool saved_ = false;
  int maxCommandsPerPacket_ = 64, maxAnswersPerSecond_ = 20;
  int stopGraceSeconds_ = 5;
  bool stopping_ = false;
  std::set<std::string> settingsSaid_;  // the links' settings problems, each said once per reading
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point startedAt_ = std::chrono::system_clock::now();
  std::string versionNumber_;  // "0.1.0.0", read once
  std::unique_ptr<MetricsServer> metrics_;
  std::map<std::string, std::string> loaded_;  // WindowSettings() as read or last saved
};

}  // namespace qor::router
