#include "messenger/PostriderCtrl.h"

#include <QObject>
#include <chrono>
#include <cstdio>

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
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int32_t Clamp(int64_t ms) {
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, ms)));
}

const DispatchTable<CPostriderCtrl>& Table() {
  static const DispatchTable<CPostriderCtrl> table = [] {
    DispatchTable<CPostriderCtrl> t;
    auto text = [](const std::string& s) { return Variant(FromAnsi(s)); };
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
    return t;
  }();
  return table;
}

}  // namespace

CPostriderCtrl::CPostriderCtrl() : notificationWindow_(new QObject), clock_(WallClockMs) {
  notificationWindow_->setObjectName("ControlTimerWnd");
}

CPostriderCtrl::~CPostriderCtrl() {
  notificationWindow_.reset();  // notifications still pending are lost
  for (CSenderSocket* s : senders_) s->Detach();
  senders_.clear();
  queue_.clear();
  listener_.reset();
}

void CPostriderCtrl::SetSendTimeout(int32_t seconds) {
  sendTimeout_ = seconds;
  modified_ = true;
}

void CPostriderCtrl::SetQueueSizeThreshold(int32_t count) {
  queueSizeThreshold_ = count;
  modified_ = true;
}

void CPostriderCtrl::SetLocalComputerAndPortName(const std::string& address) {
  local_ = address;
  RestartListener();
  modified_ = true;
}

void CPostriderCtrl::SetRemoteComputerAndPortName(const std::string& address) {
  remote_ = address;
  modified_ = true;
}

void CPostriderCtrl::RestartListener() {
  listener_.reset();
  std::string normalized = NormalizeComputerAndPort(local_);
  if (normalized.empty()) return;
  long port = std::strtol(normalized.c_str() + normalized.find(':') + 1, nullptr, 10);
  if (port <= 0) return;
  auto listener = std::make_unique<CListeningSocket>(*this);
  if (listener->Start(static_cast<uint16_t>(port))) listener_ = std::move(listener);
}

int32_t CPostriderCtrl::GetQueueSize(const std::string& computerAndPort) const {
  auto it = receiverIds_.find(AddressKey(computerAndPort));
  return it == receiverIds_.end() ? 0 : perReceiver_[static_cast<std::size_t>(it->second)];
}

std::list<CQueuedMessage>::iterator CPostriderCtrl::Erase(std::list<CQueuedMessage>::iterator it) {
  --perReceiver_[static_cast<std::size_t>(it->receiverId)];
  return queue_.erase(it);
}

int32_t CPostriderCtrl::Send(const std::string& command) {
  std::string computer;
  uint16_t port = 0;
  std::string text = ParseDestination(command, computer, port)
                         ? computer + ":" + std::to_string(port) + ":" + TextAfterAddress(command)
                         : remote_ + ":" + command;
  lastId_ = lastId_ == INT32_MAX ? INT32_MIN : lastId_ + 1;  // wraps without overflow
  if (lastId_ == 0) lastId_ = 1;
  CQueuedMessage m;
  m.id = lastId_;
  m.queued = Now();
  m.from = FromText(local_);
  m.receiver = ReceiverKey(text);
  m.text = std::move(text);
  auto [known, added] = receiverIds_.try_emplace(AddressKey(m.receiver), static_cast<int32_t>(perReceiver_.size()));
  if (added) {
    perReceiver_.push_back(0);
    busyInPump_.push_back(0);
  }
  m.receiverId = known->second;
  std::string receiver = m.receiver;
  queue_.push_back(std::move(m));
  int32_t count = ++perReceiver_[static_cast<std::size_t>(known->second)];
  int32_t id = lastId_;
  if (count > queueSizeThreshold_) RaiseQueueSize(receiver, count);
  PostPump();
  return id;
}

void CPostriderCtrl::Post(std::function<void()> notification) {
  QMetaObject::invokeMethod(notificationWindow_.get(), std::move(notification), Qt::QueuedConnection);
}

void CPostriderCtrl::PostPump() {
  if (pumpPending_) return;
  pumpPending_ = true;
  Post([this] {
    pumpPending_ = false;
    PumpQueue();
  });
}

void CPostriderCtrl::PumpQueue() {
  const uint64_t round = ++pumpRound_;
  auto busy = [&](int32_t r) -> uint64_t& { return busyInPump_[static_cast<std::size_t>(r)]; };
  // A handler may call Send (appending to the list) while the pump runs, and a sender failing at
  // once raises MessageError from inside this loop; list iterators stay valid through both.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    CQueuedMessage& m = *it;
    if (m.state == CQueuedMessage::InFlight || (m.state == CQueuedMessage::Done && !m.acknowledged)) {
      busy(m.receiverId) = round;
      continue;
    }
    if (m.state == CQueuedMessage::Done) continue;
    if (busy(m.receiverId) == round) continue;
    m.sent = Now();
    m.state = CQueuedMessage::InFlight;
    busy(m.receiverId) = round;
    std::string from = m.from, text = m.text;
    int32_t id = m.id;
    if (CSenderSocket* sender = CSenderSocket::Create(*this, from, text, id, sendTimeout_)) senders_.push_back(sender);
  }
}

void CPostriderCtrl::ReportOutcome(CSenderSocket* sender, int32_t id, bool acknowledged) {
  int32_t msQueue = 0, msNet = 0;
  for (CQueuedMessage& m : queue_) {
    if (m.id != id) continue;
    m.state = CQueuedMessage::Done;
    m.acknowledged = acknowledged;
    m.done = Now();
    msQueue = MsQueue(m, m.done);
    msNet = MsNet(m, m.done);
    break;
  }
  std::erase(senders_, sender);
  if (acknowledged) {
    RaiseMessageAck(id, msQueue, msNet);
    Post([this, id] { RemoveAcknowledged(id); });
  } else {
    RaiseMessageError(id, msQueue, msNet);
    Post([this, id] { RemoveFailed(id); });
  }
}

void CPostriderCtrl::RemoveAcknowledged(int32_t id) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it)
    if (it->id == id) {
      Erase(it);
      break;
    }
  PostPump();
}

void CPostriderCtrl::RemoveFailed(int32_t id) {
  int32_t receiverId = -1;
  bool found = false;
  for (auto it = queue_.begin(); it != queue_.end(); ++it)
    if (it->id == id) {
      receiverId = it->receiverId;
      found = true;
      Erase(it);
      break;
    }
  if (found) {
    for (;;) {
      auto it = std::find_if(queue_.begin(), queue_.end(),
                             [&](const CQueuedMessage& m) { return m.receiverId == receiverId; });
      if (it == queue_.end()) break;
      int32_t otherId = it->id, msQueue = MsQueue(*it, Now());
      Erase(it);  // before the event: a handler may Send to the same receiver again
      RaiseMessageError(otherId, msQueue, 0);
    }
  }
  PostPump();
}

int32_t CPostriderCtrl::MsQueue(const CQueuedMessage& m, int64_t now) const {
  return Clamp(m.state == CQueuedMessage::Waiting ? now - m.queued : m.sent - m.queued);
}

int32_t CPostriderCtrl::MsNet(const CQueuedMessage& m, int64_t now) const {
  return Clamp(m.state == CQueuedMessage::Done ? m.done - m.sent : now - m.sent);
}

void CPostriderCtrl::FireReceive(const std::string& from, const std::string& command) {
  if (sink_) sink_->Receive(from, command);
  if (events_.HasSinks()) events_.Fire(EVENT_Receive, {Variant(FromAnsi(from)), Variant(FromAnsi(command))});
}

void CPostriderCtrl::RaiseMessageAck(int32_t id, int32_t msQueue, int32_t msNet) {
  if (sink_) sink_->MessageAck(id, msQueue, msNet);
  if (events_.HasSinks()) events_.Fire(EVENT_MessageAck, {Variant(id), Variant(msQueue), Variant(msNet)});
}

void CPostriderCtrl::RaiseMessageError(int32_t id, int32_t msQueue, int32_t msNet) {
  if (sink_) sink_->MessageError(id, msQueue, msNet);
  if (events_.HasSinks()) events_.Fire(EVENT_MessageError, {Variant(id), Variant(msQueue), Variant(msNet)});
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
  if (px.IsLoading()) RestartListener();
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

void CPostriderCtrl::AboutBox() {
  // A window needs an application; a host without one (a console program) gets nothing to show.
  if (!QApplication::instance() || !qobject_cast<QApplication*>(QApplication::instance())) return;
  CPostriderAboutDlg dialog;
  dialog.exec();
}

HRESULT CPostriderCtrl::QueryInterface(const com::Guid& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == com::DIID__DPostrider) {
    *out = static_cast<IDispatch*>(this);
  } else if (iid == com::IID_IEventSource) {
    *out = static_cast<IEventSource*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CPostriderCtrl::GetIDOfName(std::u16string_view name, DISPID& id) { return Table().GetIDOfName(name, id); }

HRESULT CPostriderCtrl::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                               BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

HRESULT CPostriderCtrl::GetEventName(DISPID id, BStr& name) {
  switch (id) {
    case EVENT_Receive: name = u"Receive"; return S_OK;
    case EVENT_MessageAck: name = u"MessageAck"; return S_OK;
    case EVENT_MessageError: name = u"MessageError"; return S_OK;
    case EVENT_QueueSize: name = u"QueueSize"; return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace qor::messenger
