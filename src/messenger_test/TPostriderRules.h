// What the messenger test program decides without Qt or sockets: its command line, the values its
// fields may hold, and the log line and counter each messenger event gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::tpostrider {

// The state the embedded controls start in.
inline constexpr const char* kDefaultLocal = "127.0.0.1:7700";
inline constexpr const char* kDefaultRemote = "127.0.0.1:7701";
inline constexpr int32_t kDefaultTimeout = 60;
inline constexpr int32_t kDefaultQueueWarning = 20;
inline constexpr int32_t kLogCapacity = 250;
inline constexpr int32_t kDefaultPeriodMs = 1000;

// The time-out field's range, in seconds.
inline constexpr int32_t kMinTimeout = 1;
inline constexpr int32_t kMaxTimeout = 1000;
// A shorter Period runs at this, as window timers did; a timer of 0 would flood the receiver and
// never let the program wait.
inline constexpr int32_t kMinPeriodMs = 10;

// What a digits-only field holds as a 32-bit number: nullopt when it is empty, holds anything but
// the digits 0-9, or is larger than 2147483647.
std::optional<int32_t> ReadInteger(std::string_view text);
bool TimeoutInRange(int32_t seconds);
// The messages a field that cannot be taken brings up.
std::string RangeMessage(int32_t low, int32_t high);  // "Please enter an integer between 1 and 1000."
inline constexpr const char* kIntegerMessage = "Please enter an integer.";
// The interval the autosend timer runs at for a Period.
int32_t TimerInterval(int32_t periodMs);

// The command line. Each value sets its field at start as if typed.
struct StartOptions {
  std::optional<std::string> local, remote, message;
  std::optional<int32_t> timeout, autosendMs;
  bool echo = false;
  // TLS for the messenger: all three files, or none (TLS off).
  std::string tlsCert, tlsKey, tlsCa;
};

struct CommandLine {
  enum class Action { Run, Help, Version, Wrong };
  Action action = Action::Run;
  StartOptions options;
  std::string error;  // for Wrong: one short line naming the option
};

extern const char* const kUsage;

// `args` without the program's name. Options take their value as the next argument or after "=";
// a later option overrides an earlier one. Addresses must carry a port (LOCAL may leave the
// computer out: ":7700"), REMOTE a computer too; the time-out 1 to 1000; the autosend period a
// whole number of milliseconds from 1.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The program's statistics: 32-bit counters that wrap, as the dialog's were.
struct Counters {
  uint32_t received = 0, sent = 0, acknowledged = 0, errors = 0, queueWarnings = 0;
  friend bool operator==(const Counters&, const Counters&) = default;
};

// One line for the event log: level (-1 alarm, 0 warning, 1 and 2 information), sender, description.
struct LogEntry {
  int32_t level = 1;
  std::string sender, description;
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// Each messenger event counted once, with the line the log gets for it.
class EventTally {
 public:
  LogEntry Receive(const std::string& from, const std::string& command);
  LogEntry MessageAck(int32_t id, int32_t msQueue, int32_t msNet);
  LogEntry MessageError(int32_t id, int32_t msQueue, int32_t msNet);
  LogEntry QueueSize(const std::string& computerAndPort, int32_t queueSize);
  void Sent() { ++counters_.sent; }
  void Clear() { counters_ = {}; }
  const Counters& Get() const { return counters_; }

 private:
  Counters counters_;
};

// "MsQueue : 12 [ms] MsNet : 3 [ms] id = 7", the description of MessageAck and MessageError.
std::string OutcomeText(int32_t id, int32_t msQueue, int32_t msNet);
// The line standard error gets when the messenger cannot listen at `address` (the Me field):
// "cannot listen at :7700: port 7700 is in use". `error` is what a listen probe of the port met
// (an errno, 0 when the port was free by then); an address without a usable port says so.
std::string CannotListenLine(std::string_view address, int error);
// The counters as one line for a script: "Recv=1 Sent=0 Ack=0 Error=0 QueueWarning=0".
std::string CountersLine(const Counters& c);

}  // namespace qor::tpostrider
