#include "router/hosted/net_link/NetLink2.h"

#include <QCheckBox>
#include <algorithm>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <set>
#include <utility>

#include "messenger/Address.h"
#include "messenger/PeerFilter.h"
#include "messenger/Refusal.h"
#include "platform/com/Identifiers.h"
#include "platform/net/Tls.h"
#include "platform/text/AnsiCase.h"
#include "platform/ui/QtText.h"
#include "serial_link/FrameCodec.h"

namespace qor::router {

using namespace automation;

namespace {

const DispatchTable<CNetLink2>& Table() {
  static const DispatchTable<CNetLink2> table = [] {
    DispatchTable<CNetLink2> t;
    auto s = [](DispCall& c, std::size_t i) { return platform::ToAnsi(c.Str(i)); };
    AddHostedMembers(t);
    AddLinkMembers(t, 1);
    t.Method(DISPID_NetLink2_Send, u"Send", {VT_BSTR}, [s](CNetLink2& o, DispCall& c) { return o.Send(s(c, 0)), S_OK; });
    t.Property(DISPID_NetLink2_RemoteAddress, u"RemoteAddress", {}, VT_BSTR,
               [](CNetLink2& o, DispCall& c) { return c.Result() = AnsiVariant(o.RemoteAddress()), S_OK; });
    t.Property(DISPID_NetLink2_LocalAddress, u"LocalAddress", {}, VT_BSTR,
               [](CNetLink2& o, DispCall& c) { return c.Result() = AnsiVariant(o.LocalAddress()), S_OK; });
    t.Property(DISPID_NetLink2_Listening, u"Listening", {}, VT_BOOL,
               [](CNetLink2& o, DispCall& c) { return c.Result() = o.Listening(), S_OK; });
    t.Property(DISPID_NetLink2_ListenAddress, u"ListenAddress", {}, VT_BSTR,
               [](CNetLink2& o, DispCall& c) { return c.Result() = AnsiVariant(o.ListenAddress()), S_OK; });
    t.Property(DISPID_NetLink2_AllowedPeers, u"AllowedPeers", {}, VT_BSTR,
               [](CNetLink2& o, DispCall& c) { return c.Result() = AnsiVariant(o.AllowedPeers()), S_OK; });
    t.Property(DISPID_NetLink2_LongestQueue, u"LongestQueue", {}, VT_I4,
               [](CNetLink2& o, DispCall& c) { return c.Result() = o.LongestQueue(), S_OK; });
    t.Property(DISPID_NetLink2_Statistics, u"Statistics", {}, VT_BSTR,
               [](CNetLink2& o, DispCall& c) { return c.Result() = AnsiVariant(o.Statistics().Encode()), S_OK; });
    t.Property(DISPID_NetLink2_Waiting, u"Waiting", {}, VT_I4,
               [](CNetLink2& o, DispCall& c) { return c.Result() = o.Waiting(), S_OK; });
    t.Method(DISPID_NetLink2_ReportUndelivered, u"ReportUndelivered", {VT_BSTR},
             [s](CNetLink2& o, DispCall& c) { return c.Result() = o.ReportUndelivered(s(c, 0)), S_OK; });
    t.Property(DISPID_NetLink2_PeerAddress, u"PeerAddress", {}, VT_BSTR,
               [](CNetLink2& o, DispCall& c) { return c.Result() = AnsiVariant(o.PeerAddress()), S_OK; });
    t.Property(DISPID_NetLink2_PeerIdentity, u"PeerIdentity", {}, VT_BSTR,
               [](CNetLink2& o, DispCall& c) { return c.Result() = AnsiVariant(o.PeerIdentity()), S_OK; });
    t.Property(DISPID_NetLink2_TlsNotAfter, u"TlsNotAfter", {}, VT_R8,
               [](CNetLink2& o, DispCall& c) { return c.Result() = static_cast<double>(o.TlsNotAfter()), S_OK; });
    t.Method(DISPID_NetLink2_MayAnswer, u"MayAnswer", {VT_BSTR},
             [s](CNetLink2& o, DispCall& c) { return c.Result() = o.MayAnswer(s(c, 0)), S_OK; });
    return t;
  }();
  return table;
}


}  // namespace

// The page: the two addresses, whether the link listens, and its counts.
class NetLink2Page : public QWidget {
 public:
  explicit NetLink2Page(CNetLink2& link) : link_(link) {
    setObjectName("NetLink2Page");
    LocalEdit = new QLineEdit(this);
    LocalEdit->setObjectName("LocalEdit");
    LocalEdit->setPlaceholderText(UiText(platform::StringId::LinkLocalHint));
    RemoteEdit = new QLineEdit(this);
    RemoteEdit->setObjectName("RemoteEdit");
    // Grey text in an empty field is read as a value: the hint says what empty means instead.
    RemoteEdit->setPlaceholderText(UiText(platform::StringId::LinkRemoteHint));
    ListeningCheckBox = new QCheckBox(UiText(platform::StringId::LinkListening), this);
    ListeningCheckBox->setObjectName("ListeningCheckBox");
    ListeningCheckBox->setEnabled(false);
    CountsLabel = new QLabel(this);
    CountsLabel->setObjectName("CountsLabel");
    auto* form = new QFormLayout(this);
    form->addRow(UiText(platform::StringId::LinkLocalAddress), LocalEdit);
    form->addRow(UiText(platform::StringId::LinkRemoteAddress), RemoteEdit);
    form->addRow("", ListeningCheckBox);
    form->addRow(UiText(platform::StringId::LinkTexts), CountsLabel);
    connect(LocalEdit, &QLineEdit::editingFinished, this, [this] {
      const std::string text = ui::ToCodePage(LocalEdit->text());
      if (text != link_.LocalAddress()) link_.SetLocalAddress(text);
    });
    connect(RemoteEdit, &QLineEdit::editingFinished, this, [this] {
      const std::string text = ui::ToCodePage(RemoteEdit->text());
      if (text != link_.RemoteAddress()) link_.SetRemoteAddress(text);
    });
    Show();
  }
  void Show() {
    auto show = [](QLineEdit* edit, const std::string& text) {
      // A field being edited keeps what is typed; one merely holding the focus (the first field of
      // the page has it) shows what the link holds.
      const QString q = ui::FromCodePage(text);
      if ((!edit->hasFocus() || !edit->isModified()) && edit->text() != q) edit->setText(q);
    };
    show(LocalEdit, link_.LocalAddress());
    show(RemoteEdit, link_.RemoteAddress());
    ListeningCheckBox->setChecked(link_.Listening());
    const LinkStatistics& c = link_.Statistics();
    CountsLabel->setText(ui::FromCodePage(platform::FormatString(
        platform::LoadString(platform::StringId::LinkCounts), static_cast<unsigned long long>(c.received),
        static_cast<unsigned long long>(c.sent), static_cast<unsigned long long>(c.errors))));
  }

  QLineEdit* LocalEdit;
  QLineEdit* RemoteEdit;
  QCheckBox* ListeningCheckBox;
  QLabel* CountsLabel;

 private:
  CNetLink2& link_;
};

CNetLink2::CNetLink2()
    : CHostedControl(com::DIID_INetLink2X, platform::StringId::AboutNetLink2),
      messenger_(std::make_unique<hosts::CPostrider>(hosts::Encoding::Ansi)) {
  // A handler of ours may release the link: each keeps it until it returns.
  auto kept = [this](auto handle) {
    return [this, handle](const auto&... args) {
      com::ComPtr<CNetLink2> keep(this);
      handle(args...);
    };
  };
  messenger_->OnReceive =
      kept([this](const std::string& from, const std::string& command) { Received(from, command); });
  // (id, milliseconds queued, milliseconds on the network); why one failed is read during its event.
  messenger_->OnMessageAck = kept([this](int32_t id, int32_t msQueue, int32_t msNet) {
    Finished(id, true, int64_t{msQueue} + int64_t{msNet}, std::string());
  });
  messenger_->OnMessageError = kept([this](int32_t id, int32_t msQueue, int32_t msNet) {
    Finished(id, false, int64_t{msQueue} + int64_t{msNet}, messenger_->FailureReason());
  });
  messenger_->OnPeerRefused = kept([this](const std::string& address) { PeerRefused(address); });
  messenger_->OnConnectionShed =
      kept([this](const std::string& address, const std::string& reason) { Shed(address, reason); });
  messenger_->SetSendTimeout(timeout_);
  listenRetry_ = new QTimer;
  listenRetry_->setObjectName("ListenRetryTimer");
  listenRetry_->setInterval(kListenRetry);
  QObject::connect(listenRetry_, &QTimer::timeout, [this] {
    com::ComPtr<CNetLink2> keep(this);  // a handler of the events it raises may release the link
    RetryListening();
  });
  expiryCheck_ = new QTimer;
  expiryCheck_->setObjectName("TlsExpiryTimer");
  expiryCheck_->setInterval(std::chrono::hours(1));
  QObject::connect(expiryCheck_, &QTimer::timeout, [this] {
    com::ComPtr<CNetLink2> keep(this);
    CheckExpiry(false);
  });
}

CNetLink2::~CNetLink2() {
  listenRetry_->stop();
  QObject::disconnect(listenRetry_, nullptr, nullptr, nullptr);
  listenRetry_->deleteLater();
  expiryCheck_->stop();
  QObject::disconnect(expiryCheck_, nullptr, nullptr, nullptr);
  expiryCheck_->deleteLater();
  messenger_.reset();  // no event of it reaches the link from here on
}

static int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CNetLink2::PeerRefused(const std::string& address) {
  stats_.Refused(messenger::PeerRefusalLabel(messenger::PeerRefusal::NotAllowed));
  if (const uint64_t count = refusedSaid_.Note(address, SteadyMs()))
    Error(kLinkCommunication, "Refused a connection from " + address + " (not in AllowedPeers of " + Section() +
                                     "; " + std::to_string(count) +
                                     " refused from it since the last line; said once a minute per address)");
}

void CNetLink2::Shed(const std::string& address, const std::string& reason) {
  // A peer TLS refused (or a TLS hello on a plain link) is a refused peer, counted by its reason, and
  // said once a minute per address as well: a plain station on a TLS link does not hide another peer
  // refused for the same reason. Other connections went by the listener's limits.
  const std::optional<messenger::PeerRefusal> refusal = messenger::RefusalOf(reason);
  if (refusal)
    stats_.Refused(messenger::PeerRefusalLabel(*refusal));
  else
    ++stats_.shed;
  const bool perAddress = refusal.has_value();
  if (const uint64_t count = shedSaid_.Note(perAddress ? reason + " " + address : reason, SteadyMs()))
    Error(kLinkCommunication, "Closed " + std::to_string(count) + (count == 1 ? " connection" : " connections") +
                                     " at " + Section() + " without delivery since the last line: " + reason +
                                     (address.empty() ? std::string()
                                      : perAddress    ? " (from " + address + ")"
                                                      : " (the last from " + address + ")") +
                                     (perAddress ? "; said once a minute per address" : "; said once a minute"));
}

const LinkStatistics& CNetLink2::Statistics() {
  stats_.up = Listening();
  return stats_;
}

int32_t CNetLink2::ReportUndelivered(const std::string& why) {
  std::map<int32_t, Pending> ordered(pending_.begin(), pending_.end());  // in the order they were sent
  pending_.clear();
  waiting_.clear();
  // Named as never delivered, so none may go after all: the messenger gives them up now.
  messenger_->AbandonAll();
  int32_t named = 0;
  std::set<std::string> stations;
  for (auto& [id, p] : ordered) {
    StationStatistics& station = stats_.Station(p.station);
    --station.waiting;
    ++station.failed;
    stations.insert(p.station);
    if (named++ < kUndeliveredNamed) Error(kLinkCommunication, "Never delivered to " + p.station + " (" + why + "): " + p.text);
  }
  const int32_t all = static_cast<int32_t>(ordered.size());
  if (all > kUndeliveredNamed)
    Error(kLinkCommunication, "And " + std::to_string(all - kUndeliveredNamed) + " more texts never delivered (" +
                                     why + "), " + std::to_string(all) + " in all to " +
                                     std::to_string(stations.size()) + (stations.size() == 1 ? " station" : " stations"));
  return all;
}

int32_t CNetLink2::LongestQueue() const {
  int32_t most = 0;
  for (const auto& [station, waiting] : waiting_) most = std::max(most, waiting.first);
  return most;
}

bool CNetLink2::MayAnswer(const std::string& address) { return messenger_->AllowsHost(address); }

// Whether a claimed From names the host the connection came from: the same dotted address, or
// "localhost" for a loopback peer, or over TLS the certificate's identity. A name is not looked up:
// a peer that names itself by another host name is reported once a minute, which is all a name costs.
static bool ClaimMatchesPeer(const std::string& from, const std::string& peer, const std::string& identity) {
  const std::string host = from.substr(0, from.find(':'));
  if (host == peer || (!identity.empty() && platform::SameAnsiTextIgnoringCase(host, identity))) return true;
  uint32_t address = 0;
  return host == "localhost" && messenger::ParseIPv4(peer, address) && (address >> 24) == 127;
}

void CNetLink2::Received(const std::string& from, const std::string& command) {
  ++stats_.received;
  const std::string peer = messenger_->PeerAddress();
  const std::string identity = tlsApplied_.on ? messenger_->PeerIdentity() : std::string();
  const std::string sender = identity.empty() ? peer : identity + " (" + peer + ")";
  // Said per real sender, never per claim: a peer that writes a new From on every message is one
  // line a minute, with the count.
  if (!peer.empty() && !ClaimMatchesPeer(from, peer, identity))
    if (const uint64_t count = claimsSaid_.Note(sender, SteadyMs()))
      Error(kLinkCommunication, "A message claims From " + from + ", sent from " + sender + " (" +
                                       std::to_string(count) +
                                       " such messages from it since the last line; said once a minute per address)");
  if (checksum_ && !serial::VerifyChecksum(command, separator_)) {
    ++stats_.checksumErrors;
    Error(kLinkChecksum, "Checksum error in a text from " + from + ": " + command);
    return;
  }
  // Read by the host through PeerAddress; a nested delivery restores the outer one's.
  struct Restore {
    std::string& target;
    std::string previous;
    ~Restore() { target = std::move(previous); }
  } restore{peer_, std::exchange(peer_, peer)}, restoreIdentity{identity_, std::exchange(identity_, identity)};
  Fire(EVENT_OnPacketStart, {AnsiVariant(from)});
  serial::ForEachCommandField(command, separator_, checksum_, [&](std::string_view field) {
    std::size_t eq = field.find('=');
    if (eq == std::string_view::npos)
      Fire(EVENT_OnCommand, {AnsiVariant(field)});
    else
      Fire(EVENT_OnValue, {AnsiVariant(field.substr(0, eq)), AnsiVariant(field.substr(eq + 1))});
  });
  Fire(EVENT_OnPacketEnd, {AnsiVariant(from)});
  Changed();
}

void CNetLink2::Send(const std::string& text) {
  // Where the text goes and what it says, for the report should it fail.
  Pending p{remote_, text};
  std::string computer;
  uint16_t port = 0;
  if (messenger::ParseDestination(text, computer, port)) {
    p.station = computer + ":" + std::to_string(port);
    p.text = messenger::TextAfterAddress(text);
  }
  if (!active_) {
    if (!p.station.empty()) ++stats_.Station(p.station).failed;
    Error(kLinkCommunication, "Not sent to " + p.station + " (the link is not active): " + p.text);
    return;
  }
  if (p.station.empty()) {
    Error(kLinkCommunication, "Not sent (no remote address is set): " + p.text);
    return;
  }
  std::string body = text;
  if (checksum_) {
    // The sum covers the command text, not the destination tag the messenger takes off.
    std::size_t at = body.size() - p.text.size();
    body += separator_;
    body += serial::ChecksumDigits(serial::ByteSum(std::string_view(text).substr(at)));
  }
  const int32_t id = messenger_->Send(body);
  ++stats_.sent;
  StationStatistics& station = stats_.Station(p.station);
  ++station.sent;
  ++station.waiting;
  auto& [count, nextWarning] = waiting_[messenger::AddressKey(p.station)];
  ++count;
  if (count > kQueueWarning && count >= nextWarning) {
    Error(kLinkCommunication, std::to_string(count) + " messages wait for " + p.station);
    nextWarning = count * 2;
  }
  pending_.emplace(id, std::move(p));
  Changed();
}

void CNetLink2::Finished(int32_t id, bool delivered, int64_t ms, const std::string& reason) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Pending p = std::move(it->second);
  pending_.erase(it);
  StationStatistics& station = stats_.Station(p.station);
  --station.waiting;
  if (delivered)
    station.acks.Add(ms);
  else
    ++station.failed;
  auto w = waiting_.find(messenger::AddressKey(p.station));
  if (w != waiting_.end() && --w->second.first <= kQueueWarning) {
    if (w->second.first <= 0)
      waiting_.erase(w);
    else
      w->second.second = 0;
  }
  if (!delivered)
    Error(kLinkCommunication, "Could not deliver to " + p.station + " (" +
                                     (reason.empty() ? std::string("not acknowledged") : reason) + "; " +
                                     std::to_string(station.failed) + " failed to it since the start): " + p.text);
  Changed();
}

void CNetLink2::Error(int32_t id, const std::string& text) {
  ++stats_.errors;
  FireError(id, text);
  Changed();
}

void CNetLink2::SettingsChanged() {
  const IniDocument& doc = Settings().Document();
  local_ = doc.Get(Section(), "LocalComputerAndPortName").value_or("");
  remote_ = doc.Get(Section(), "RemoteComputerAndPortName").value_or("");
  listenAddress_ = doc.Get(Section(), "ListenAddress").value_or("");
  allowedPeers_ = doc.Get(Section(), "AllowedPeers").value_or("");
  tls_.on = false;
  if (const std::optional<std::string> on = doc.Get(Section(), "Tls")) {
    std::string word = platform::UpperAnsiText(*on);
    std::erase_if(word, [](char c) { return c == ' ' || c == '\t'; });
    if (std::optional<bool> flag = ParseIniBool(*on))
      tls_.on = *flag;
    else if (word == "ON" || word == "OFF")
      tls_.on = word == "ON";
    else {
      // A typing error never sends in plain text what was meant to go over TLS.
      tls_.on = true;
      FireError(kSettingsError, Section() + ".Tls '" + *on + "' is neither on nor off; taken as on");
    }
  }
  tls_.certificate = doc.Get(Section(), "TlsCertificate").value_or("");
  tls_.key = doc.Get(Section(), "TlsKey").value_or("");
  tls_.ca = doc.Get(Section(), "TlsCa").value_or("");
  ApplyPeers();
  ApplyTls();
  ApplyAddresses();
}

void CNetLink2::ApplyTls() {
  tlsBlocked_ = false;
  if (tls_.on) {
    // The files are tried before the messenger takes them: files that cannot be used now (a bad
    // renewal) leave the link with the ones it works with.
    std::string error;
    const auto tried =
        net::TlsContext::Load(net::TlsContext::Side::Server, {tls_.certificate, tls_.key, tls_.ca}, error);
    if (!tried && tlsWorking_) {
      FireError(kSettingsError, Section() + ": the TLS files cannot be used (" + error +
                                    "); the link goes on with the ones it had");
      return;
    }
    if (tried) tlsNotAfter_ = tried->NotAfter();
  }
  // The messenger reloads the files on each of its setters: it is told what changed, the files
  // before the switch when TLS goes on, the switch first when it goes off, so that it never listens
  // in plain text meanwhile; the same files are read again (a renewed certificate, a new CA) by
  // switching it on again, which keeps its listener and its queue.
  if (tls_ != tlsApplied_) {
    if (!tls_.on && tlsApplied_.on) messenger_->SetTls(false);
    if (tls_.certificate != tlsApplied_.certificate) messenger_->SetTlsCertificate(tls_.certificate);
    if (tls_.key != tlsApplied_.key) messenger_->SetTlsKey(tls_.key);
    if (tls_.ca != tlsApplied_.ca) messenger_->SetTlsCa(tls_.ca);
    if (tls_.on && !tlsApplied_.on) messenger_->SetTls(true);
    tlsApplied_ = tls_;
  } else if (tls_.on) {
    messenger_->SetTls(true);
  }
  tlsWorking_ = false;
  if (tls_.on) {
    if (const std::string error = messenger_->TlsError(); !error.empty()) {
      tlsBlocked_ = true;
      FireError(kSettingsError, Section() + ": TLS cannot be used (" + error +
                                    "); the link neither listens nor sends until the files are mended");
    } else {
      tlsWorking_ = true;
    }
  }
  if (!tlsWorking_) return expiryCheck_->stop();
  if (!expiryCheck_->isActive()) expiryCheck_->start();
  CheckExpiry(true);
}

void CNetLink2::CheckExpiry(bool reading) {
  if (!tlsWorking_ || tlsNotAfter_ == 0) return;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t left = tlsNotAfter_ - now;
  if (left > kExpiryWarningDays * 86400) return;
  const int64_t today = now / 86400;
  if (!reading && today == expirySaidDay_) return;
  expirySaidDay_ = today;
  const std::time_t end = static_cast<std::time_t>(tlsNotAfter_);
  std::tm utc{};
  ::gmtime_r(&end, &utc);
  char day[32];
  std::strftime(day, sizeof day, "%Y-%m-%d %H:%M UTC", &utc);
  const std::string text =
      left <= 0 ? "The TLS certificate of " + Section() + " (" + tls_.certificate + ") ended on " + day +
                      ": stations refuse it; put a new one in its place and reload"
                : "The TLS certificate of " + Section() + " (" + tls_.certificate + ") ends on " + day + ", in " +
                      std::to_string((left + 86399) / 86400) + " days: put a new one in its place and reload";
  // At a reading of the settings once per reading, like every settings problem; else once a day.
  if (reading)
    FireError(kSettingsError, text);
  else
    Error(kLinkCommunication, text + " (said once a day)");
}

void CNetLink2::ApplyPeers() {
  // The messenger reads the list (host names resolved now, on every read of the settings: a reload
  // resolves them again) and says what it could not take.
  for (const std::string& p : messenger_->SetAllowedPeers(allowedPeers_))
    FireError(kSettingsError, Section() + ".AllowedPeers: " + p + "; that entry lets no one in");
  if (!tls_.on && platform::UpperAnsiText(allowedPeers_).find("CERT:") != std::string::npos)
    FireError(kSettingsError, Section() + ".AllowedPeers: certificate identities (cert:) need Tls=on; without it they "
                                          "let no one in");
  // A wrong address is refused and nothing is bound: it never widens to all interfaces, nor binds
  // where it cannot listen for anyone.
  listenBlocked_ = !messenger_->SetListenAddress(listenAddress_);
  if (listenBlocked_)
    FireError(kSettingsError, Section() + ".ListenAddress '" + listenAddress_ +
                                  "' is not a dotted IPv4 address; the link does not listen until it is");
}

void CNetLink2::ApplyAddresses() {
  messenger_->SetRemoteComputerAndPortName(remote_);
  const std::string listen = active_ && !listenBlocked_ ? local_ : std::string();
  if (messenger_->LocalComputerAndPortName() != listen || (active_ && !Listening()))
    messenger_->SetLocalComputerAndPortName(listen);
  CheckListening();
  Changed();
}

void CNetLink2::CheckListening() {
  if (listenBlocked_ || tlsBlocked_) return listenRetry_->stop();  // said as a settings problem; a reload mends it
  if (active_ && !local_.empty() && !Listening()) {
    // Said once; then tried again every kListenRetry, quietly, until it listens or is switched off.
    if (!listenFailing_)
      Error(kLinkCommunication, "Cannot listen at " + local_ +
                                       (listenAddress_.empty() ? std::string() : " on " + listenAddress_) +
                                       " (the address is not computer:port, the port is in use, or the listen "
                                       "address is not one of this machine's); trying again every " +
                                       std::to_string(kListenRetry.count() / 1000) + " seconds");
    listenFailing_ = true;
    if (!listenRetry_->isActive()) listenRetry_->start();
    return;
  }
  listenRetry_->stop();
  if (listenFailing_ && active_ && Listening()) FireError(kLineNews, "Listening at " + local_ + " at last");
  listenFailing_ = false;
}

void CNetLink2::RetryListening() {
  if (!active_ || local_.empty() || Listening()) return CheckListening();
  messenger_->SetLocalComputerAndPortName(local_);
  CheckListening();
  Changed();
}

void CNetLink2::SetLocalAddress(const std::string& address) {
  local_ = address;
  Settings().Write(Section() + ".LocalComputerAndPortName", address);
  ApplyAddresses();
}

void CNetLink2::SetRemoteAddress(const std::string& address) {
  remote_ = address;
  Settings().Write(Section() + ".RemoteComputerAndPortName", address);
  ApplyAddresses();
}

void CNetLink2::Activate(bool on) {
  active_ = on;
  if (on) SettingsChanged();  // the file may have changed since it was read
  else ApplyAddresses();
}

bool CNetLink2::Listening() { return messenger_->CanReceive(); }

void CNetLink2::SetTimeout(int32_t seconds) {
  timeout_ = seconds;
  messenger_->SetSendTimeout(timeout_);
}

void CNetLink2::Changed() { RequestRefresh(); }

void CNetLink2::RefreshWindow() {
  if (page_) page_->Show();
}

QWidget* CNetLink2::MakeWindow() {
  page_ = new NetLink2Page(*this);
  return page_;
}

HRESULT CNetLink2::GetIDOfName(std::u16string_view name, DISPID& id) { return Table().GetIDOfName(name, id); }

HRESULT CNetLink2::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result, BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

}  // namespace qor::router
