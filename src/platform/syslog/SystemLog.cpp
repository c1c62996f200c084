/*
 * Turns event-log entries into syslog messages and sends them: RFC 5424 text over UDP to a named
 * machine, the local form to a Unix datagram socket, or structured fields to the systemd journal
 * when its socket is there. Report picks the route, StampNow fills the cached origin (host,
 * process, timestamps), and FitDatagram cuts a message to the datagram limit at a character
 * boundary. SendUdp keeps one resolved address per machine name, and both sockets are opened on
 * first use and closed by the destructor. RegisterEventSource writes an event source's four values
 * under its registry key, skips the writing when they are all there already, reads them back
 * afterwards, and throws ERegisterSourceError with a numbered code at the first step that fails.
 */
#include "platform/syslog/SystemLog.h"

#include <arpa/inet.h>
#include <sys/uio.h>
// Without it every entry would carry this file's name and line as CODE_FILE and CODE_LINE, and the
// library would carry the build's source folder.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"

namespace qor::platform {

namespace {

// A header field: printable US-ASCII (33..126) within `most` characters; others become "_".
std::string HeaderField(std::string_view text, std::size_t most) {
  // An empty field becomes "-", the nil value; otherwise the text is cut to `most` bytes before
  // the replacing, so "my host" gives "my_host", and each byte of a non-ASCII character becomes
  // its own "_".
  if (text.empty()) return "-";
  std::string out;
  for (char c : text.substr(0, most)) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 33 && u <= 126 ? c : '_';
  }
  return out;
}

// A PARAM-VALUE: '"', '\' and ']' escaped with a backslash.
std::string ParamValue(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    // For example a"b]c becomes a\"b\]c; every other byte, UTF-8 included, passes unchanged.
    if (c == '"' || c == '\\' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string Hex8(uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(8, '0');
  // Fills from the right one nibble at a time, so the result always has eight digits with leading
  // zeros: 0x2A gives "0000002A".
  for (int i = 7; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
  return out;
}

// A text of the code page in UTF-8; most texts are plain ASCII and pass as they are.
std::string Utf8(std::string_view ansi) {
  // Only a text with some byte of 0x80 or above goes through FromAnsi and ToUtf8.
  if (std::all_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(ansi);
  return ToUtf8(FromAnsi(std::string(ansi)));
}

// The local form's TAG: printable US-ASCII without ':', '[' and ']' (they end the tag).
std::string TagField(std::string_view text) {
  if (text.empty()) return "-";
  std::string out;
  // The tag is cut to 48 bytes first, then filtered: "app:1" gives "app_1", so a ':' in the source
  // cannot end the tag early.
  for (char c : text.substr(0, 48)) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 33 && u <= 126 && c != ':' && c != '[' && c != ']' ? c : '_';
  }
  return out;
}

std::string EventHeader(const SystemLogEvent& event) {
  // For example event id 0x60000005, category 2 and user "svc" give "60000005 category=2
  // user=svc".
  std::string h = Hex8(event.eventId) + " category=" + std::to_string(event.category);
  if (!event.user.empty()) h += " user=" + Utf8(event.user);
  return h;
}

int OpenDatagramSocket(int family) {
  // Returns -1 on failure; the socket is non-blocking, so a full receive queue fails the send
  // rather than stalling the caller.
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return fd;
}

}  // namespace

std::optional<int> SyslogSeverity(int32_t eventType) {
  // Only these three types map to a severity (3, 4 and 6 on the syslog scale); any other gives
  // nullopt, which each formatter and Report treat as nothing to send.
  switch (eventType) {
    case kSystemLogError: return 3;
    case kSystemLogWarning: return 4;
    case kSystemLogInformation: return 6;
    default: return std::nullopt;
  }
}

std::optional<uint32_t> EventIdentifier(int32_t eventType, uint32_t messageNumber) {
  switch (eventType) {
    // The type sets the top bits and the message number is OR'd in below them: a warning with
    // message 5 gives 0xA0000005.
    case kSystemLogError: return 0xE0000000u | messageNumber;
    case kSystemLogWarning: return 0xA0000000u | messageNumber;
    case kSystemLogInformation: return 0x60000000u | messageNumber;
    default: return std::nullopt;
  }
}

std::string Rfc5424Timestamp(int64_t unixMilliseconds, int utcOffsetSeconds) {
  // The time is shifted to local wall time and then broken down with gmtime_r, with the offset
  // printed after it; the division is floored, so localMs -1 gives seconds -1 and ms 999.
  const int64_t localMs = unixMilliseconds + int64_t{utcOffsetSeconds} * 1000;
  int64_t seconds = localMs / 1000, ms = localMs % 1000;
  if (ms < 0) ms += 1000, --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The offset is printed from its absolute value in hours and minutes: -5400 s gives "-01:30".
  const int offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms), utcOffsetSeconds < 0 ? '-' : '+',
                offset / 3600, offset / 60 % 60);
  return buf;
}

std::optional<std::string> FormatRfc5424(const SystemLogEvent& event, const SyslogOrigin& origin) {
  const std::optional<int> severity = SyslogSeverity(event.type);
  if (!severity) return std::nullopt;
  // PRI is facility times 8 plus severity, followed by the protocol version 1.
  std::string m = "<" + std::to_string(kSyslogFacility * 8 + *severity) + ">1 ";
  m += origin.timestamp.empty() ? "-" : origin.timestamp;
  m += ' ';
  m += HeaderField(origin.hostname, 255);
  m += ' ';
  m += HeaderField(event.source, 48);
  m += ' ';
  // PROCID is "-" when the process id is unknown, and MSGID is the event id in eight hex digits.
  m += origin.processId > 0 ? std::to_string(origin.processId) : "-";
  m += ' ';
  m += Hex8(event.eventId);
  m += " [";
  m += kSyslogSdId;
  m += " category=\"" + std::to_string(event.category) + "\"";
  if (!event.user.empty()) m += " user=\"" + ParamValue(event.user) + "\"";
  // The byte order mark stands right before MSG, after the structured data.
  m += "] \xEF\xBB\xBF";  // the text is UTF-8, which the byte order mark announces
  m += Utf8(event.text);
  return m;
}

std::string LocalSyslogTimestamp(int64_t unixMilliseconds, int utcOffsetSeconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Floored to the second the same way as Rfc5424Timestamp; the day is space-padded, as in "Mar  5
  // 14:03:09", and tm_mon % 12 keeps the month index inside the table.
  int64_t seconds = (unixMilliseconds + int64_t{utcOffsetSeconds} * 1000) / 1000;
  if ((unixMilliseconds + int64_t{utcOffsetSeconds} * 1000) % 1000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::string> FormatLocalSyslog(const SystemLogEvent& event, const SyslogOrigin& origin) {
  const std::optional<int> severity = SyslogSeverity(event.type);
  if (!severity) return std::nullopt;
  // The local form has no version and no hostname: "<PRI>Mar  5 14:03:09 app[42]: [60000005
  // category=2] text", with "[42]" left out when the process id is unknown.
  std::string m = "<" + std::to_string(kSyslogFacility * 8 + *severity) + ">";
  m += origin.localTimestamp;
  m += ' ';
  m += TagField(event.source);
  if (origin.processId > 0) m += "[" + std::to_string(origin.processId) + "]";
  m += ": [";
  m += EventHeader(event);
  m += "] ";
  m += Utf8(event.text);
  return m;
}

std::optional<std::vector<std::string>> JournalFields(const SystemLogEvent& event) {
  const std::optional<int> severity = SyslogSeverity(event.type);
  if (!severity) return std::nullopt;
  std::vector<std::string> fields;
  // Each field is a NAME=value string; the QOR_ fields carry the event id, category and user so
  // journal queries can select on them, and an empty source is sent as "-".
  fields.push_back("MESSAGE=" + Utf8(event.text));
  fields.push_back("PRIORITY=" + std::to_string(*severity));
  fields.push_back("SYSLOG_FACILITY=" + std::to_string(kSyslogFacility));
  fields.push_back("SYSLOG_IDENTIFIER=" + (event.source.empty() ? std::string("-") : Utf8(event.source)));
  fields.push_back("QOR_EVENT_ID=" + Hex8(event.eventId));
  fields.push_back("QOR_CATEGORY=" + std::to_string(event.category));
  if (!event.user.empty()) fields.push_back("QOR_USER=" + Utf8(event.user));
  return fields;
}

std::string FitDatagram(std::string message, std::size_t most) {
  if (message.size() <= most) return message;
  // Room is kept for the marker, so the result is at most `most` bytes; when `most` is no larger
  // than the marker, nothing of the message is kept and the marker alone is returned.
  std::size_t keep = most > kCutMarker.size() ? most - kCutMarker.size() : 0;
  // Back to the first byte of a character: continuation bytes are 10xxxxxx.
  while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;
  message.resize(keep);
  message += kCutMarker;
  return message;
}

// The port is used for machines named without ":port"; no socket is opened until the first send.
SystemLog::SystemLog(uint16_t udpPort) : udpPort_(udpPort) {}

SystemLog::~SystemLog() {
  if (localFd_ >= 0) ::close(localFd_);
  if (udpFd_ >= 0) ::close(udpFd_);
}

std::string SystemLog::LocalSocketPath() {
  const char* path = std::getenv("QOR_SYSLOG_SOCKET");
  // An empty QOR_SYSLOG_SOCKET counts as unset, as it does in RouteFor and Report.
  return path && *path ? path : "/dev/log";
}

std::string SystemLog::ProcessUser() { return UserName(::geteuid()); }

std::string SystemLog::UserName(unsigned uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // Without a passwd entry the number itself is the name, so uid 1001 gives "1001".
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return std::to_string(uid);
}

SyslogOrigin SystemLog::Origin() {
  SyslogOrigin o;
  using namespace std::chrono;
  // localtime_r's tm_gmtoff is the offset in force at that instant, so daylight saving shows in
  // both timestamps.
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  o.timestamp = Rfc5424Timestamp(ms, static_cast<int>(tm.tm_gmtoff));
  o.localTimestamp = LocalSyslogTimestamp(ms, static_cast<int>(tm.tm_gmtoff));
  char host[256] = {};
  // Passing one byte less than the buffer leaves a zero at its end even for a cut name; on failure
  // the hostname stays empty and its header field becomes "-".
  if (::gethostname(host, sizeof host - 1) == 0) o.hostname = host;
  o.processId = ::getpid();
  return o;
}

void SystemLog::StampNow(bool withMilliseconds) {
  // The machine's name and the process are asked once; the local time once a second.
  using namespace std::chrono;
  // The hostname and process id come from this first call only and are reused for the object's
  // life.
  if (!origin_) origin_ = Origin();
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const int64_t second = ms / 1000;
  // The offset and the local timestamp are worked out again only when the second changes; the
  // millisecond RFC 5424 timestamp is made only for the UDP route, from the cached offset.
  if (second != stampedSecond_) {
    const auto t = static_cast<std::time_t>(second);
    std::tm tm{};
    localtime_r(&t, &tm);
    stampedSecond_ = second;
    stampedOffset_ = static_cast<int>(tm.tm_gmtoff);
    origin_->localTimestamp = LocalSyslogTimestamp(ms, stampedOffset_);
  }
  if (withMilliseconds) origin_->timestamp = Rfc5424Timestamp(ms, stampedOffset_);
}

namespace {

bool JournalSocketExists() {
  struct stat st {};
  // Only a socket counts: a plain file or a directory at that path leaves the journal unused.
  return ::stat(SystemLog::kJournalSocket, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

SystemLogRoute SystemLog::RouteFor(const std::string& machine) {
  // The same order as Report: a machine means UDP, then the named socket, then the journal when
  // its socket exists, else /dev/log; unlike Report, this looks at the journal socket on every
  // call.
  if (!machine.empty()) return SystemLogRoute::Udp;
  const char* named = std::getenv("QOR_SYSLOG_SOCKET");
  if (named && *named) return SystemLogRoute::NamedSocket;
  return JournalSocketExists() ? SystemLogRoute::Journal : SystemLogRoute::DevLog;
}

bool SystemLog::Report(const std::string& machine, const SystemLogEvent& event) {
  // The later dereferences of FormatRfc5424 and FormatLocalSyslog rest on this check having
  // passed.
  if (!SyslogSeverity(event.type)) return false;
  if (!machine.empty()) {
    StampNow(true);
    return SendUdp(machine, FitDatagram(*FormatRfc5424(event, *origin_), kUdpDatagramMost));
  }
  const char* named = std::getenv("QOR_SYSLOG_SOCKET");
  if (!(named && *named)) {
    // Whether journald runs is looked at once a second, not for every event. A socket left behind
    // by a journald that ended refuses the send, and we fall back at once; a socket that is gone
    // altogether the library takes for success, so events of that second are lost. (Under systemd
    // the socket belongs to the service manager and stays while journald restarts.)
    const auto now = std::chrono::steady_clock::now();
    // The first call always looks, since journalCheckedAt_ starts empty.
    if (!journalCheckedAt_ || now - *journalCheckedAt_ > std::chrono::seconds(1)) {
      journalCheckedAt_ = now;
      journalRuns_ = JournalSocketExists();
    }
    if (journalRuns_) {
      // Only nullopt falls through to the syslog socket; any other result, failure included, is
      // final for this event.
      if (std::optional<bool> sent = SendJournal(event)) return *sent;
      journalRuns_ = false;  // journald went away: the syslog socket may still be there
    }
  }
  StampNow(false);
  return SendLocal(named && *named ? named : "/dev/log",
                   FitDatagram(*FormatLocalSyslog(event, *origin_), kLocalDatagramMost));
}

std::optional<bool> SystemLog::SendJournal(const SystemLogEvent& event) {
  const std::optional<std::vector<std::string>> fields = JournalFields(event);
  if (!fields) return false;
  std::vector<iovec> parts;
  parts.reserve(fields->size());
  // Each iovec points into a string of *fields, which lives until after the send; the const_cast
  // is only because iovec's base pointer is not const.
  for (const std::string& f : *fields) parts.push_back({const_cast<char*>(f.data()), f.size()});
  // Field values may hold line breaks and any size: the library frames them as the protocol wants.
  const int r = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  // These errors mean nobody listens at the journal socket, so nullopt hands the event to the
  // syslog route.
  if (r == -ENOENT || r == -ECONNREFUSED || r == -ENOTDIR) return std::nullopt;
  return r >= 0;
}

bool SystemLog::SendLocal(std::string_view path, std::string_view message) {
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that the zeroed address supplies; a longer
  // one is refused.
  if (path.size() >= sizeof to.sun_path) return false;
  std::memcpy(to.sun_path, path.data(), path.size());
  if (localFd_ < 0) localFd_ = OpenDatagramSocket(AF_UNIX);
  if (localFd_ < 0) return false;
  // Not connected: each message finds the socket anew, so a restarted log daemon gets the next one.
  const ssize_t n = ::sendto(localFd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // A short count counts as failure, as does -1 from a full queue or a missing socket.
  return n == static_cast<ssize_t>(message.size());
}

bool SystemLog::SendUdp(const std::string& machine, std::string_view message) {
  const auto now = std::chrono::steady_clock::now();
  auto it = resolved_.find(machine);
  // A cached entry is reused, a failed lookup is tried again only after a minute, and an address
  // once found is kept.
  if (it == resolved_.end() || (!it->second.address && now - it->second.at > std::chrono::minutes(1))) {
    Resolved r{std::nullopt, udpPort_, now};
    // "name:port" names a receiver on a port of its own.
    std::string host = machine;
    const std::size_t colon = machine.rfind(':');
    // "loghost:1514" gives host "loghost" and port 1514; at most five digits may follow the colon,
    // and a trailing colon or a non-digit leaves the whole text as the host name.
    if (colon != std::string::npos && colon + 1 < machine.size() && machine.size() - colon <= 6 &&
        machine.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      const long port = std::strtol(machine.c_str() + colon + 1, nullptr, 10);
      // An out-of-range port such as 70000 fails at once and is not cached, so each event parses
      // it again.
      if (port < 1 || port > 65535) return false;
      r.port = static_cast<uint16_t>(port);
      host = machine.substr(0, colon);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 && list) {
      // Only the first IPv4 result is used, already in network byte order.
      r.address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
      ::freeaddrinfo(list);
    }
    // A failed lookup is stored too, with its time, so events within the next minute fail without
    // asking the resolver.
    it = resolved_.insert_or_assign(machine, r).first;
  }
  if (!it->second.address) return false;
  if (udpFd_ < 0) udpFd_ = OpenDatagramSocket(AF_INET);
  if (udpFd_ < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(it->second.port);
  to.sin_addr.s_addr = *it->second.address;
  const ssize_t n = ::sendto(udpFd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(message.size());
}

// --- registration ------------------------------------------------------------------------------

std::string EventSourceKey(const std::string& logName, const std::string& appName) {
  return std::string("HKEY_LOCAL_MACHINE\\") + kEventLogKey + logName + "\\" + appName;
}

namespace {

bool HasControlCharacter(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

void RegisterEventSource(registry::Registry& registry, const EventSourceEntries& e) {
  using registry::RegValue;
  const std::string key = EventSourceKey(e.logName, e.appName);
  // "9004 WriteEvents.RegisterEvntSource.RegisterEventSource Could not CREATE the key, <app>, in the
  // registry under System\...\EventLog\<log>.  The error was:  <why>"
  auto fail = [&](int code, const char* text, const std::string& why) {
    // The 9004 text has two spaces after "The error was:", the other codes one.
    const std::string detail = std::string(text) + e.appName + ", in the registry under " + kEventLogKey + e.logName +
                               (code == 9004 ? ".  The error was:  " : ".  The error was: ") + why;
    // The throw means fail never returns, so each step that fails ends the registration there.
    throw ERegisterSourceError(code, std::to_string(code) + " WriteEvents.RegisterEvntSource.RegisterEventSource " + detail);
  };
  // Each step is one registry edit; any exception from it becomes the step's numbered error
  // carrying that exception's text.
  auto step = [&](int code, const char* text, const std::function<void(registry::RegistryData&)>& change) {
    try {
      registry.Edit(change);
    } catch (const std::exception& ex) {
      fail(code, text, ex.what());
    }
  };

  if (HasControlCharacter(e.logName) || HasControlCharacter(e.appName))
    fail(9004, "Could not CREATE the key, ", "a key name cannot hold control characters");
  const RegValue message{RegValue::ExpandText, e.messageFile, 0};
  const RegValue category{RegValue::ExpandText, e.categoryFile, 0};
  const RegValue count{RegValue::Dword, {}, e.categoryCount};
  const RegValue types{RegValue::Dword, {}, 7};
  auto complete = [&](const registry::RegistryData& d) {
    return d.GetValue(key, "EventMessageFile") == message && d.GetValue(key, "CategoryMessageFile") == category &&
           d.GetValue(key, "CategoryCount") == count && d.GetValue(key, "TypesSupported") == types;
  };
  // Registered as wanted already (by an administrator, or before): nothing to write, so a user who
  // may not write the machine's registry can still switch forwarding on.
  try {
    // A read error here is ignored: the steps below report what is wrong.
    if (complete(registry.Read())) return;
  } catch (const registry::RegistryError&) {
    // the steps below tell what is wrong
  }
  step(9004, "Could not CREATE the key, ", [&](registry::RegistryData& d) { d.CreateKey(key); });
  try {
    // A key that was created but cannot be found when read back is reported as 9005.
    if (!registry.Read().KeyExists(key)) fail(9005, "Could not OPEN the key, ", "the key is not there");
  } catch (const registry::RegistryError& ex) {
    fail(9005, "Could not OPEN the key, ", ex.what());
  }
  step(9006, "Could not SET the EventMessageFile value for the key, ",
       [&](registry::RegistryData& d) { d.SetValue(key, "EventMessageFile", message); });
  step(9006, "Could not SET the CategoryMessageFile value for the key, ",
       [&](registry::RegistryData& d) { d.SetValue(key, "CategoryMessageFile", category); });
  step(9006, "Could not SET the CategoryCount value for the key, ",
       [&](registry::RegistryData& d) { d.SetValue(key, "CategoryCount", count); });
  step(9007, "Could not SET the TypesSupported value for the key, ",
       [&](registry::RegistryData& d) { d.SetValue(key, "TypesSupported", types); });
  // Closing: every value is in the file as written.
  try {
    // All four values are compared again after writing; any difference, or a failing read, is
    // 9008.
    if (!complete(registry.Read())) fail(9008, "Could not CLOSE the key, ", "the values did not reach the file");
  } catch (const registry::RegistryError& ex) {
    fail(9008, "Could not CLOSE the key, ", ex.what());
  }
}

}  // namespace qor::platform
