// The TCP/IP command link: one messenger control, held through its host wrapper (CPostrider) as any
// host holds it, carrying command texts to stations and bringing theirs in as packet events. Its two
// addresses live in the settings file under [Root] (QorRelay gives the whole section):
// LocalComputerAndPortName, where the link listens and the From of what it sends, and
// RemoteComputerAndPortName, the configured station.
//
// Active, the messenger listens at the local address and sends. Inactive, it stops listening;
// messages already queued are still delivered (or reported as failed) and new sends are refused
// with OnError 7, so nothing is dropped without a word. Who may connect is the messenger's to check:
// the link hands it ListenAddress and AllowedPeers from the settings, says what it refused of them
// (OnError kSettingsError), and asks it whom it may answer. With Tls=on (and TlsCertificate, TlsKey,
// TlsCa) the messenger takes and sends TLS connections only; files it cannot use are a settings
// problem too, and the link then neither listens nor sends. Without those keys the messenger's TLS
// is never touched. Each reading of the settings reads the files again (a renewed certificate, a new
// CA: SIGHUP): files that cannot be used then are a warning and the link keeps the ones it works
// with. From 30 days before its own certificate ends, the link says so once a day.
//
// Ownership: the link holds the one wrapper of its messenger and lets it go first when it goes; a
// handler of the messenger's events keeps the link alive while it runs, since a host's handler of
// the link's own events may release the link.
#pragma once

#include <QPointer>
#include <chrono>
#include <map>
#include <memory>
#include <unordered_map>

#include "hosts/CPostrider.h"
#include "router/LinkStatistics.h"
#include "router/hosted/HostedControl.h"
#include "support/Throttle.h"

class QTimer;

namespace qor::router {

// With the shared members of HostedControl.h: 1, 2 and 10, and the link's 5 to 9.
enum NetLink2DispId : DISPID {
  DISPID_NetLink2_Send = 3,
  DISPID_NetLink2_RemoteAddress = 4,
  DISPID_NetLink2_LocalAddress = 11,
  DISPID_NetLink2_Listening = 12,
  DISPID_NetLink2_ListenAddress = 13,
  DISPID_NetLink2_AllowedPeers = 14,
  DISPID_NetLink2_MayAnswer = 15,
  DISPID_NetLink2_LongestQueue = 16,
  DISPID_NetLink2_Statistics = 17,
  DISPID_NetLink2_Waiting = 18,
  DISPID_NetLink2_ReportUndelivered = 19,
  DISPID_NetLink2_PeerAddress = 20,
  DISPID_NetLink2_PeerIdentity = 21,
  DISPID_NetLink2_TlsNotAfter = 22,
};

class NetLink2Page;

class CNetLink2 final : public CHostedControl {
 public:
  static constexpr int32_t kQueueWarning = 20;
  static constexpr std::chrono::milliseconds kListenRetry{5000};
  // ReportUndelivered names this many texts, then counts the rest.
  static constexpr int32_t kUndeliveredNamed = 30;

  // Throws hosts::Error saying why when the messenger cannot be created.
  CNetLink2();
  ~CNetLink2() override;

  void Send(const std::string& text);
  const std::string& RemoteAddress() const { return remote_; }
  const std::string& LocalAddress() const { return local_; }
  // From the page: the address is stored in the settings file and used at once.
  void SetLocalAddress(const std::string& address);
  void SetRemoteAddress(const std::string& address);
  void Activate(bool on);
  bool Active() const { return active_; }
  bool Listening();
  int32_t Timeout() const { return timeout_; }
  void SetTimeout(int32_t seconds);
  int32_t Separator() const { return static_cast<unsigned char>(separator_); }
  void SetSeparator(int32_t separator) { separator_ = static_cast<char>(separator); }
  bool Checksum() const { return checksum_; }
  void SetChecksum(bool on) { checksum_ = on; }
  // From the settings, as written there: the interface the link listens on (empty: all) and who may
  // connect (empty: anyone; addresses, a.b.c.d/n networks, host names resolved when the settings
  // are read).
  const std::string& ListenAddress() const { return listenAddress_; }
  const std::string& AllowedPeers() const { return allowedPeers_; }
  // Whether a text may be sent to `address` (computer:port) as an answer to what it claimed: with an
  // allow-list, only to addresses inside it (the messenger's list, the one it listens by).
  bool MayAnswer(const std::string& address);
  // The most messages waiting for one station.
  int32_t LongestQueue() const;

  // What passed since the link was made, per station too (the Statistics property, as its text);
  // `up` says whether it listens.
  const LinkStatistics& Statistics();
  // Texts sent and neither delivered nor failed yet (queued or on their way).
  int32_t Waiting() const { return static_cast<int32_t>(pending_.size()); }
  // The link is going with texts still waiting (QorRelay stops, a reload): each is named with its
  // station as a failure (`why` says what happened), the first kUndeliveredNamed of them, then the
  // rest counted; they are forgotten. Returns how many there were.
  int32_t ReportUndelivered(const std::string& why);
  // The real (dotted) address the packet whose events are being raised came from; empty outside them.
  const std::string& PeerAddress() const { return peer_; }
  // On a TLS link, the certificate identity of that packet's sender; empty otherwise.
  const std::string& PeerIdentity() const { return identity_; }
  // The last day of the link's own TLS certificate (seconds since 1970, UTC); 0 without TLS.
  int64_t TlsNotAfter() const { return tlsWorking_ ? tlsNotAfter_ : 0; }
  // From this many days before that day the link warns, once a day.
  static constexpr int64_t kExpiryWarningDays = 30;

  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override;
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;

 private:
  struct Pending {
    std::string station;
    std::string text;
  };
  std::string Section() const { return Root().empty() ? "NetLink2" : Root(); }
  void SettingsChanged() override;
  QWidget* MakeWindow() override;
  void RefreshWindow() override;
  void ApplyAddresses();
  void CheckListening();
  void RetryListening();
  void Received(const std::string& from, const std::string& command);
  void PeerRefused(const std::string& address);
  void ApplyPeers();
  void ApplyTls();
  // Says that the own certificate ends soon or has ended: at a reading of the settings as a settings
  // problem, else once a day.
  void CheckExpiry(bool reading);
  void Finished(int32_t id, bool delivered, int64_t ms, const std::string& reason);
  void Shed(const std::string& address, const std::string& reason);
  void Error(int32_t id, const std::string& text);
  void Changed();

  std::unique_ptr<hosts::CPostrider> messenger_;
  std::string local_, remote_;
  bool active_ = false;
  int32_t timeout_ = 20;
  char separator_ = ';';
  bool checksum_ = false;
  QTimer* listenRetry_ = nullptr;
  bool listenFailing_ = false;  // said that it cannot listen; news when it can
  bool listenBlocked_ = false;  // the ListenAddress is wrong: bind nothing until it is mended
  std::string peer_, identity_;  // during a packet's events
  std::string listenAddress_, allowedPeers_;
  // The TLS keys as read, and as the messenger has them (it starts without TLS).
  struct TlsKeys {
    bool on = false;
    std::string certificate, key, ca;
    bool operator==(const TlsKeys&) const = default;
  };
  TlsKeys tls_, tlsApplied_;
  bool tlsBlocked_ = false;  // TLS is on and its files cannot be used: neither listen nor send
  bool tlsWorking_ = false;  // TLS is on and the messenger works with the files of tlsApplied_
  int64_t tlsNotAfter_ = 0;
  int64_t expirySaidDay_ = -1;  // days since 1970 when the expiry was last said
  QTimer* expiryCheck_ = nullptr;  // hourly while TLS works
  // Refused peers and From claims said at most once a minute per real address, closed connections
  // once a minute per reason, each with the count since its last line.
  support::CountedOncePerInterval refusedSaid_{60000}, claimsSaid_{60000}, shedSaid_{60000};
  std::unordered_map<int32_t, Pending> pending_;  // message id → where it goes and what it says
  std::map<std::string, std::pair<int32_t, int32_t>> waiting_;  // station → (count, next warning)
  LinkStatistics stats_;
  QPointer<NetLink2Page> page_;
};

}  // namespace qor::router
