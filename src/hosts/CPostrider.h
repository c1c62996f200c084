// The messenger control (Postrider) for hosts: sending commands to computer:port addresses over TCP,
// listening, and the events of messages received, acknowledged or failed.
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

class CPostrider final : public Control {
 public:
  static constexpr const char* kProgId = "POSTRIDER.PostriderCtrl.1";
  static constexpr std::u16string_view kMembers[] = {
      u"SendTimeout", u"QueueSizeThreshold", u"LocalComputerAndPortName", u"RemoteComputerAndPortName",
      u"AboutBox",    u"CanReceive",         u"GetQueueSize",             u"Send",
      u"Tls",         u"TlsCertificate",     u"TlsKey",                   u"TlsCa",
      u"TlsError",    u"PeerIdentity",       u"FailureReason",
      u"PeerAddress", u"ListenAddress",      u"AllowedPeers",             u"AllowsHost",
      u"AbandonAll"};
  static constexpr EventName kEvents[] = {{1, u"Receive"},   {2, u"MessageAck"},  {3, u"MessageError"},
                                          {4, u"QueueSize"}, {5, u"PeerRefused"}, {6, u"ConnectionShed"}};

  explicit CPostrider(Encoding encoding = Encoding::Utf8) : Control(kProgId, kMembers, kEvents, encoding) {
    Handle(IndexOf(kEvents, u"Receive"), [this](auto& a) { if (OnReceive) OnReceive(Text(Arg(a, 0)), Text(Arg(a, 1))); });
    Handle(IndexOf(kEvents, u"MessageAck"), [this](auto& a) {
      if (OnMessageAck) OnMessageAck(Int(Arg(a, 0)), Int(Arg(a, 1)), Int(Arg(a, 2)));
    });
    Handle(IndexOf(kEvents, u"MessageError"), [this](auto& a) {
      if (OnMessageError) OnMessageError(Int(Arg(a, 0)), Int(Arg(a, 1)), Int(Arg(a, 2)));
    });
    Handle(IndexOf(kEvents, u"QueueSize"), [this](auto& a) { if (OnQueueSize) OnQueueSize(Text(Arg(a, 0)), Int(Arg(a, 1))); });
    Handle(IndexOf(kEvents, u"PeerRefused"), [this](auto& a) { if (OnPeerRefused) OnPeerRefused(Text(Arg(a, 0))); });
    Handle(IndexOf(kEvents, u"ConnectionShed"), [this](auto& a) {
      if (OnConnectionShed) OnConnectionShed(Text(Arg(a, 0)), Text(Arg(a, 1)));
    });
  }

  // Seconds a message may wait for its acknowledgement; 0 is no time-out.
  int32_t SendTimeout() { return Int(Invoke(IndexOf(kMembers, u"SendTimeout"), automation::kPropertyGet)); }
  void SetSendTimeout(int32_t s) { Invoke(IndexOf(kMembers, u"SendTimeout"), automation::kPropertyPut, {s}); }
  int32_t QueueSizeThreshold() { return Int(Invoke(IndexOf(kMembers, u"QueueSizeThreshold"), automation::kPropertyGet)); }
  void SetQueueSizeThreshold(int32_t n) { Invoke(IndexOf(kMembers, u"QueueSizeThreshold"), automation::kPropertyPut, {n}); }
  // The listening port (":5000") and the sender of messages queued afterwards.
  std::string LocalComputerAndPortName() {
    return Text(Invoke(IndexOf(kMembers, u"LocalComputerAndPortName"), automation::kPropertyGet));
  }
  void SetLocalComputerAndPortName(std::string_view a) {
    Invoke(IndexOf(kMembers, u"LocalComputerAndPortName"), automation::kPropertyPut, {Text(a)});
  }
  // Where Send sends ("computer:port").
  std::string RemoteComputerAndPortName() {
    return Text(Invoke(IndexOf(kMembers, u"RemoteComputerAndPortName"), automation::kPropertyGet));
  }
  void SetRemoteComputerAndPortName(std::string_view a) {
    Invoke(IndexOf(kMembers, u"RemoteComputerAndPortName"), automation::kPropertyPut, {Text(a)});
  }
  bool CanReceive() { return Bool(Invoke(IndexOf(kMembers, u"CanReceive"), automation::kMethod)); }
  int32_t GetQueueSize(std::string_view computerAndPort) {
    return Int(Invoke(IndexOf(kMembers, u"GetQueueSize"), automation::kMethod, {Text(computerAndPort)}));
  }
  // Queues the command; its id, which MessageAck or MessageError names later.
  int32_t Send(std::string_view command) { return Int(Invoke(IndexOf(kMembers, u"Send"), automation::kMethod, {Text(command)})); }
  void AboutBox() { Invoke(IndexOf(kMembers, u"AboutBox"), automation::kMethod); }

  // TLS (off by default): this end's certificate chain, its key (readable by its owner only), and
  // the CA bundle the other ends' certificates must chain to. A setter that leaves files TLS cannot
  // use keeps the value and returns false; TlsError says why, and nothing is sent or heard in plain.
  bool Tls() { return Bool(Invoke(IndexOf(kMembers, u"Tls"), automation::kPropertyGet)); }
  bool SetTls(bool on) { return PutTls(IndexOf(kMembers, u"Tls"), automation::Variant(on)); }
  std::string TlsCertificate() { return Text(Invoke(IndexOf(kMembers, u"TlsCertificate"), automation::kPropertyGet)); }
  bool SetTlsCertificate(std::string_view path) { return PutTls(IndexOf(kMembers, u"TlsCertificate"), Text(path)); }
  std::string TlsKey() { return Text(Invoke(IndexOf(kMembers, u"TlsKey"), automation::kPropertyGet)); }
  bool SetTlsKey(std::string_view path) { return PutTls(IndexOf(kMembers, u"TlsKey"), Text(path)); }
  std::string TlsCa() { return Text(Invoke(IndexOf(kMembers, u"TlsCa"), automation::kPropertyGet)); }
  bool SetTlsCa(std::string_view path) { return PutTls(IndexOf(kMembers, u"TlsCa"), Text(path)); }
  std::string TlsError() { return Text(Invoke(IndexOf(kMembers, u"TlsError"), automation::kPropertyGet)); }
  // The certificate identity of the peer whose message is being received over TLS (in OnReceive).
  std::string PeerIdentity() { return Text(Invoke(IndexOf(kMembers, u"PeerIdentity"), automation::kPropertyGet)); }
  // The real address of the peer whose message is being received (in OnReceive).
  std::string PeerAddress() { return Text(Invoke(IndexOf(kMembers, u"PeerAddress"), automation::kPropertyGet)); }
  // Why the message of the MessageError event being handled failed (in OnMessageError).
  std::string FailureReason() { return Text(Invoke(IndexOf(kMembers, u"FailureReason"), automation::kPropertyGet)); }

  // Who may connect: the one interface the listener binds (a dotted address; empty: all of them) and
  // the peers it takes (addresses, a.b.c.d/n networks, host names resolved when set; empty: anyone).
  // SetListenAddress keeps the old address and returns false for a text that is no dotted address.
  // SetAllowedPeers puts the list in force whatever it holds and returns why each entry that takes
  // no one takes no one (such an entry lets no one in; the rest of the list stands).
  std::string ListenAddress() { return Text(Invoke(IndexOf(kMembers, u"ListenAddress"), automation::kPropertyGet)); }
  bool SetListenAddress(std::string_view address) {
    try {
      Invoke(IndexOf(kMembers, u"ListenAddress"), automation::kPropertyPut, {Text(address)});
      return true;
    } catch (const Error& e) {
      if (e.Code() != automation::E_INVALIDARG) throw;
      return false;
    }
  }
  std::string AllowedPeers() { return Text(Invoke(IndexOf(kMembers, u"AllowedPeers"), automation::kPropertyGet)); }
  std::vector<std::string> SetAllowedPeers(std::string_view list) {
    std::string reason;
    Invoke(IndexOf(kMembers, u"AllowedPeers"), automation::kPropertyPut, {Text(list)}, reason);
    // The control says "AllowedPeers: " and the problems joined by "; " (no entry holds a ';').
    std::vector<std::string> problems;
    constexpr std::string_view kHead = "AllowedPeers: ";
    std::string_view rest(reason);
    if (rest.starts_with(kHead)) rest.remove_prefix(kHead.size());
    while (!rest.empty()) {
      const std::size_t end = rest.find("; ");
      problems.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    return problems;
  }
  // Whether the list takes the host of a computer:port text: a host answers only peers it would hear.
  bool AllowsHost(std::string_view computerAndPort) {
    return Bool(Invoke(IndexOf(kMembers, u"AllowsHost"), automation::kMethod, {Text(computerAndPort)}));
  }
  // Gives up every message queued or on its way, without events (a host that has reported them as
  // never delivered); how many there were.
  int32_t AbandonAll() { return Int(Invoke(IndexOf(kMembers, u"AbandonAll"), automation::kMethod)); }

  bool PutTls(std::size_t member, automation::Variant value) {
    Invoke(member, automation::kPropertyPut, {std::move(value)});
    return TlsError().empty();
  }

  std::function<void(const std::string& from, const std::string& command)> OnReceive;
  std::function<void(int32_t id, int32_t msQueue, int32_t msNet)> OnMessageAck;
  std::function<void(int32_t id, int32_t msQueue, int32_t msNet)> OnMessageError;
  std::function<void(const std::string& computerAndPort, int32_t queueSize)> OnQueueSize;
  // A connection from outside AllowedPeers was closed unread (its real, dotted address).
  std::function<void(const std::string& address)> OnPeerRefused;
  // The listener closed a connection unread: its own limits, or TLS refused it (the reason says).
  std::function<void(const std::string& address, const std::string& reason)> OnConnectionShed;
};

}  // namespace qor::hosts
