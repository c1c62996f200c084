// What a link has counted since it was made: messages in and out, problems, and per station the texts
// sent, those not delivered, those waiting, and how long the acknowledged ones took. A link keeps one
// and hands it to its host as a short text (its Statistics property); the host reads it when asked
// (the metrics page). No Qt, no clock: the caller passes the milliseconds in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qor::router {

// Acknowledgement times in buckets of an upper bound each (milliseconds), the last one unbounded.
struct AckTimes {
  static constexpr std::array<int64_t, 12> kBoundsMs = {5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 30000};
  std::array<uint64_t, kBoundsMs.size() + 1> counts{};  // per bucket, not cumulative
  uint64_t sumMs = 0;

  void Add(int64_t ms);
  uint64_t Count() const;
};

struct StationStatistics {
  uint64_t sent = 0;    // texts handed to the messenger for it
  uint64_t failed = 0;  // not delivered, or not sent at all (the link off, no address)
  int64_t waiting = 0;  // sent and not yet acknowledged or failed
  AckTimes acks;
};

struct LinkStatistics {
  // Stations beyond this many are counted together under kOtherStations, so a stream of forged
  // addresses cannot grow the table (or a metrics page) without bound.
  static constexpr std::size_t kMaxStations = 64;
  static constexpr const char* kOtherStations = "other";

  uint64_t received = 0;        // messages (frames, packets) that arrived
  uint64_t sent = 0;            // texts sent
  uint64_t errors = 0;          // problems reported (OnError)
  uint64_t checksumErrors = 0;  // arrivals refused for a wrong checksum
  uint64_t refused = 0;         // peers refused: not in the allow-list, or TLS could not prove who they are
  uint64_t shed = 0;            // connections closed by the listener's limits (idle, stalled, share, descriptors)
  uint64_t stateChanges = 0;    // a serial line opened, could not be opened, lost, back
  bool active = true;           // a serial line: switched on (the input is RS-232)
  bool up = false;              // a serial line: open; a TCP/IP link: listening
  std::map<std::string, StationStatistics> stations;
  // The refused peers by reason (the metrics' label, e.g. "not_allowed", "unknown_ca"); a reason
  // that is not here has none.
  std::map<std::string, uint64_t> refusedBy;
  static constexpr std::size_t kMaxReasons = 16;

  void Refused(const std::string& reason);

  // The station's entry, made when new (or the shared one when the table is full).
  StationStatistics& Station(const std::string& address);

  // One line per item: "received 12", …, "refusedby <reason> <count>", "station <address> <sent> <failed> <waiting> <sumMs>
  // <bucket counts…>"; the address with bytes below '!', '%' and DEL as %XX.
  std::string Encode() const;
  // What Encode wrote; lines it does not know are skipped, so an older or newer link still reads.
  // Nothing when the text is not a link's statistics at all.
  static std::optional<LinkStatistics> Decode(std::string_view text);
};

}  // namespace qor::router
