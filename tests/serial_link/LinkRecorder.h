// The host's events and the log pane's lines as readable lines: "start", "cmd Cmd", "val a 1",
// "end", "err 8 Checksum error", "cfg"; and "level|sender|text".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "serial_link/SerialLinkCore.h"

namespace qor::serial::test {

struct LinkRecorder : ILinkEvents, ILogPane {
  std::vector<std::string> events, log;
  bool host = true;

  bool HostConnected() const override { return host; }
  void OnPacketStart() override { events.push_back("start"); }
  void OnCommand(std::string_view c) override { events.push_back("cmd " + std::string(c)); }
  void OnValue(std::string_view n, std::string_view v) override {
    events.push_back("val " + std::string(n) + " " + std::string(v));
  }
  void OnPacketEnd() override { events.push_back("end"); }
  void OnError(LinkError id, std::string_view e) override {
    events.push_back("err " + std::to_string(static_cast<int32_t>(id)) + " " + std::string(e));
  }
  void OnConfigureChange() override { events.push_back("cfg"); }
  void OnFrameDropped(std::size_t bytes) override { events.push_back("dropped " + std::to_string(bytes)); }
  // Levels as numbers: the values the event log's Add receives.
  void Add(support::TEventLevel level, std::string_view sender, std::string_view text) override {
    log.push_back(std::to_string(level) + "|" + std::string(sender) + "|" + std::string(text));
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }
};

}  // namespace qor::serial::test
