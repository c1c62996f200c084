#include "router/app/Relay.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "event_log/EventLogFile.h"
#include "messenger/Address.h"
#include "messenger/PeerFilter.h"
#include "platform/io/Journal.h"
#include "platform/net/LocalAddress.h"
#include "platform/syslog/SystemLog.h"
#include "platform/text/AnsiText.h"
#include "router/hosted/HostedEvents.h"
#include "router/hosted/settings/SettingsFile.h"
#include "support/AboutFrame.h"
#include "support/VersionInfo.h"

namespace qor::router {

namespace {

// The settings file through the settings storage control.
class TagDepotStore final : public ISettingsStore {
 public:
  explicit TagDepotStore(TTagDepot& depot) : t_(depot) {}
  bool Exists(const std::string& key) override { return t_.Exists(key); }
  std::string ReadString(const std::string& key, const std::string& fallback) override {
    return t_.ReadString(key, fallback);
  }
  bool ReadBool(const std::string& key, bool fallback) override { return t_.ReadBool(key, fallback); }
  int ReadInteger(const std::string& key, int fallback) override { return t_.ReadInteger(key, fallback); }
  void WriteString(const std::string& key, const std::string& value) override { t_.WriteString(key, value); }

 private:
  TTagDepot& t_;
};

// 1234567 as "1,234,567".
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

Relay::Relay(const RelayArguments& arguments)
    : arguments_(arguments),
      log_(std::make_unique<hosts::TChronicleX>(hosts::Encoding::Ansi)),
      tagDepot_(std::make_unique<TTagDepot>(hosts::Encoding::Ansi)),
      routeGrid_(std::make_unique<TRouteGrid>(hosts::Encoding::Ansi)),
      serial_(std::make_unique<TSerialLinkX>(hosts::Encoding::Ansi)),
      tcpIn_(std::make_unique<TNetLink2X>(hosts::Encoding::Ansi)),
      out_(std::make_unique<TNetLink2X>(hosts::Encoding::Ansi)),
      cmdInt_(std::make_unique<TNetLink2X>(hosts::Encoding::Ansi)),
      core_(*this, *this, *this, *this) {
  // The links as the window's design creates them.
  serial_->SetTimeout(20);
  serial_->SetSeparator(59);
  serial_->SetChecksum(false);
  for (TNetLink2X* link : {tcpIn_.get(), out_.get(), cmdInt_.get()}) {
    link->SetTimeout(20);
    link->SetSeparator(59);
    link->SetChecksum(false);
  }
  core_.SetClock([] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  });
  WireLink(*serial_, RouterCore::Assembler::In, nullptr);
  WireLink(*tcpIn_, RouterCore::Assembler::In, tcpIn_.get());
  WireLink(*out_, RouterCore::Assembler::Out, out_.get());
  WireLink(*cmdInt_, RouterCore::Assembler::CmdInt, cmdInt_.get());
  if (arguments.logFile == "-") {
    // Every event log line on standard output too, as its log file has it, flushed, in UTF-8 (the
    // journal's and the terminal's encoding; the file and the wire keep the components' code page).
    // When standard output is the journal, each line carries its priority, so that
    // `journalctl -p warning` lists exactly the problems.
    const bool journal = platform::IsJournalStream(STDOUT_FILENO);
    log_->OnAddEvent = [journal](const hosts::EventLog::Event& e) {
      std::string line = eventlog::FormatLogLine({e.level, e.when, e.sender, e.description}, {});
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      line = platform::ToUtf8(platform::FromAnsi(line));
      std::printf("%s%s\n", journal ? (e.level == 0 ? "<4>" : "<6>") : "", line.c_str());
      std::fflush(stdout);
    };
  }
  metrics_ = std::make_unique<MetricsServer>([this] { return MetricsPage(Metrics()); },
                                             [this](int32_t level, const std::string& text) { Add(level, "Metrics", text); });
  // The settings file's problems are never silent.
  // (The links report the same file's problems: each text once per reading of the settings.)
  tagDepot_->OnError = [this](int32_t, const std::string& text) {
    if (settingsSaid_.insert(text).second) Add(0, "Settings", text);
  };
  // An edit of the routing table, in its page or by automation: each route changed is said.
  routeGrid_->OnError = [this](int32_t id, const std::string& text) {
    // The file's problems as the routing table meets them (a table it could not write), like the
    // other controls': once per reading.
    if (id == kSettingsError && settingsSaid_.insert(text).second) Add(0, "Settings", text);
    if (id != kTableEdited) return;
    std::vector<Route> now = Routes();
    const std::vector<std::string> lines = RouteChanges(held_.routes, now);
    held_.routes = std::move(now);
    SayChanges(lines, text == kEditedByAutomation ? Way::Automation : Way::Window);
  };
  log_->SetTimeCaption("Time");
  log_->SetEventCaption("Event");
  log_->SetSenderCaption("Sent/Received");
  log_->SetMaxNoOfEvents(50);
  if (!arguments.logFile.empty() && arguments.logFile != "-") {
    // Written here rather than by the event log control, which stops writing for good at its first
    // failure: a service's file that was unwritable for a while is taken up again by the next line.
    logFile_ = std::make_unique<RelayLogFile>(arguments.logFile);
    log_->OnAddEvent = [this](const hosts::EventLog::Event& e) { logFile_->Add(e); };
  }
  Apply(settings_);
  if (arguments.hasSettings && !arguments.settingsFile.empty()) {
    PointControlsAtFile(arguments.settingsFile);
    LoadSettings();
  }
}

Relay::~Relay() {
  tagDepot_->OnError = nullptr;
  routeGrid_->OnError = nullptr;
  for (THostedX* link : std::initializer_list<THostedX*>{serial_.get(), tcpIn_.get(), out_.get(), cmdInt_.get()}) {
    link->OnPacketStart = nullptr;
    link->OnCommand = nullptr;
    link->OnValue = nullptr;
    link->OnPacketEnd = nullptr;
    link->OnError = nullptr;
  }
}

void Relay::Note(const std::string& text) { Add(1, "QorRelay", text); }

void Relay::WireLink(THostedX& link, RouterCore::Assembler a, TNetLink2X* net) {
  const bool serial = net == nullptr;
  link.OnPacketStart = [this, a, net](const std::string& source) {
    if (net)
      core_.PacketStart(a, source, net->PeerAddress(), net->PeerIdentity());
    else
      core_.PacketStart(a, RouterCore::kSerialSource);
  };
  link.OnCommand = [this, a](const std::string& command) { core_.Command(a, command); };
  link.OnValue = [this, a](const std::string& name, const std::string& value) { core_.Value(a, name, value); };
  link.OnPacketEnd = [this, a, serial](const std::string& source) {
    core_.PacketEnd(a, serial ? RouterCore::kSerialSource : source);
  };
  link.OnError = [this, serial](int32_t id, const std::string& text) {
    // The serial line's own state lines are QorRelay's to log; a settings problem (a wrong
    // ListenAddress or AllowedPeers) is a warning, once per reading; every other error keeps the
    // router's rule.
    if (id == kLineNews || id == kLineTrouble)
      Add(id == kLineNews ? 1 : 0, serial ? RouterCore::kSerialSource : "TCP/IP communication", text);
    else if (id == kSettingsError && settingsSaid_.insert(text).second)
      Add(0, "Settings", text);
    else if (id != kSettingsError)
      core_.Error(id, text);
  };
}

// --- the settings ----------------------------------------------------------------------------

void Relay::Apply(const RelaySettings& was) {
  const RelaySettings& s = settings_;
  if (s.activateOut != was.activateOut) out_->Activate(s.activateOut);
  if (s.activateCmdInt != was.activateCmdInt) cmdInt_->Activate(s.activateCmdInt);
  if (s.input != was.input) {
    serial_->Activate(s.input == Input::Serial);
    tcpIn_->Activate(s.input == Input::Tcp);
  }
  RouterOptions& o = core_.Options();
  o.maxCommandsPerPacket = s.maxCommandsPerPacket;
  o.maxAnswersPerSecond = s.maxAnswersPerSecond;
  o.maxInputPacketsPerSecond = s.maxInputPacketsPerSecond;
  o.sendUnknownResponse = s.sendUnknownResponse;
  o.routeResponses = s.routeResponses;
  o.routeWithoutInfo = s.routeWithoutInfo;
  o.input = s.input;
}

void Relay::Change(const RelaySettings& next) {
  if (next == settings_) return;
  const RelaySettings was = settings_;
  settings_ = next;
  Apply(was);
  SayWindowChanges();
}

void Relay::SayWindowChanges() {
  if (tagDepot_->IniFile().empty()) return;
  // Only the relay's own keys: what the file holds besides was not changed by the window (a hand edit
  // meanwhile is the next reload's to say).
  SettingsPairs now = held_.keys;
  WithOwnKeys(now);
  const std::vector<std::string> lines = KeyChanges(held_.keys, now);
  held_.keys = std::move(now);
  SayChanges(lines, Way::Window);
}

std::vector<Route> Relay::Routes() {
  std::vector<Route> routes;
  const int32_t count = routeGrid_->Count();
  for (int32_t i = 0; i < count; ++i) routes.push_back({routeGrid_->RouteKey(i), routeGrid_->RouteDestination(i)});
  return routes;
}

void Relay::WithOwnKeys(SettingsPairs& keys) {
  // Named as the lines name them (below "QorRelay."); the window's place and size are the window's,
  // not a change of what the relay does.
  SettingsPairs own;
  for (auto& [key, value] : settings_.Pairs("")) own.emplace_back(key.substr(key.find('.') + 1), std::move(value));
  auto window = [](const std::string& name) {
    return name == "XPos" || name == "YPos" || name == "Width" || name == "Height";
  };
  std::erase_if(own, [&window](const auto& kv) { return window(kv.first); });
  std::erase_if(keys, [&own, &window](const auto& kv) {
    return window(kv.first) ||
           std::any_of(own.begin(), own.end(), [&kv](const auto& o) { return o.first == kv.first; });
  });
  keys.insert(keys.begin(), own.begin(), own.end());
}

SettingsSnapshot Relay::Snapshot() {
  router::SettingsFile file(tagDepot_->IniFile());
  file.onError = [](const std::string&) {};  // the settings storage says the file's problems
  SettingsSnapshot s = SettingsSnapshot::Of(file.Document(), Root());
  WithOwnKeys(s.keys);
  s.routes = Routes();
  return s;
}

void Relay::SayChanges(const std::vector<std::string>& lines, Way way, const std::string& who) {
  if (lines.empty()) return;
  std::string how;
  switch (way) {
    case Way::Window: how = "the window, user " + platform::SystemLog::ProcessUser(); break;
    case Way::Automation: how = "automation"; break;
    case Way::Reload: how = who.empty() ? "reload" : who; break;
  }
  for (const std::string& line : lines) Add(1, "Settings", line + " (" + how + ")");
  changes_[static_cast<int>(way)] += lines.size();
  lastChange_ = std::chrono::system_clock::now();
}

void Relay::PointControlsAtFile(const std::string& file) {
  tagDepot_->SetIniFile(file);
  routeGrid_->SetIniFile(file);
  const std::string root = tagDepot_->Root();
  auto rootOf = [&](const char* name) { return root.empty() ? std::string(name) : root + "." + name; };
  const struct {
    TNetLink2X* link;
    const char* name;
  } links[] = {{tcpIn_.get(), "RouterInNetLink"}, {out_.get(), "RouterOutNetLink"}, {cmdInt_.get(), "CmdInterfaceNetLink"}};
  for (const auto& l : links) {
    l.link->SetIniFile(file);
    l.link->SetRoot(rootOf(l.name));
  }
  tagDepot_->Prepare("Port");
  for (const auto& l : links) {
    l.link->SetRoot(rootOf(l.name));
    l.link->SetIniFile(file);
  }
  serial_->SetIniFile(file);
}

void Relay::LoadSettings() {
  if (tagDepot_->IniFile().empty()) return;
  TagDepotStore store(*tagDepot_);
  const std::string root = tagDepot_->Root();
  const RelaySettings was = settings_;
  settings_ = RelaySettings::Read(store, root);
  Apply(was);
  metrics_->Configure(settings_.metricsAddress);
  // The window shows what was read, and takes its place and size from it (or more, where its pages
  // need it): what it then has is what the file holds as far as a later save is concerned.
  if (view_) {
    view_->SettingsRead();
    view_->Capture(settings_);
  }
  file_.Loaded(settings_, root);
  held_ = Snapshot();
}

void Relay::SaveSettings() {
  if (tagDepot_->IniFile().empty()) return;
  if (view_) {
    view_->Capture(settings_);
    SayWindowChanges();  // a name typed and not yet left
  }
  TagDepotStore store(*tagDepot_);
  file_.Save(store, settings_, tagDepot_->Root());
}

void Relay::ChooseSettingsFile(const std::string& file) {
  const std::string was = tagDepot_->IniFile();
  PointControlsAtFile(file);
  LoadSettings();
  if (was != file) SayChanges({KeyChange("Settings file", was.empty() ? nullptr : &was, &file)}, Way::Window);
}

void Relay::Reload(const std::string& who) {
  const std::string file = tagDepot_->IniFile();
  if (file.empty()) return;
  Note("Reloading the settings from " + file);
  settingsSaid_.clear();
  const SettingsSnapshot before = held_;
  PointControlsAtFile(file);
  LoadSettings();
  const std::vector<std::string> lines = SettingsChanges(before, held_);
  if (lines.empty())
    Add(1, "Settings", "No settings changed (" + (who.empty() ? std::string("reload") : who) + ")");
  SayChanges(lines, Way::Reload, who);
}

void Relay::SetRoot(const std::string& root) {
  SaveSettings();
  if (tagDepot_->IniFile().empty()) return;
  // A root without a link's keys switches that link off: the log says which, so that a relay that
  // went quiet after a Set is explained.
  const RelaySettings before = settings_;
  const std::string beforeRoot = tagDepot_->Root();
  tagDepot_->SetRoot(root);
  routeGrid_->SetRoot(root);
  serial_->SetRoot(root);
  PointControlsAtFile(tagDepot_->IniFile());
  LoadSettings();
  const RelaySettings& now = settings_;
  const std::pair<bool, const char*> off[] = {
      {before.input == Input::Serial && now.input != Input::Serial, "RS-232 input"},
      {before.input == Input::Tcp && now.input != Input::Tcp, "TCP/IP input"},
      {before.activateOut && !now.activateOut, "TCP/IP output"},
      {before.activateCmdInt && !now.activateCmdInt, "command interface"}};
  std::string said;
  for (const auto& [switchedOff, name] : off)
    if (switchedOff) said += std::string(said.empty() ? "" : ", ") + name;
  if (!said.empty())
    Note("Root " + (root.empty() ? std::string("(none)") : "\"" + root + "\"") + " switched off: " + said);
  if (root != beforeRoot)
    SayChanges({KeyChange("Root", beforeRoot.empty() ? nullptr : &beforeRoot, root.empty() ? nullptr : &root)},
               Way::Window);
}

// --- the window, closing and stopping ---------------------------------------------------------

void Relay::Attach(IRelayView* view) {
  view_ = view;
  if (tagDepot_->IniFile().empty()) return;
  view_->SettingsRead();
  view_->Capture(settings_);
  RelaySettings& held = file_.Held();
  held.x = settings_.x;
  held.y = settings_.y;
  held.width = settings_.width;
  held.height = settings_.height;
}

void Relay::ShowWindow() {
  if (!view_ && makeView_) view_ = makeView_();
  if (view_) view_->Show(true);
}

void Relay::SetVisible(bool visible) {
  if (visible)
    ShowWindow();
  else if (view_)
    view_->Show(false);
}

void Relay::Close() {
  if (!saved_) {
    SaveSettings();
    saved_ = true;
  }
  serial_->Activate(false);
  tcpIn_->Activate(false);
  cmdInt_->Activate(false);
  // Nothing the relay took goes without a word: what still waits for a station is named now.
  for (TNetLink2X* l : {out_.get(), tcpIn_.get(), cmdInt_.get()}) l->ReportUndelivered("QorRelay stopped");
  // The event loop ends once this call is done (a hidden window's close does not end it by itself).
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

void Relay::CloseWithoutAsking() {
  if (view_)
    view_->CloseWithoutAsking();
  else
    Close();
  QCoreApplication::quit();
}

void Relay::StopGracefully() {
  if (stopping_) return CloseWithoutAsking();
  stopping_ = true;
  const int grace = settings_.stopGraceSeconds;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(grace);
  auto waiting = [this] { return out_->Waiting() + tcpIn_->Waiting() + cmdInt_->Waiting(); };
  if (waiting() > 0 && grace > 0)
    Note("Stopping: " + std::to_string(waiting()) + " texts still wait for their stations; up to " +
         std::to_string(grace) + " seconds for them");
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this, poll, until, waiting] {
    if (waiting() > 0 && std::chrono::steady_clock::now() < until) return;
    poll->stop();
    CloseWithoutAsking();
  });
  poll->start(20);
}

// --- what the routing rules use --------------------------------------------------------------

std::string Relay::Send(Link link, const std::string& text) {
  switch (link) {
    case Link::Serial: return serial_->Send(text);
    case Link::TcpIn: tcpIn_->Send(text); break;
    case Link::Out: out_->Send(text); break;
    case Link::CmdInt: cmdInt_->Send(text); break;
  }
  return {};
}

std::string Relay::RemoteAddress(Link link) {
  TNetLink2X* l = NetLinkOf(link);
  return l ? l->RemoteAddress() : RouterCore::kSerialSource;
}

TNetLink2X* Relay::NetLinkOf(Link link) {
  switch (link) {
    case Link::TcpIn: return tcpIn_.get();
    case Link::Out: return out_.get();
    case Link::CmdInt: return cmdInt_.get();
    case Link::Serial: break;
  }
  return nullptr;
}

bool Relay::IsOwnAddress(const std::string& address) {
  std::string computer;
  uint16_t port = 0;
  if (!messenger::ParseComputerAndPort(address, computer, port)) return false;
  bool ours = false;
  for (Link link : {Link::TcpIn, Link::Out, Link::CmdInt}) {
    TNetLink2X* l = NetLinkOf(link);
    // ":7710" (every interface) has no computer: its port is ours all the same.
    const std::string local = messenger::NormalizeComputerAndPort(l->LocalAddress());
    if (!local.empty() && l->Listening() && std::strtol(local.c_str() + local.find(':') + 1, nullptr, 10) == port)
      ours = true;
  }
  if (!ours) return false;
  // The port is one of ours: a host that reaches this machine, however it is spelt, makes it our own
  // address. Only then is a name looked up.
  const std::string key = messenger::CanonicalAddress(address);
  uint32_t ip = 0;
  if (messenger::ParseIPv4(key.substr(0, key.rfind(':')), ip)) return net::IsOwnAddress(ip);
  for (uint32_t a : messenger::ResolveIPv4(computer))
    if (net::IsOwnAddress(a)) return true;
  return false;
}

bool Relay::MayAnswer(Link link, const std::string& address) {
  TNetLink2X* l = NetLinkOf(link);
  return !l || l->MayAnswer(address);
}

std::optional<std::string> Relay::Lookup(const std::string& key) {
  std::string destination;
  if (routeGrid_->Lookup(key, destination)) return destination;
  return std::nullopt;
}

void Relay::Add(int32_t level, const std::string& sender, const std::string& description) {
  log_->Add(level, sender, description);
}

std::string Relay::VersionText() {
  if (versionText_.empty()) versionText_ = support::VersionLine();
  return versionText_;
}

// --- the status, GetStatus and the metrics ----------------------------------------------------

std::string Relay::LinkState(TNetLink2X& link) {
  if (!link.Active()) return "off";
  if (link.LocalAddress().empty()) return "sending";
  return link.Listening() ? "listening" : "retrying";
}

Relay::LinkTotals Relay::Totals() {
  LinkTotals t;
  for (TNetLink2X* l : {tcpIn_.get(), out_.get(), cmdInt_.get()}) {
    const LinkStatistics s = LinkStatistics::Decode(l->Statistics()).value_or(LinkStatistics{});
    t.refused += s.refused;
    for (const auto& [station, st] : s.stations) t.failed += st.failed;
  }
  return t;
}

std::string Relay::StatusPairs() {
  const RouterCounts& c = core_.Counts();
  const LinkTotals totals = Totals();
  const auto uptime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  const std::string line = !serial_->Active() ? "off" : serial_->PortOpen() ? "open" : "closed";
  int32_t longest = 0;
  for (TNetLink2X* l : {tcpIn_.get(), out_.get(), cmdInt_.get()}) longest = std::max(longest, l->LongestQueue());
  return "Version=" + VersionText() + ";Uptime=" + std::to_string(uptime) + ";Line=" + line +
         ";Device=" + serial_->Line() + ";InLink=" + LinkState(*tcpIn_) + ";OutLink=" + LinkState(*out_) +
         ";CmdIntLink=" + LinkState(*cmdInt_) + ";In=" + std::to_string(c.in) + ";Out=" + std::to_string(c.out) +
         ";Failed=" + std::to_string(c.failed + totals.failed) +
         ";Refused=" + std::to_string(c.refused + totals.refused) +
         ";LongestQueue=" + std::to_string(longest) + ";SettingsChanged=" + SettingsChangedText();
}

std::string Relay::StatusLine() {
  const RouterCounts& c = core_.Counts();
  std::string input;
  if (settings_.input == Input::Serial)
    input = std::string("RS-232 ") + (serial_->PortOpen() ? "open " : "closed ") + serial_->Line();
  else if (settings_.input == Input::Tcp)
    input = "TCP/IP input " + LinkState(*tcpIn_);
  else
    input = "no input";
  return input + " \u00b7 in " + Grouped(c.in) + " \u00b7 out " + Grouped(c.out) + " \u00b7 failed " +
         Grouped(c.failed + Totals().failed) + " \u00b7 stations " + std::to_string(core_.Stations());
}

std::string Relay::SettingsChangedText() {
  if (lastChange_ == std::chrono::system_clock::time_point{}) return "none";
  const std::time_t t = std::chrono::system_clock::to_time_t(lastChange_);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

RelayMetrics Relay::Metrics() {
  RelayMetrics m;
  if (versionNumber_.empty()) {
    support::TVersionInfo info(support::ThisModuleFile());
    versionNumber_ = std::to_string(info.FileVersion(0)) + "." + std::to_string(info.FileVersion(1)) + "." +
                     std::to_string(info.FileVersion(2)) + "." + std::to_string(info.FileVersion(3));
  }
  m.version = versionNumber_;
  m.startTime = std::chrono::duration<double>(startedAt_.time_since_epoch()).count();
  auto add = [&m](const char* name, bool serial, const std::string& statistics) {
    m.links.push_back({name, serial, LinkStatistics::Decode(statistics).value_or(LinkStatistics{})});
  };
  add("serial", true, serial_->Statistics());
  const std::pair<const char*, TNetLink2X*> netLinks[] = {
      {"in", tcpIn_.get()}, {"out", out_.get()}, {"cmdint", cmdInt_.get()}};
  for (auto [name, link] : netLinks) {
    add(name, false, link->Statistics());
    if (const double end = link->TlsNotAfter(); end > 0) m.tlsCertificateEnds.emplace_back(name, end);
  }
  m.unroutedPairs = core_.Counts().noRoute;
  m.settingsChanges = {{"window", changes_[static_cast<int>(Way::Window)]},
                       {"reload", changes_[static_cast<int>(Way::Reload)]},
                       {"automation", changes_[static_cast<int>(Way::Automation)]}};
  m.lastSettingsChange = std::chrono::duration<double>(lastChange_.time_since_epoch()).count();
  return m;
}

}  // namespace qor::router
