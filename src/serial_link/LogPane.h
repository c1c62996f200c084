// The serial link control's log pane: a ChronicleNT3X created through the component model by its
// ProgID and driven through the event log's wrapper, as any host drives it, with the control's
// 8-bit texts.
//
// Lines reach the pane from the event loop, in batches at most kDeliveryInterval apart: an Add
// through the pane's dispatch interface costs far more than the line's own work (the list view
// inserts a row, drops the oldest and formats the time for each, about 2.5 us), a batch costs less a
// line than lines one by one, and a frame's answer should not wait for its log lines. A person sees
// no difference at that rate. The lines wait in order, and every other call on the pane (and
// Dispatch()) delivers them first, so the pane never shows an older state than the caller expects.
//
// Ownership: the pane holds the one reference to its control; releasing the pane releases the
// control, which deletes its window (taking it out of the form it was put in).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hosts/TChronicleNT3.h"
#include "serial_link/SerialLinkCore.h"

class QTimer;

namespace qor::serial {

class TLogPane final : public hosts::TChronicleNT3, public ILogPane {
 public:
  static constexpr std::chrono::milliseconds kDeliveryInterval{50};

  // Throws hosts::Error saying why when the control cannot be created.
  TLogPane();
  ~TLogPane() override;

  // ILogPane: the line waits for the event loop. A failure of the pane is swallowed: a line that
  // cannot be shown must not stop the line's traffic.
  void Add(support::TEventLevel level, std::string_view sender, std::string_view description) override;
  // Hands the waiting lines to the pane now.
  void Flush();
  std::size_t Waiting() const { return waiting_.size(); }

  void SetCaptions(std::string_view time, std::string_view sender, std::string_view event);

 private:
  void BeforeCall() override { Flush(); }

  struct Line {
    support::TEventLevel level;
    std::string sender, description;
  };
  std::vector<Line> waiting_;
  bool flushing_ = false;
  std::unique_ptr<QTimer> flushTimer_;
};

}  // namespace qor::serial
