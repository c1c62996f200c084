// The messenger control: posts the send queue's pump and removals, starts a sender for each message
// that leaves, raises the outcome, queue-size and Receive events, keeps its listener and its four
// persisted properties; the typed C++ API first, the dispatch interface and events over it. The
// queue's rules live in SendQueue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messenger/PeerFilter.h"
#include "messenger/SendQueue.h"
#include "messenger/Sockets.h"
#include "platform/automation/Dispatch.h"
#include "platform/com/PropertyBag.h"
#include "platform/ui/ControlWindow.h"
#include "platform/ui/PropertySheet.h"

#include <QPointer>
#include <QWidget>

class QObject;

namespace qor::messenger {

using automation::BStr;
using automation::DISPID;
using automation::HRESULT;
using automation::Variant;

enum PostriderDispId : DISPID {
  DISPID_SendTimeout = 1,
  DISPID_QueueSizeThreshold = 2,
  DISPID_LocalComputerAndPortName = 3,
  DISPID_RemoteComputerAndPortName = 4,
  DISPID_AboutBox = 5,
  DISPID_CanReceive = 6,
  DISPID_GetQueueSize = 7,
  DISPID_Send = 8,
  // Additions for hosts on a plant network (not persisted).
  DISPID_ListenAddress = 9,
  DISPID_AllowedPeers = 10,
  DISPID_PeerAddress = 11,
  DISPID_FailureReason = 12,
  DISPID_AbandonAll = 13,
  // TLS for the messenger's connections (the first four persisted).
  DISPID_Tls = 14,
  DISPID_TlsCertificate = 15,
  DISPID_TlsKey = 16,
  DISPID_TlsCa = 17,
  DISPID_TlsError = 18,
  DISPID_PeerIdentity = 19,
  // For a host that answers only peers it would hear.
  DISPID_AllowsHost = 20,
};

enum PostriderEventId : DISPID {
  EVENT_Receive = 1,
  EVENT_MessageAck = 2,
  EVENT_MessageError = 3,
  EVENT_QueueSize = 4,
  EVENT_PeerRefused = 5,
  EVENT_ConnectionShed = 6,
};

// Events for C++ hosts (automation hosts get the same through the connection point).
class IPostriderEvents {
 public:
  virtual ~IPostriderEvents() = default;
  virtual void Receive(const std::string& from, const std::string& command) = 0;
  virtual void MessageAck(int32_t id, int32_t msQueue, int32_t msNet) = 0;
  virtual void MessageError(int32_t id, int32_t msQueue, int32_t msNet) = 0;
  virtual void QueueSize(const std::string& computerAndPort, int32_t queueSize) = 0;
  // A connection from an address outside AllowedPeers was closed unread (the real, dotted address).
  virtual void PeerRefused(const std::string& /*address*/) {}
  // The listener closed a connection by its own rules (idle, stalled, one address over its share,
  // descriptors running out); `address` is empty when the connection was never taken.
  virtual void ConnectionShed(const std::string& /*address*/, const std::string& /*reason*/) {}
};

class CPostriderCtrl final : public com::RefCounted,
                             public automation::IDispatch,
                             public automation::IEventSource,
                             public ui::IControlWindow,
                             public ui::IPropertyPages,
                             private IMessengerOwner {
 public:
  static constexpr int32_t kDefaultSendTimeout = 60;
  static constexpr int32_t kDefaultQueueSizeThreshold = 20;

  CPostriderCtrl();
  ~CPostriderCtrl() override;

  // Properties.
  int32_t SendTimeout() const { return sendTimeout_; }
  void SetSendTimeout(int32_t seconds);
  int32_t QueueSizeThreshold() const { return queueSizeThreshold_; }
  void SetQueueSizeThreshold(int32_t count);
  const std::string& LocalComputerAndPortName() const { return local_; }
  void SetLocalComputerAndPortName(const std::string& address);  // restarts the listener
  const std::string& RemoteComputerAndPortName() const { return remote_; }
  void SetRemoteComputerAndPortName(const std::string& address);
  // The one interface the listener binds (a dotted address of this machine); empty: all of them.
  const std::string& ListenAddress() const { return listenAddress_; }
  // False (nothing changed) when the text is not a dotted IPv4 address; restarts the listener.
  bool SetListenAddress(const std::string& address);
  // Who may connect: addresses, a.b.c.d/n networks and host names (resolved now), and with TLS
  // certificate identities (cert:NAME, checked after the handshake); empty: anyone. `problems` gets
  // the entries that take no one.
  const std::string& AllowedPeers() const { return peers_.Text(); }
  void SetAllowedPeers(const std::string& list, std::vector<std::string>* problems = nullptr);
  // Whether AllowedPeers takes the host of a computer:port text (or of a computer alone): always
  // without a list; a host name is resolved now and taken when one of its addresses is.
  bool AllowsHost(const std::string& computerAndPort) const;
  // The real (dotted) address of the connection whose message is being delivered; empty outside a
  // Receive event.
  const std::string& PeerAddress() const { return deliveringPeer_; }
  // Why the message of the MessageError event being raised failed ("refused", "timed out
  // connecting", …); empty outside that event.
  const std::string& FailureReason() const { return failureReason_; }
  // TLS (off by default): with it on, the listener takes only TLS connections whose certificate
  // chains to TlsCa, and every message goes over TLS to a station whose certificate chains to TlsCa
  // and names the host it is sent to. Files that cannot be used stop listening and sending (never
  // plain text instead); TlsError says why. Each setter reloads the files when TLS is on.
  bool Tls() const { return tls_; }
  void SetTls(bool on);
  const std::string& TlsCertificate() const { return tlsCertificate_; }
  void SetTlsCertificate(const std::string& path);
  const std::string& TlsKey() const { return tlsKey_; }
  void SetTlsKey(const std::string& path);
  const std::string& TlsCa() const { return tlsCa_; }
  void SetTlsCa(const std::string& path);
  // Why TLS cannot be used with the files as they stand; empty when it can, or is off.
  const std::string& TlsError() const { return tlsError_; }
  // The certificate identity (its first DNS or IP name, else its common name) of the connection
  // whose message is being delivered over TLS; empty without TLS or outside a Receive event.
  const std::string& PeerIdentity() const { return deliveringIdentity_; }
  bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  // Methods.
  bool CanReceive() const { return listener_ != nullptr; }
  int32_t GetQueueSize(const std::string& computerAndPort) const;
  int32_t Send(const std::string& command);
  // Gives up every message queued or on its way, without events: their connections close now, so
  // none is delivered afterwards (a host that has reported them as never delivered). Returns how many.
  int32_t AbandonAll();
  void AboutBox();
  // The control's window for a host to embed in its own (the host owns it through `parent`).
  QWidget* CreateWindow(QWidget* parent);
  // IControlWindow: the one window the control owns, made on the first call (null without a widget
  // application); a host that destroyed it gets a new one.
  QWidget* Window() override;
  // IPropertyPages: the General page, for a host's property sheet.
  std::vector<ui::PropertyPage*> CreatePropertyPages() override;

  // Persistence: the four properties in their order, with their defaults; a load restarts the listener.
  void Exchange(com::PropertyExchange& px);
  void Load(const com::PropertyBag& bag);
  void Save(com::PropertyBag& bag);
  void Load(com::PropertyStream& stream);
  void Save(com::PropertyStream& stream);
  void ResetToDefaults();

  void SetEventSink(IPostriderEvents* sink) { sink_ = sink; }
  // Wall-clock milliseconds; tests pin it.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  const SendQueue::Records& Queue() const { return queue_.Items(); }
  std::size_t SendersInFlight() const { return senders_.size(); }

  // What peers may hold of the listener: the idle and stall limits, the connections of one address
  // and the receive budget. The defaults come from QOR_MESSENGER_IDLE_SECONDS,
  // QOR_MESSENGER_STALL_SECONDS, QOR_MESSENGER_PEER_CONNECTIONS and QOR_MESSENGER_RECEIVE_BUDGET_MB
  // when set.
  const ReceiveLimits& Limits() const { return limits_; }
  void SetLimits(const ReceiveLimits& limits);
  std::size_t ReceiveBytesHeld() const { return listener_ ? listener_->Budget().Used() : 0; }
  std::size_t ConnectionsHeld() const { return listener_ ? listener_->ConnectionCount() : 0; }

  // IUnknown, IDispatch, IEventSource
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override;
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;
  HRESULT Advise(automation::IDispatch* sink, uint32_t& cookie) override { return events_.Advise(sink, cookie); }
  HRESULT Unadvise(uint32_t cookie) override { return events_.Unadvise(cookie); }
  HRESULT GetEventName(DISPID id, BStr& name) override;

 private:
  // IMessengerOwner: for the control's own sockets only.
  void ReportOutcome(CSenderSocket* sender, int32_t id, bool acknowledged, SendFailure failure) override;
  void ConnectionShed(uint32_t peer, ShedReason reason) override;
  void FireReceive(const std::string& from, const std::string& command, uint32_t peer,
                   const std::string& identity) override;
  std::shared_ptr<const net::TlsContext> ServerTls() override { return serverTls_; }
  std::shared_ptr<const net::TlsContext> ClientTls() override { return clientTls_; }
  void TlsRefused(uint32_t peer, const std::string& why) override;
  // Loads the files again when TLS is on. A listener that took TLS and still may is kept when
  // `mayKeepListener`; else (or when TLS changed) it is started again.
  void ApplyTls(bool mayKeepListener = true);
  CListeningSocket* Listener() override { return listener_.get(); }
  bool AllowsPeer(uint32_t peer) override { return peers_.Allows(peer); }
  void PeerRefused(uint32_t peer) override;
  bool MayProveIdentity() override { return peers_.HasIdentities() && serverTls_ != nullptr; }
  bool AllowsIdentity(const net::AsyncSocket& connection) override {
    return peers_.AllowsIdentity([&](std::string_view name) { return connection.TlsPeerHasIdentity(name); });
  }

  void Post(std::function<void()> notification);
  void PostPump();
  void PumpQueue();                     // notification 1
  void RemoveAcknowledged(int32_t id);  // notification 2
  void RemoveFailed(int32_t id);        // notification 3
  void RestartListener();
  int64_t Now() const { return clock_(); }
  void RaiseMessageAck(int32_t id, int32_t msQueue, int32_t msNet);
  void RaiseMessageError(int32_t id, int32_t msQueue, int32_t msNet, SendFailure failure,
                         const std::string& detail = {});
  void RaiseQueueSize(const std::string& receiver, int32_t count);

  SendQueue queue_;
  std::unique_ptr<CListeningSocket> listener_;
  std::unique_ptr<QObject> notificationWindow_;
  // A pump runs over the whole queue, so one pending pump serves every request made before it runs.
  bool pumpPending_ = false;
  std::vector<CSenderSocket*> senders_;
  int32_t sendTimeout_ = kDefaultSendTimeout;
  int32_t queueSizeThreshold_ = kDefaultQueueSizeThreshold;
  std::string local_, remote_;
  std::string listenAddress_;
  uint32_t listenIPv4_ = 0;
  PeerFilter peers_;
  std::string deliveringPeer_;
  std::string failureReason_;
  bool tls_ = false;
  std::string tlsCertificate_, tlsKey_, tlsCa_, tlsError_;
  std::shared_ptr<const net::TlsContext> serverTls_, clientTls_;
  std::string deliveringIdentity_;
  ReceiveLimits limits_;
  bool modified_ = false;
  IPostriderEvents* sink_ = nullptr;
  automation::ConnectionPoint events_;
  std::function<int64_t()> clock_;
  QPointer<QWidget> window_;
};

}  // namespace qor::messenger
