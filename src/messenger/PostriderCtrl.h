// The messenger control: a send queue with message ids, one message in flight per receiver, the
// outcome events with their queue and network times, queue-size warnings, incoming messages, four
// persisted properties; the typed C++ API first, the dispatch interface and events over it.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messenger/Sockets.h"
#include "platform/automation/Dispatch.h"
#include "platform/com/PropertyBag.h"

class QObject;
class QWidget;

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
};

enum PostriderEventId : DISPID {
  EVENT_Receive = 1,
  EVENT_MessageAck = 2,
  EVENT_MessageError = 3,
  EVENT_QueueSize = 4,
};

// Events for C++ hosts (automation hosts get the same through the connection point).
class IPostriderEvents {
 public:
  virtual ~IPostriderEvents() = default;
  virtual void Receive(const std::string& from, const std::string& command) = 0;
  virtual void MessageAck(int32_t id, int32_t msQueue, int32_t msNet) = 0;
  virtual void MessageError(int32_t id, int32_t msQueue, int32_t msNet) = 0;
  virtual void QueueSize(const std::string& computerAndPort, int32_t queueSize) = 0;
};

struct CQueuedMessage {
  enum State { Waiting = 0, InFlight = 1, Done = 2 };
  int32_t id = 0;
  int64_t queued = 0, sent = 0, done = 0;  // wall clock, milliseconds
  State state = Waiting;
  bool acknowledged = false;
  std::string from, text, receiver;
  int32_t receiverId = 0;  // the receiver key folded to letter case, as a small number
};

class CPostriderCtrl final : public com::RefCounted,
                             public automation::IDispatch,
                             public automation::IEventSource,
                             public IMessengerOwner {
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
  bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  // Methods.
  bool CanReceive() const { return listener_ != nullptr; }
  int32_t GetQueueSize(const std::string& computerAndPort) const;
  int32_t Send(const std::string& command);
  void AboutBox();
  // The control's window for a host to embed in its own (the host owns it through `parent`).
  QWidget* CreateWindow(QWidget* parent);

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
  const std::list<CQueuedMessage>& Queue() const { return queue_; }
  std::size_t SendersInFlight() const { return senders_.size(); }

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

  // IMessengerOwner
  void ReportOutcome(CSenderSocket* sender, int32_t id, bool acknowledged) override;
  void FireReceive(const std::string& from, const std::string& command) override;
  CListeningSocket* Listener() override { return listener_.get(); }

 private:
  void Post(std::function<void()> notification);
  void PostPump();
  void PumpQueue();                 // notification 1
  std::list<CQueuedMessage>::iterator Erase(std::list<CQueuedMessage>::iterator it);
  void RemoveAcknowledged(int32_t id);  // notification 2
  void RemoveFailed(int32_t id);        // notification 3
  void RestartListener();
  int64_t Now() const { return clock_(); }
  int32_t MsQueue(const CQueuedMessage& m, int64_t now) const;
  int32_t MsNet(const CQueuedMessage& m, int64_t now) const;
  void RaiseMessageAck(int32_t id, int32_t msQueue, int32_t msNet);
  void RaiseMessageError(int32_t id, int32_t msQueue, int32_t msNet);
  void RaiseQueueSize(const std::string& receiver, int32_t count);

  int32_t lastId_ = 0;
  std::unique_ptr<CListeningSocket> listener_;
  std::unique_ptr<QObject> notificationWindow_;
  std::list<CQueuedMessage> queue_;
  // Receivers by folded key, numbered once; records per receiver, so GetQueueSize and Send's
  // warning need no scan and the pump compares numbers.
  std::unordered_map<std::string, int32_t> receiverIds_;
  std::vector<int32_t> perReceiver_;
  std::vector<uint64_t> busyInPump_;  // the pump round that marked a receiver busy
  uint64_t pumpRound_ = 0;
  // A pump runs over the whole queue, so one pending pump serves every request made before it runs.
  bool pumpPending_ = false;
  std::vector<CSenderSocket*> senders_;
  int32_t sendTimeout_ = kDefaultSendTimeout;
  int32_t queueSizeThreshold_ = kDefaultQueueSizeThreshold;
  std::string local_, remote_;
  bool modified_ = false;
  IPostriderEvents* sink_ = nullptr;
  automation::ConnectionPoint events_;
  std::function<int64_t()> clock_;
};

}  // namespace qor::messenger
