/*
 * Implements the messenger control. A dispatch table maps the automation names to its getters,
 * setters and methods, and Exchange stores the addresses, limits and TLS settings. Send adds a
 * text to the SendQueue and posts a pump; PumpQueue then runs from the Qt event loop and starts a
 * CSenderSocket for each departing record. ReportOutcome raises MessageAck or MessageError and
 * posts the record's removal, which posts the next pump. The listener is rebuilt when the local
 * address, the listen address or the TLS files change, and received texts, refusals and shed
 * connections come back through FireReceive, PeerRefused, ConnectionShed and TlsRefused, which
 * call both the native sink and the automation events.
 */
#include "messenger/PostriderCtrl.h"

#include <QObject>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "messenger/Address.h"
#include "messenger/PostriderWidgets.h"

#include <QApplication>
#include "platform/com/Identifiers.h"
#include "platform/text/AnsiText.h"

namespace qor::messenger {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {

int64_t WallClockMs() {
  using namespace std::chrono;
  // Milliseconds since the epoch by the wall clock; the constructor installs it as clock_.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A limit from the environment: a whole number from 0 up, else the default (with a warning).
int64_t LimitFromEnvironment(const char* name, int64_t fallback, int64_t most) {
  // An unset or empty variable gives the default without a warning.
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  // errno catches overflow, *end catches trailing text such as "30s", and the range check catches
  // negatives and values above most.
  if (errno != 0 || *end != '\0' || value < 0 || value > most) {
    std::fprintf(stderr, "messenger: %s=%s is not a number from 0 to %lld; using %lld\n", name, text,
                 static_cast<long long>(most), static_cast<long long>(fallback));
    return fallback;
  }
  return value;
}

ReceiveLimits LimitsFromEnvironment() {
  ReceiveLimits limits;
  limits.idleSeconds = static_cast<int>(
      LimitFromEnvironment("QOR_MESSENGER_IDLE_SECONDS", ReceiveLimits::kDefaultIdleSeconds, 24 * 3600));
  limits.stallSeconds = static_cast<int>(
      LimitFromEnvironment("QOR_MESSENGER_STALL_SECONDS", ReceiveLimits::kDefaultStallSeconds, 24 * 3600));
  limits.peerConnections = static_cast<int>(
      LimitFromEnvironment("QOR_MESSENGER_PEER_CONNECTIONS", ReceiveLimits::kDefaultPeerConnections, 1 << 20));
  // The variable is in megabytes: 64 becomes 64 << 20 = 67108864 bytes. The default is shifted
  // down to megabytes for the same reading, and the cap of 1 << 20 MB keeps the shifted value
  // within 64 bits.
  limits.budgetBytes = static_cast<std::size_t>(LimitFromEnvironment(
                           "QOR_MESSENGER_RECEIVE_BUDGET_MB", ReceiveBudget::kDefaultLimit >> 20, 1 << 20))
                       << 20;
  return limits;
}

const DispatchTable<CPostriderCtrl>& Table() {
  // Built once, on first use, by the lambda; every control shares it.
  static const DispatchTable<CPostriderCtrl> table = [] {
    DispatchTable<CPostriderCtrl> t;
    // Converts the control's 8-bit texts to automation strings for the getters.
    auto text = [](const std::string& s) { return Variant(FromAnsi(s)); };
    // Each handler stores its result or applies its setter and then returns S_OK through the comma
    // expression.
    t.Property(
        DISPID_SendTimeout, u"SendTimeout", {}, VT_I4,
        [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.SendTimeout(), S_OK; },
        [](CPostriderCtrl& o, DispCall& c) { return o.SetSendTimeout(c.I4(0)), S_OK; });
    t.Property(
        DISPID_QueueSizeThreshold, u"QueueSizeThreshold", {}, VT_I4,
        [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.QueueSizeThreshold(), S_OK; },
        [](CPostriderCtrl& o, DispCall& c) { return o.SetQueueSizeThreshold(c.I4(0)), S_OK; });
    t.Property(
        DISPID_LocalComputerAndPortName, u"LocalComputerAndPortName", {}, VT_BSTR,
        [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.LocalComputerAndPortName()), S_OK; },
        [](CPostriderCtrl& o, DispCall& c) { return o.SetLocalComputerAndPortName(ToAnsi(c.Str(0))), S_OK; });
    t.Property(
        DISPID_RemoteComputerAndPortName, u"RemoteComputerAndPortName", {}, VT_BSTR,
        [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.RemoteComputerAndPortName()), S_OK; },
        [](CPostriderCtrl& o, DispCall& c) { return o.SetRemoteComputerAndPortName(ToAnsi(c.Str(0))), S_OK; });
    t.Method(DISPID_AboutBox, u"AboutBox", {}, [](CPostriderCtrl& o, DispCall&) { return o.AboutBox(), S_OK; });
    t.Method(DISPID_CanReceive, u"CanReceive", {},
             [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.CanReceive(), S_OK; });
    t.Method(DISPID_GetQueueSize, u"GetQueueSize", {VT_BSTR},
             [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.GetQueueSize(ToAnsi(c.Str(0))), S_OK; });
    t.Method(DISPID_Send, u"Send", {VT_BSTR},
             [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.Send(ToAnsi(c.Str(0))), S_OK; });
    t.Property(
        DISPID_ListenAddress, u"ListenAddress", {}, VT_BSTR,
        [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.ListenAddress()), S_OK; },
        [](CPostriderCtrl& o, DispCall& c) {
          // An invalid address leaves the control unchanged and fails the call with E_INVALIDARG
          // and this text.
          if (!o.SetListenAddress(ToAnsi(c.Str(0))))
            return c.error = u"ListenAddress is a dotted IPv4 address of this machine, or empty for all", E_INVALIDARG;
          return S_OK;
        });
    t.Property(
        DISPID_AllowedPeers, u"AllowedPeers", {}, VT_BSTR,
        [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.AllowedPeers()), S_OK; },
        [](CPostriderCtrl& o, DispCall& c) {
          std::vector<std::string> problems;
          o.SetAllowedPeers(ToAnsi(c.Str(0)), &problems);
          if (problems.empty()) return S_OK;
          // The list is in force all the same (a bad entry takes no one); the host hears why:
          // "AllowedPeers: " and one problem per entry, joined by "; " (an entry holds no ';').
          std::string why = "AllowedPeers: ";
          // Example: two bad entries give "AllowedPeers: <first>; <second>".
          for (std::size_t i = 0; i < problems.size(); ++i) why += (i ? "; " : "") + problems[i];
          c.error = FromAnsi(why);
          // S_FALSE counts as success, so the host keeps going; the problems reach it through
          // c.error.
          return S_FALSE;
        });
    t.Property(DISPID_PeerAddress, u"PeerAddress", {}, VT_BSTR,
               [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.PeerAddress()), S_OK; });
    t.Method(DISPID_AbandonAll, u"AbandonAll", {},
             [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.AbandonAll(), S_OK; });
    t.Property(DISPID_FailureReason, u"FailureReason", {}, VT_BSTR,
               [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.FailureReason()), S_OK; });
    // A TLS setter that leaves files TLS cannot use says why (S_FALSE); the value is kept all the same.
    auto tlsOutcome = [](CPostriderCtrl& o, DispCall& c) {
      // TlsError is read after the setter has run ApplyTls, so it describes the new settings.
      if (o.TlsError().empty()) return S_OK;
      c.error = FromAnsi("TLS: " + o.TlsError());
      return S_FALSE;
    };
    t.Property(
        DISPID_Tls, u"Tls", {}, VT_BOOL, [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.Tls(), S_OK; },
        [tlsOutcome](CPostriderCtrl& o, DispCall& c) { return o.SetTls(c.Bool(0)), tlsOutcome(o, c); });
    t.Property(
        DISPID_TlsCertificate, u"TlsCertificate", {}, VT_BSTR,
        [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.TlsCertificate()), S_OK; },
        [tlsOutcome](CPostriderCtrl& o, DispCall& c) { return o.SetTlsCertificate(ToAnsi(c.Str(0))), tlsOutcome(o, c); });
    t.Property(
        DISPID_TlsKey, u"TlsKey", {}, VT_BSTR,
        [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.TlsKey()), S_OK; },
        [tlsOutcome](CPostriderCtrl& o, DispCall& c) { return o.SetTlsKey(ToAnsi(c.Str(0))), tlsOutcome(o, c); });
    t.Property(
        DISPID_TlsCa, u"TlsCa", {}, VT_BSTR,
        [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.TlsCa()), S_OK; },
        [tlsOutcome](CPostriderCtrl& o, DispCall& c) { return o.SetTlsCa(ToAnsi(c.Str(0))), tlsOutcome(o, c); });
    t.Property(DISPID_TlsError, u"TlsError", {}, VT_BSTR,
               [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.TlsError()), S_OK; });
    t.Property(DISPID_PeerIdentity, u"PeerIdentity", {}, VT_BSTR,
               [text](CPostriderCtrl& o, DispCall& c) { return c.Result() = text(o.PeerIdentity()), S_OK; });
    t.Method(DISPID_AllowsHost, u"AllowsHost", {VT_BSTR},
             [](CPostriderCtrl& o, DispCall& c) { return c.Result() = o.AllowsHost(ToAnsi(c.Str(0))), S_OK; });
    return t;
  }();
  return table;
}

}  // namespace

// notificationWindow_ is the receiver for Post's queued calls; the limits are read from the
// environment once for each control.
CPostriderCtrl::CPostriderCtrl()
    : notificationWindow_(new QObject), limits_(LimitsFromEnvironment()), clock_(WallClockMs) {
  notificationWindow_->setObjectName("ControlTimerWnd");
}

CPostriderCtrl::~CPostriderCtrl() {
  delete window_.data();  // out of the host's layout
  notificationWindow_.reset();  // notifications still pending are lost
  // Detach is called on every sender still tracked before the listener goes.
  for (CSenderSocket* s : senders_) s->Detach();
  senders_.clear();
  listener_.reset();  // the records go with the queue, without events
}

void CPostriderCtrl::SetSendTimeout(int32_t seconds) {
  sendTimeout_ = seconds;
  // modified_ marks that the properties differ from what was stored.
  modified_ = true;
}

void CPostriderCtrl::SetQueueSizeThreshold(int32_t count) {
  queueSizeThreshold_ = count;
  modified_ = true;
}

void CPostriderCtrl::SetLocalComputerAndPortName(const std::string& address) {
  local_ = address;
  // A new local address rebuilds the listener at once: the old port closes and the new one opens,
  // if it is usable.
  RestartListener();
  modified_ = true;
}

void CPostriderCtrl::SetRemoteComputerAndPortName(const std::string& address) {
  remote_ = address;
  modified_ = true;
}

void CPostriderCtrl::SetTls(bool on) {
  tls_ = on;
  ApplyTls();
  modified_ = true;
}

void CPostriderCtrl::SetTlsCertificate(const std::string& path) {
  tlsCertificate_ = path;
  ApplyTls();
  modified_ = true;
}

void CPostriderCtrl::SetTlsKey(const std::string& path) {
  tlsKey_ = path;
  ApplyTls();
  modified_ = true;
}

void CPostriderCtrl::SetTlsCa(const std::string& path) {
  tlsCa_ = path;
  ApplyTls();
  modified_ = true;
}

void CPostriderCtrl::ApplyTls(bool mayKeepListener) {
  // Checked before the contexts are reset, since reset clears serverTls_; Exchange passes false so
  // a load always rebuilds the listener.
  const bool wasServingTls = mayKeepListener && listener_ && serverTls_;
  serverTls_.reset();
  clientTls_.reset();
  tlsError_.clear();
  if (tls_) {
    const net::TlsFiles files{tlsCertificate_, tlsKey_, tlsCa_};
    // All three paths are needed; otherwise only the error is set and both contexts stay empty.
    if (tlsCertificate_.empty() || tlsKey_.empty() || tlsCa_.empty()) {
      tlsError_ = "TLS needs TlsCertificate, TlsKey and TlsCa";
    } else if (auto server = net::TlsContext::Load(net::TlsContext::Side::Server, files, tlsError_)) {
      if (auto client = net::TlsContext::Load(net::TlsContext::Side::Client, files, tlsError_)) {
        serverTls_ = std::move(server);
        clientTls_ = std::move(client);
      }
    }
  }
  // Connections already taken keep the TLS they began with; new ones get the new files. A listener
  // that took TLS and still may goes on (it asks for the files at each connection): new files, a
  // renewed certificate, cost no connection in progress.
  if (wasServingTls && serverTls_) return;
  // Otherwise the listener is rebuilt, so switching TLS on or off, or files that fail, take effect
  // for new connections; a failed load leaves no listener.
  RestartListener();
}

void CPostriderCtrl::RestartListener() {
  listener_.reset();
  if (tls_ && !serverTls_) return;  // never plain instead: TlsError says why
  // Example: "host:8080:x" normalizes to "host:8080" and listens on 8080; a local address without
  // a usable port leaves no listener.
  std::string normalized = NormalizeComputerAndPort(local_);
  if (normalized.empty()) return;
  long port = std::strtol(normalized.c_str() + normalized.find(':') + 1, nullptr, 10);
  if (port <= 0) return;
  auto listener = std::make_unique<CListeningSocket>(static_cast<IMessengerOwner&>(*this), limits_);
  // A listener that fails to start is discarded, leaving listener_ empty.
  if (listener->Start(static_cast<uint16_t>(port), listenIPv4_)) listener_ = std::move(listener);
}

bool CPostriderCtrl::SetListenAddress(const std::string& address) {
  uint32_t ip = 0;
  // Empty means every interface; an address that does not parse is rejected before anything
  // changes.
  if (!address.empty() && !ParseIPv4(address, ip)) return false;
  // The same text again costs no restart.
  if (address == listenAddress_) return true;
  listenAddress_ = address;
  listenIPv4_ = ip;
  // With no local address there is nothing to listen on, so only the stored address changes.
  if (!local_.empty()) RestartListener();
  return true;
}

void CPostriderCtrl::SetAllowedPeers(const std::string& list, std::vector<std::string>* problems) {
  // Each call replaces the whole filter; host names are resolved now, blocking, and not again
  // until the next call.
  peers_ = PeerFilter::Parse(list, ResolveIPv4, problems);
}

bool CPostriderCtrl::AllowsHost(const std::string& computerAndPort) const {
  return peers_.AllowsHost(computerAndPort, ResolveIPv4);
}

void CPostriderCtrl::PeerRefused(uint32_t peer) {
  // The peer arrives in host byte order and is reported in dotted form.
  const std::string address = FormatIPv4(peer);
  if (sink_) sink_->PeerRefused(address);
  if (events_.HasSinks()) events_.Fire(EVENT_PeerRefused, {Variant(FromAnsi(address))});
}

void CPostriderCtrl::ConnectionShed(uint32_t peer, ShedReason reason) {
  // A peer of 0 is reported with an empty address.
  const std::string address = peer ? FormatIPv4(peer) : std::string();
  const std::string why = ShedReasonText(reason);
  if (sink_) sink_->ConnectionShed(address, why);
  if (events_.HasSinks()) events_.Fire(EVENT_ConnectionShed, {Variant(FromAnsi(address)), Variant(FromAnsi(why))});
}

void CPostriderCtrl::TlsRefused(uint32_t peer, const std::string& why) {
  // Said as a shed connection, the reason naming the refusal.
  const std::string address = peer ? FormatIPv4(peer) : std::string();
  // The refusal is reported through ConnectionShed, with TlsRefusedText naming it as the reason.
  const std::string reason = TlsRefusedText(why);
  if (sink_) sink_->ConnectionShed(address, reason);
  if (events_.HasSinks()) events_.Fire(EVENT_ConnectionShed, {Variant(FromAnsi(address)), Variant(FromAnsi(reason))});
}

void CPostriderCtrl::SetLimits(const ReceiveLimits& limits) {
  limits_ = limits;
  // A running listener takes the new limits at once; a later restart uses limits_ as well.
  if (listener_) listener_->SetLimits(limits_);
}

int32_t CPostriderCtrl::GetQueueSize(const std::string& computerAndPort) const {
  return queue_.Count(computerAndPort);
}

int32_t CPostriderCtrl::Send(const std::string& command) {
  // The From text comes from the local address, and the queued text from the command and the
  // remote address. When the queue for that receiver reaches the threshold, QueueSize is raised
  // with the record just added, which is read from the back of the queue.
  SendQueue::Added added = queue_.Add(FromText(local_), QueuedText(command, remote_), Now(), queueSizeThreshold_);
  if (added.warn) RaiseQueueSize(queue_.Items().back().receiver, added.count);
  // Sending is deferred to the event loop, so Send returns the id before any connection is tried.
  PostPump();
  return added.id;
}

int32_t CPostriderCtrl::AbandonAll() {
  const auto count = static_cast<int32_t>(queue_.Items().size());
  // senders_ is emptied before any Abandon runs, so ReportOutcome's erase and any handler find the
  // list already clear.
  for (CSenderSocket* s : std::exchange(senders_, {})) s->Abandon();
  // Cleared records raise no MessageError here; the count returned is the number of records before
  // clearing.
  queue_.Clear();
  return count;
}

void CPostriderCtrl::Post(std::function<void()> notification) {
  // A queued connection runs the call later from the event loop, on the thread that owns
  // notificationWindow_.
  QMetaObject::invokeMethod(notificationWindow_.get(), std::move(notification), Qt::QueuedConnection);
}

void CPostriderCtrl::PostPump() {
  // Coalesces pumps: any number of Sends before the loop runs gives a single PumpQueue.
  if (pumpPending_) return;
  pumpPending_ = true;
  Post([this] {
    // Cleared before the pump runs, so a Send made from a handler inside it can post the next
    // pump.
    pumpPending_ = false;
    PumpQueue();
  });
}

void CPostriderCtrl::PumpQueue() {
  // A sender that fails at once raises MessageError from inside this loop, and its handler may Send
  // again: the visit reaches the new records too.
  queue_.BeginVisit();
  while (const CQueuedMessage* m = queue_.NextDeparture(Now())) {
    int32_t id = m->id;
    std::string from = m->from, text = m->text;  // the record may go while its sender starts
    if (tls_ && !clientTls_) {
      // With TLS on and no client context, each departure fails as a TLS failure; with a null
      // sender, the detail comes from tlsError_.
      ReportOutcome(nullptr, id, false, SendFailure::Tls);  // never plain text instead
      continue;
    }
    // Only a sender that Create returns is tracked; ReportOutcome removes it again.
    if (CSenderSocket* sender = CSenderSocket::Create(*this, from, text, id, sendTimeout_)) senders_.push_back(sender);
  }
}

void CPostriderCtrl::ReportOutcome(CSenderSocket* sender, int32_t id, bool acknowledged, SendFailure failure) {
  std::erase(senders_, sender);  // before the events: a handler may destroy the control
  // An id the queue no longer knows reports zero queue and network times.
  SendQueue::Times t = queue_.Report(id, acknowledged, Now()).value_or(SendQueue::Times{0, 0});
  if (acknowledged) {
    RaiseMessageAck(id, t.msQueue, t.msNet);
    // Removal is posted rather than done here, so it runs after the event, and its PostPump then
    // starts the next departures.
    Post([this, id] { RemoveAcknowledged(id); });
  } else {
    std::string detail;
    // The detail comes from the sender's handshake when there is a sender, else from the control's
    // own TLS error.
    if (failure == SendFailure::Tls) detail = sender ? sender->TlsFailureText() : tlsError_;
    RaiseMessageError(id, t.msQueue, t.msNet, failure, detail);
    Post([this, id] { RemoveFailed(id); });
  }
}

void CPostriderCtrl::RemoveAcknowledged(int32_t id) {
  queue_.RemoveAcknowledged(id);
  PostPump();
}

void CPostriderCtrl::RemoveFailed(int32_t id) {
  // Each record leaves the queue before its event, and messages that handlers queue meanwhile are
  // not part of the sweep: they wait for their turn.
  SendQueue::Sweep sweep = queue_.RemoveFailed(id);
  // Each dropped record in the sweep raises MessageError with no network time; a handler that
  // Sends meanwhile queues for later.
  while (auto dropped = queue_.NextDropped(sweep, Now()))
    RaiseMessageError(dropped->id, dropped->msQueue, 0, SendFailure::Dropped);
  PostPump();
}

void CPostriderCtrl::FireReceive(const std::string& from, const std::string& command, uint32_t peer,
                                 const std::string& identity) {
  // Read by the handlers through PeerAddress; a nested delivery restores the outer one's.
  std::string previous = std::exchange(deliveringPeer_, FormatIPv4(peer));
  std::string previousIdentity = std::exchange(deliveringIdentity_, identity);
  if (sink_) sink_->Receive(from, command);
  if (events_.HasSinks()) events_.Fire(EVENT_Receive, {Variant(FromAnsi(from)), Variant(FromAnsi(command))});
  deliveringPeer_ = std::move(previous);
  deliveringIdentity_ = std::move(previousIdentity);
}

void CPostriderCtrl::RaiseMessageAck(int32_t id, int32_t msQueue, int32_t msNet) {
  if (sink_) sink_->MessageAck(id, msQueue, msNet);
  if (events_.HasSinks()) events_.Fire(EVENT_MessageAck, {Variant(id), Variant(msQueue), Variant(msNet)});
}

void CPostriderCtrl::RaiseMessageError(int32_t id, int32_t msQueue, int32_t msNet, SendFailure failure,
                                       const std::string& detail) {
  // Read by the handlers through FailureReason; a nested event restores the outer one's.
  std::string reason = SendFailureText(failure);
  // Example: a TLS failure with a detail reads "<failure text> (<detail>)".
  if (!detail.empty()) reason += " (" + detail + ")";
  std::string previous = std::exchange(failureReason_, std::move(reason));
  if (sink_) sink_->MessageError(id, msQueue, msNet);
  if (events_.HasSinks()) events_.Fire(EVENT_MessageError, {Variant(id), Variant(msQueue), Variant(msNet)});
  failureReason_ = std::move(previous);
}

void CPostriderCtrl::RaiseQueueSize(const std::string& receiver, int32_t count) {
  if (sink_) sink_->QueueSize(receiver, count);
  if (events_.HasSinks()) events_.Fire(EVENT_QueueSize, {Variant(FromAnsi(receiver)), Variant(count)});
}

void CPostriderCtrl::Exchange(com::PropertyExchange& px) {
  px.Version(0x00040000);  // 4.0
  px.Text("LocalComputerAndPortName", local_, "");
  px.Text("RemoteComputerAndPortName", remote_, "");
  px.Long("SendTimeout", sendTimeout_, kDefaultSendTimeout);
  px.Long("QueueSizeThreshold", queueSizeThreshold_, kDefaultQueueSizeThreshold);
  // TLS after the first four: a store of a control without TLS stays as it was (nothing is written
  // while it is off and has no files), and older stores load with TLS off.
  const bool stream = px.GetMode() == com::PropertyExchange::Mode::SaveStream ||
                      px.GetMode() == com::PropertyExchange::Mode::LoadStream;
  const bool anyTls = tls_ || !tlsCertificate_.empty() || !tlsKey_.empty() || !tlsCa_.empty();
  // Loading always reads the TLS names; saving writes them only when TLS is on or a file is set.
  if (px.IsLoading() || anyTls) {
    // The flag is written when saving to a stream or when TLS is on; a bag saved with files but
    // TLS off omits it, and loading then uses the default false.
    if (stream || px.IsLoading() || tls_) px.Bool("Tls", tls_, false);
    px.Text("TlsCertificate", tlsCertificate_, "", false);
    px.Text("TlsKey", tlsKey_, "", false);
    px.Text("TlsCa", tlsCa_, "", false);
  }
  if (px.IsLoading()) ApplyTls(false);  // restarts the listener (the local address may be new)
}

void CPostriderCtrl::Load(const com::PropertyBag& bag) {
  com::PropertyExchange px(com::PropertyExchange::Mode::Load, const_cast<com::PropertyBag*>(&bag));
  Exchange(px);
}

void CPostriderCtrl::Save(com::PropertyBag& bag) {
  com::PropertyExchange px(com::PropertyExchange::Mode::Save, &bag);
  Exchange(px);
}

void CPostriderCtrl::Load(com::PropertyStream& stream) {
  com::PropertyExchange px(com::PropertyExchange::Mode::LoadStream, &stream);
  Exchange(px);
}

void CPostriderCtrl::Save(com::PropertyStream& stream) {
  com::PropertyExchange px(com::PropertyExchange::Mode::SaveStream, &stream);
  Exchange(px);
}

void CPostriderCtrl::ResetToDefaults() {
  com::PropertyExchange px(com::PropertyExchange::Mode::Reset, static_cast<com::PropertyBag*>(nullptr));
  Exchange(px);
}

QWidget* CPostriderCtrl::CreateWindow(QWidget* parent) { return new PostriderView(parent); }

QWidget* CPostriderCtrl::Window() {
  // Created on first request, and only under a widget application; otherwise null is returned.
  if (!window_ && qobject_cast<QApplication*>(QApplication::instance())) window_ = new PostriderView;
  return window_;
}

void CPostriderCtrl::AboutBox() {
  // A window needs an application; a host without one (a console program) gets nothing to show.
  if (!QApplication::instance() || !qobject_cast<QApplication*>(QApplication::instance())) return;
  CPostriderAboutDlg dialog;
  // exec shows the dialog modally and returns when it is closed.
  dialog.exec();
}

HRESULT CPostriderCtrl::QueryInterface(const com::Guid& iid, void** out) {
  // IUnknown, IDispatch and the _DPostrider dispatch interface all answer with the same IDispatch
  // pointer.
  auto* dispatch = static_cast<IDispatch*>(this);
  return com::QueryInterfaceFrom(*this, iid, out,
                                 {{com::IID_IUnknown, dispatch},
                                  {com::IID_IDispatch, dispatch},
                                  {com::DIID__DPostrider, dispatch},
                                  {com::IID_IEventSource, static_cast<IEventSource*>(this)},
                                  {com::IID_IControlWindow, static_cast<ui::IControlWindow*>(this)},
                                  {ui::IID_IPropertyPages, static_cast<ui::IPropertyPages*>(this)}});
}

std::vector<ui::PropertyPage*> CPostriderCtrl::CreatePropertyPages() { return {new CPostriderPropPage}; }

HRESULT CPostriderCtrl::GetIDOfName(std::u16string_view name, DISPID& id) { return Table().GetIDOfName(name, id); }

HRESULT CPostriderCtrl::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                               BStr* errorText) {
  // Name lookup and calls both go through the shared table, so the ids and names here match
  // GetIDOfName.
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

HRESULT CPostriderCtrl::GetEventName(DISPID id, BStr& name) {
  switch (id) {
    case EVENT_Receive: name = u"Receive"; return S_OK;
    case EVENT_MessageAck: name = u"MessageAck"; return S_OK;
    case EVENT_MessageError: name = u"MessageError"; return S_OK;
    case EVENT_QueueSize: name = u"QueueSize"; return S_OK;
    case EVENT_PeerRefused: name = u"PeerRefused"; return S_OK;
    case EVENT_ConnectionShed: name = u"ConnectionShed"; return S_OK;
    // Any id not raised by this control is unknown.
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace qor::messenger
