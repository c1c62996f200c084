/*
 * Backs the event sink's interface lookup and the connection point's registry of sinks. Advise
 * hands out increasing cookies, Unadvise removes a sink by its cookie, and Fire calls each sink's
 * Invoke as a method, with no result and no error text.
 */
#include "platform/automation/Dispatch.h"

#include "platform/com/Identifiers.h"

namespace qor::automation {

HRESULT CallbackSink::QueryInterface(const com::Guid& iid, void** out) {
  auto* dispatch = static_cast<IDispatch*>(this);
  return com::QueryInterfaceFrom(*this, iid, out, {{com::IID_IUnknown, dispatch}, {com::IID_IDispatch, dispatch}});
}

HRESULT ConnectionPoint::Advise(IDispatch* sink, uint32_t& cookie) {
  if (!sink) return E_POINTER;
  // Cookies start at 1 and only grow, so a freed cookie is not handed out again before the 32-bit
  // counter wraps.
  cookie = next_++;
  sinks_.emplace(cookie, com::ComPtr<IDispatch>(sink));
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
  return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

void ConnectionPoint::Fire(DISPID id, std::vector<Variant>& args) {
  // A sink may disconnect (itself or another) from inside its handler: work on a snapshot.
  std::vector<com::ComPtr<IDispatch>> sinks;
  sinks.reserve(sinks_.size());
  for (auto& [cookie, sink] : sinks_) sinks.push_back(sink);
  for (auto& sink : sinks) sink->Invoke(id, kMethod, args, nullptr, nullptr);
}

}  // namespace qor::automation
