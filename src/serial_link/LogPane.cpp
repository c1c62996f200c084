#include "serial_link/LogPane.h"

#include <QTimer>

namespace qor::serial {

TLogPane::TLogPane() : TChronicleNT3(hosts::Encoding::Ansi) {
  flushTimer_ = std::make_unique<QTimer>();
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(static_cast<int>(kDeliveryInterval.count()));
  QObject::connect(flushTimer_.get(), &QTimer::timeout, [this] { Flush(); });
}

TLogPane::~TLogPane() { Flush(); }

void TLogPane::Add(support::TEventLevel level, std::string_view sender, std::string_view description) {
  waiting_.push_back({level, std::string(sender), std::string(description)});
  if (!flushTimer_->isActive()) flushTimer_->start();
}

void TLogPane::Flush() {
  // A handler of the pane that calls back in while lines are delivered finds them on their way; a
  // line it adds waits for the next round, after them.
  if (flushing_ || waiting_.empty()) return;
  flushing_ = true;
  flushTimer_->stop();
  std::vector<Line> lines;
  lines.swap(waiting_);
  for (const Line& line : lines) {
    try {
      EventLog::Add(static_cast<int32_t>(line.level), line.sender, line.description);
    } catch (const hosts::Error&) {
      // the next line may still go
    }
  }
  lines.clear();
  if (waiting_.empty()) waiting_.swap(lines);  // keeps the room for the next lines
  flushing_ = false;
}

void TLogPane::SetCaptions(std::string_view time, std::string_view sender, std::string_view event) {
  SetTimeCaption(time);
  SetSenderCaption(sender);
  SetEventCaption(event);
}

}  // namespace qor::serial
