// QorRelay without its window: the hosted controls (the event log, the settings storage, the
// routing table, the serial line and the three TCP/IP links), the routing rules wired to them, its
// settings, its status line, GetStatus, the metrics and the log on standard output. A service runs
// this alone; the window (TfrmMain) is a view of it, made when one is to be shown.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "hosts/TChronicleX.h"
#include "hosts/TNetLink2X.h"
#include "hosts/TRouteGrid.h"
#include "hosts/TSerialLinkX.h"
#include "hosts/TTagDepot.h"
#include "router/MetricsPage.h"
#include "router/RelaySettings.h"
#include "router/RouterCore.h"
#include "router/SettingsChanges.h"
#include "router/app/MetricsServer.h"
#include "router/app/RelayLogFile.h"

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

// What the relay asks of its window, when it has one.
class IRelayView {
 public:
  virtual ~IRelayView() = default;
  // The settings were read again (a file chosen, a root set, a reload) or changed: show them.
  virtual void SettingsRead() = 0;
  // The window's own part of the settings (its place and size, and the application name as typed so
  // far), before they are saved.
  virtual void Capture(RelaySettings& settings) = 0;
  virtual bool Shown() = 0;
  virtual void Show(bool visible) = 0;
  // Closes the window without asking; it hands the closing to the relay (Close).
  virtual void CloseWithoutAsking() = 0;
};

class Relay : public QObject, private IRouterLinks, private IRouteLookup, private IRouterLog, private IRouterWindow {
 public:
  explicit Relay(const RelayArguments& arguments);
  ~Relay() override;

  // The window, made by `make` the first time one is to be shown (a hidden relay told to Show).
  void SetViewMaker(std::function<IRelayView*()> make) { makeView_ = std::move(make); }
  // The window shows the relay from now on; its place and size count as what the file holds.
  void Attach(IRelayView* view);
  void Detach(IRelayView* view) {
    if (view_ == view) view_ = nullptr;
  }
  // Shows the window, making it first when there is none.
  void ShowWindow();

  const RelayArguments& Arguments() const { return arguments_; }
  const RelaySettings& Settings() const { return settings_; }
  // A change of the settings (the window's check boxes, the application name): the relay acts on
  // what differs (a link switched on or off, the routing options) and says each change in the log.
  void Change(const RelaySettings& next);
  std::string Root() { return tagDepot_->Root(); }
  std::string SettingsFile() { return tagDepot_->IniFile(); }

  // Saving, choosing a file, setting the root, reading the file again.
  void SaveSettings();
  void ChooseSettingsFile(const std::string& file);
  void SetRoot(const std::string& root);
  // Reads the settings file again, as choosing the same file would, without saving first; each key
  // or route that changed is said in the log, naming `who` asked for it (a signal's sender), or
  // "reload".
  void Reload(const std::string& who = {});

  // Saves (once), closes the links, and names what still waits for a station; the program ends.
  void Close();
  // Closes without the confirmation (a service told to stop): through the window when there is one.
  void CloseWithoutAsking();
  // A service told to stop: routing goes on for up to the stop grace (StopGraceSeconds) while texts
  // already sent wait for their stations, then it closes without the confirmation; whatever still
  // waits is named in the log as never delivered. A second call closes at once.
  void StopGracefully();

  // A line of the program's own in the event log (start, reload).
  void Note(const std::string& text);
  RouterCore& Core() { return core_; }
  TTagDepot& TagDepot() { return *tagDepot_; }
  hosts::TChronicleX& Log() { return *log_; }
  TRouteGrid& RouteGrid() { return *routeGrid_; }
  TSerialLinkX& Serial() { return *serial_; }
  TNetLink2X& TcpIn() { return *tcpIn_; }
  TNetLink2X& Out() { return *out_; }
  TNetLink2X& CmdInt() { return *cmdInt_; }

  // One line for the service manager: "RS-232 open COM7 (/dev/ttyS6) · in 1,234 · out 1,230 · …".
  std::string StatusLine();
  // What the links counted, for the metrics page.
  RelayMetrics Metrics();
  MetricsServer& MetricsEndpoint() { return *metrics_; }
  // The about page's version line ("Version 0.1 Update: 0 Build: 0").
  std::string VersionText() override;

 private:
  // IRouterLinks, IRouteLookup, IRouterLog, IRouterWindow
  std::string Send(Link link, const std::string& text) override;
  std::string RemoteAddress(Link link) override;
  bool IsOwnAddress(const std::string& address) override;
  bool MayAnswer(Link link, const std::string& address) override;
  std::optional<std::string> Lookup(const std::string& key) override;
  void Add(int32_t level, const std::string& sender, const std::string& description) override;
  bool Visible() override { return view_ && view_->Shown(); }
  void SetVisible(bool visible) override;
  std::string StatusPairs() override;

  TNetLink2X* NetLinkOf(Link link);
  std::string LinkState(TNetLink2X& link);
  // What the TCP/IP links counted themselves: connections refused, texts not delivered.
  struct LinkTotals {
    uint64_t refused = 0, failed = 0;
  };
  LinkTotals Totals();

  // `net`: the same link when it is a TCP/IP one (its packets' real address), else null.
  void WireLink(THostedX& link, RouterCore::Assembler assembler, TNetLink2X* net);
  void PointControlsAtFile(const std::string& file);
  void LoadSettings();
  // Switches the links whose setting differs from `was`, and gives the rules their options.
  void Apply(const RelaySettings& was);
  // The settings as the relay has them now: the file's keys under the root, its own keys as it holds
  // them (a change in the window is not in the file until saved), the routing table as it routes.
  SettingsSnapshot Snapshot();
  std::vector<Route> Routes();
  // `keys` with the relay's own keys as it holds them now in place of the file's.
  void WithOwnKeys(SettingsPairs& keys);
  // The relay's own keys the window changed since they were last said.
  void SayWindowChanges();
  // Each change a line at level 1 ("… (the window, user ola)"), counted by its way.
  enum class Way { Window, Reload, Automation };
  void SayChanges(const std::vector<std::string>& lines, Way way, const std::string& who = {});
  // When the settings last changed, "2026-12-14T03:05:00Z" (UTC), or "none".
  std::string SettingsChangedText();

  RelayArguments arguments_;
  std::unique_ptr<RelayLogFile> logFile_;  // --log FILE; outlives the event log that feeds it
  std::unique_ptr<hosts::TChronicleX> log_;
  std::unique_ptr<TTagDepot> tagDepot_;
  std::unique_ptr<TRouteGrid> routeGrid_;
  std::unique_ptr<TSerialLinkX> serial_;
  std::unique_ptr<TNetLink2X> tcpIn_, out_, cmdInt_;
  RouterCore core_;
  RelaySettings settings_;
  RelaySettingsFile file_;
  IRelayView* view_ = nullptr;
  std::function<IRelayView*()> makeView_;
  bool saved_ = false;
  bool stopping_ = false;
  std::set<std::string> settingsSaid_;  // the links' settings problems, each said once per reading
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point startedAt_ = std::chrono::system_clock::now();
  std::string versionNumber_;  // "0.1.0.0", read once
  std::string versionText_;    // the version line, read once
  std::unique_ptr<MetricsServer> metrics_;
  SettingsSnapshot held_;          // what the last lines said the settings are
  uint64_t changes_[3] = {0, 0, 0};  // by Way
  std::chrono::system_clock::time_point lastChange_{};  // none yet: the epoch
};

}  // namespace qor::router
