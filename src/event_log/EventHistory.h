// The event history: the events in memory carried inside the control's settings document, in
// its root section, through the ini-style facade.
#pragma once

#include "event_log/EventListCore.h"
#include "support/LcsXInifile.h"

namespace qor::eventlog {

// A document names at most this many events to read back; far above any capacity the controls
// offer, it keeps a forged "NoOfEvents" from filling the store for hours.
inline constexpr int32_t kMaxHistoryEvents = 100000;

// "NoOfEvents" always; the section "Events" removed, and written again with one sub-section
// "Event<i>" per event (Level, Time, Sender, Description) when SaveHistory is on.
void WriteEventHistory(support::TLcsXInifile& ini, const EventListCore& list);
// Reads "NoOfEvents" and that many "Events.Event<i>" sections through the add path; a missing or
// unreadable Time gives `now`. Reads write their defaults into the store, as every facade read does.
// At most `limit` events are read.
void ReadEventHistory(support::TLcsXInifile& ini, EventListCore& list, double now,
                      int32_t limit = kMaxHistoryEvents);

}  // namespace qor::eventlog
