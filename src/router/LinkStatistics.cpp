/*
 * Keeps a link's counters and moves them as text: Station and Refused cap the per-address and
 * per-reason maps, Encode writes one space-separated line per item with names %XX-escaped, and
 * Decode reads those lines back, skipping any it cannot use.
 */
#include "router/LinkStatistics.h"

#include "platform/text/HexDigit.h"

#include <charconv>
#include <tuple>
#include <vector>

namespace qor::router {

// The bucket is the first bound not below ms: 5 goes in bucket 0, 6 in bucket 1, and 40000, past
// the last bound, in bucket 12; negative times count as 0.
void AckTimes::Add(int64_t ms) {
  if (ms < 0) ms = 0;
  std::size_t i = 0;
  while (i < kBoundsMs.size() && ms > kBoundsMs[i]) ++i;
  ++counts[i];
  sumMs += static_cast<uint64_t>(ms);
}

uint64_t AckTimes::Count() const {
  uint64_t n = 0;
  for (uint64_t c : counts) n += c;
  return n;
}

StationStatistics& LinkStatistics::Station(const std::string& address) {
  auto it = stations.find(address);
  if (it != stations.end()) return it->second;
  // Once 64 entries exist, new addresses share kOtherStations, which may itself become a 65th
  // entry.
  if (stations.size() >= kMaxStations) return stations[kOtherStations];
  return stations[address];
}

void LinkStatistics::Refused(const std::string& reason) {
  ++refused;
  // The total always rises, but past kMaxReasons distinct reasons a new reason is counted only in
  // the total.
  if (refusedBy.size() < kMaxReasons || refusedBy.contains(reason)) ++refusedBy[reason];
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes at or above 0x80 count as plain and pass through unescaped.
bool Plain(unsigned char c) { return c > ' ' && c != '%' && c != 0x7f; }

std::string EscapeName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> UnescapeName(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A % needs two hex digits after it; "%4" at the end or "%zz" voids the whole name.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = platform::HexDigitValue(text[i + 1]), lo = platform::HexDigitValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    // Runs of spaces give no empty words.
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

template <typename T>
bool Number(std::string_view word, T& value) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must parse: "12x" fails, and so does "-1" into an unsigned counter.
  return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::string LinkStatistics::Encode() const {
  std::string out = "received " + std::to_string(received) + "\nsent " + std::to_string(sent) + "\nerrors " +
                    std::to_string(errors) + "\nchecksum " + std::to_string(checksumErrors) + "\nrefused " +
                    std::to_string(refused) + "\nshed " + std::to_string(shed) + "\nchanges " + std::to_string(stateChanges) + "\nactive " +
                    (active ? "1" : "0") + "\nup " + (up ? "1" : "0") + "\n";
  for (const auto& [reason, count] : refusedBy)
    out += "refusedby " + EscapeName(reason) + " " + std::to_string(count) + "\n";
  for (const auto& [name, s] : stations) {
    out += "station " + EscapeName(name) + " " + std::to_string(s.sent) + " " + std::to_string(s.failed) + " " +
           std::to_string(s.waiting) + " " + std::to_string(s.acks.sumMs);
    for (uint64_t c : s.acks.counts) out += " " + std::to_string(c);
    out += "\n";
  }
  return out;
}

std::optional<LinkStatistics> LinkStatistics::Decode(std::string_view text) {
  LinkStatistics s;
  bool known = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> w = Words(text.substr(at, end - at));
    at = end + 1;
    // A repeated key keeps its last value; active and up take only 0 or 1.
    if (w.size() == 2) {
      const struct {
        const char* key;
        uint64_t* value;
      } counters[] = {{"received", &s.received}, {"sent", &s.sent},       {"errors", &s.errors},
                      {"checksum", &s.checksumErrors}, {"refused", &s.refused}, {"shed", &s.shed},
                      {"changes", &s.stateChanges}};
      for (const auto& c : counters)
        if (w[0] == c.key && Number(w[1], *c.value)) known = true;
      for (auto [key, flag] : {std::pair<const char*, bool*>{"active", &s.active}, {"up", &s.up}})
        if (w[0] == key && (w[1] == "0" || w[1] == "1")) {
          *flag = w[1] == "1";
          known = true;
        }
    } else if (w.size() == 3 && w[0] == "refusedby") {
      std::optional<std::string> reason = UnescapeName(w[1]);
      uint64_t count = 0;
      // Empty reasons are dropped, and the kMaxReasons cap is kept as Refused keeps it.
      if (reason && !reason->empty() && Number(w[2], count) &&
          (s.refusedBy.size() < kMaxReasons || s.refusedBy.contains(*reason))) {
        s.refusedBy[*reason] = count;
        known = true;
      }
    } else if (w.size() == 6 + std::tuple_size_v<decltype(AckTimes::counts)> && w[0] == "station") {
      StationStatistics st;
      std::optional<std::string> name = UnescapeName(w[1]);
      bool ok = name && !name->empty() && Number(w[2], st.sent) && Number(w[3], st.failed) &&
                Number(w[4], st.waiting) && Number(w[5], st.acks.sumMs);
      for (std::size_t i = 0; ok && i < st.acks.counts.size(); ++i) ok = Number(w[6 + i], st.acks.counts[i]);
      // One more than kMaxStations leaves room for the shared entry that Station may add.
      if (ok && s.stations.size() < kMaxStations + 1) {
        s.stations[*name] = st;
        known = true;
      }
    }
  }
  // Only a text with no usable line at all is refused; a partial one keeps the defaults, such as
  // active true, for the rest.
  if (!known) return std::nullopt;
  return s;
}

}  // namespace qor::router
