// The stand-in for the operating system's event log. One event goes to whichever receiver this
// machine has, in the form that receiver reads:
// - to a named machine: one RFC 5424 message over UDP to its port 514, or to the port its name
//   carries as "machine:port" (structured data kept);
// - to the socket QOR_SYSLOG_SOCKET names: one datagram in the local form syslog daemons parse,
//   "<PRI>Mmm dd hh:mm:ss SOURCE[PID]: [ID category=N user=U] text";
// - else, while journald runs: the journal's native protocol (through libsystemd), with the source
//   as SYSLOG_IDENTIFIER and the event's identifier, category and user as fields of their own;
// - else: the local form to /dev/log.
// Sending never fails loudly: a missing socket, a full one or a name that does not resolve drops the
// event, as the event log's reporting did. The local form and UDP never wait; the journal is written
// as journald's own clients write it (a journald that stops reading holds its writers).
// Datagrams longer than a receiver surely takes are cut on a character boundary, with a marker.
//
// Registering an event source writes the keys the event log kept for it into the registry file,
// step by step, each failing step with its own error code.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qor::registry {
class Registry;
}

namespace qor::platform {

// The event types the reporting accepts, as the event log numbered them.
enum SystemLogType : int32_t {
  kSystemLogError = 1,
  kSystemLogWarning = 2,
  kSystemLogInformation = 4,
};

// The syslog severity of an event type: error 3, warning 4, informational 6; nullopt for any other.
std::optional<int> SyslogSeverity(int32_t eventType);
// The event identifier: the message number with the severity bits of the type set (0xE0000000 for
// errors, 0xA0000000 for warnings, 0x60000000 for information); nullopt for any other type.
std::optional<uint32_t> EventIdentifier(int32_t eventType, uint32_t messageNumber);

struct SystemLogEvent {
  std::string source;  // APP-NAME; empty goes as "-"
  int32_t type = kSystemLogInformation;
  uint32_t eventId = 0;  // MSGID, as eight upper-case hexadecimal digits
  uint16_t category = 0;
  std::string user;  // empty: no user
  std::string text;  // 8-bit text in the system code page
};

// What the sender adds: when and where from.
struct SyslogOrigin {
  std::string timestamp;  // RFC 3339, as Rfc5424Timestamp gives it; empty goes as "-"
  std::string hostname;   // empty goes as "-"
  int64_t processId = 0;  // 0 goes as "-"
  std::string localTimestamp;  // "Dec  7 14:03:05", as LocalSyslogTimestamp gives it
};

// Where an event goes (see the top of this file).
enum class SystemLogRoute { Udp, NamedSocket, Journal, DevLog };

// Facility "user-level messages" (1): the priority is 8 + the severity.
inline constexpr int kSyslogFacility = 1;
// The structured data's identifier, a private one under the enterprise number set aside for
// documentation and examples.
inline constexpr const char* kSyslogSdId = "qor@32473";

// "2004-12-07T14:03:05.123+01:00": local time with milliseconds and its offset from UTC.
std::string Rfc5424Timestamp(int64_t unixMilliseconds, int utcOffsetSeconds);
// The whole message: <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [qor@32473 category=".."
// user=".."] BOM text. Header fields keep to printable US-ASCII within their lengths (other
// characters become "_"); parameter values escape '"', '\' and ']'; the text goes as UTF-8. nullopt
// for an event type the reporting does not accept.
std::optional<std::string> FormatRfc5424(const SystemLogEvent& event, const SyslogOrigin& origin);

// "Dec  7 14:03:05": local time, English month, the day padded with a blank.
std::string LocalSyslogTimestamp(int64_t unixMilliseconds, int utcOffsetSeconds);
// The local form: <PRI>TIMESTAMP SOURCE[PID]: [EVENTID category=N user=U] text. The source keeps to
// printable US-ASCII without ":", "[" and "]" within 48 characters (others become "_"; empty goes
// as "-"); the text goes as UTF-8. nullopt for an event type the reporting does not accept.
std::optional<std::string> FormatLocalSyslog(const SystemLogEvent& event, const SyslogOrigin& origin);
// The journal's fields, each "NAME=value" with the value in UTF-8: MESSAGE (the text), PRIORITY,
// SYSLOG_FACILITY, SYSLOG_IDENTIFIER (the source), QOR_EVENT_ID (eight upper-case hexadecimal
// digits), QOR_CATEGORY and, with a user, QOR_USER. nullopt for an event type the reporting does
// not accept.
std::optional<std::vector<std::string>> JournalFields(const SystemLogEvent& event);

// The most a datagram carries: what rsyslog takes by default on its local socket, and what every
// receiver takes over UDP (RFC 5426).
inline constexpr std::size_t kLocalDatagramMost = 8192;
inline constexpr std::size_t kUdpDatagramMost = 2048;
inline constexpr std::string_view kCutMarker = " [truncated]";
// A message longer than `most` bytes cut to `most` bytes that end in kCutMarker; the cut falls
// between UTF-8 characters.
std::string FitDatagram(std::string message, std::size_t most);

// The sending side. One socket of each kind, opened on first use and kept.
class SystemLog {
 public:
  // `udpPort`: the port a machine name is sent to (514; tests pass a port of their own); a name
  // "machine:port" says its own.
  explicit SystemLog(uint16_t udpPort = 514);
  ~SystemLog();
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;

  // QOR_SYSLOG_SOCKET when set and not empty, else /dev/log.
  static std::string LocalSocketPath();
  // Where journald takes events in its native protocol.
  static constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
  // This machine's name, the process and now; the user of the process.
  static SyslogOrigin Origin();
  static std::string ProcessUser();
  // The name of the user `uid`, or the number when it has none.
  static std::string UserName(unsigned uid);

  // Formats and sends one event by its route: a named machine by UDP, else the named socket, else
  // the journal while journald runs, else /dev/log. True when it left; false for an unknown type, a
  // missing or full socket, a name that does not resolve.
  bool Report(const std::string& machine, const SystemLogEvent& event);
  // The route Report takes now for that machine name.
  static SystemLogRoute RouteFor(const std::string& machine);

 private:
  bool SendLocal(std::string_view path, std::string_view message);
  bool SendUdp(const std::string& machine, std::string_view message);
  // Sends to the journal; nullopt when journald is not there to take it.
  std::optional<bool> SendJournal(const SystemLogEvent& event);
  // Brings origin_'s local time stamp, and with `withMilliseconds` its RFC 3339 one, up to now.
  void StampNow(bool withMilliseconds);

  uint16_t udpPort_;
  std::optional<SyslogOrigin> origin_;
  int64_t stampedSecond_ = std::numeric_limits<int64_t>::min();  // the second origin_'s time stamps were made for
  int stampedOffset_ = 0;
  std::optional<std::chrono::steady_clock::time_point> journalCheckedAt_;
  bool journalRuns_ = false;
  int localFd_ = -1;
  int udpFd_ = -1;
  // Resolved machine names; a name that did not resolve is asked again after a minute, so a
  // resolver that hangs costs one wait a minute at most, not one per event.
  struct Resolved {
    std::optional<uint32_t> address;  // IPv4, network byte order
    uint16_t port;
    std::chrono::steady_clock::time_point at;
  };
  std::map<std::string, Resolved> resolved_;
};

// The entries of one event source, in the key EventSourceKey(log, application) names: EventMessageFile
// and CategoryMessageFile (expandable texts), CategoryCount and TypesSupported 7.
struct EventSourceEntries {
  std::string logName, appName;
  std::string messageFile, categoryFile;  // as they are to be written
  uint32_t categoryCount = 0;
};

// A step of the registration that failed: the code (9004 create, 9005 open, 9006 a value, 9007
// TypesSupported, 9008 close) and the whole message.
class ERegisterSourceError : public std::runtime_error {
 public:
  ERegisterSourceError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

inline constexpr const char* kEventLogKey = "System\\CurrentControlSet\\Services\\EventLog\\";
// HKEY_LOCAL_MACHINE, kEventLogKey, the log's name, a backslash and the application's name.
std::string EventSourceKey(const std::string& logName, const std::string& appName);

// Writes the entries step by step; throws ERegisterSourceError at the first step that fails. Entries
// that are in the registry as wanted already are not written again. A log
// or application name with a control character is refused at the first step: the registry file
// keeps one key per line, and a line break in a key would spoil the whole file.
void RegisterEventSource(registry::Registry& registry, const EventSourceEntries& entries);

}  // namespace qor::platform
