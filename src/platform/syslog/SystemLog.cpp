#include "platform/syslog/SystemLog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"

namespace qor::platform {

namespace {

// A header field: printable US-ASCII (33..126) within `most` characters; others become "_".
std::string HeaderField(std::string_view text, std::size_t most) {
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
    if (c == '"' || c == '\\' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

int OpenDatagramSocket(int family) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return fd;
}

}  // namespace

std::optional<int> SyslogSeverity(int32_t eventType) {
  switch (eventType) {
    case kSystemLogError: return 3;
    case kSystemLogWarning: return 4;
    case kSystemLogInformation: return 6;
    default: return std::nullopt;
  }
}

std::optional<uint32_t> EventIdentifier(int32_t eventType, uint32_t messageNumber) {
  switch (eventType) {
    case kSystemLogError: return 0xE0000000u | messageNumber;
    case kSystemLogWarning: return 0xA0000000u | messageNumber;
    case kSystemLogInformation: return 0x60000000u | messageNumber;
    default: return std::nullopt;
  }
}

std::string Rfc5424Timestamp(int64_t unixMilliseconds, int utcOffsetSeconds) {
  const int64_t localMs = unixMilliseconds + int64_t{utcOffsetSeconds} * 1000;
  int64_t seconds = localMs / 1000, ms = localMs % 1000;
  if (ms < 0) ms += 1000, --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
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
  std::string m = "<" + std::to_string(kSyslogFacility * 8 + *severity) + ">1 ";
  m += origin.timestamp.empty() ? "-" : origin.timestamp;
  m += ' ';
  m += HeaderField(origin.hostname, 255);
  m += ' ';
  m += HeaderField(event.source, 48);
  m += ' ';
  m += origin.processId > 0 ? std::to_string(origin.processId) : "-";
  m += ' ';
  m += Hex8(event.eventId);
  m += " [";
  m += kSyslogSdId;
  m += " category=\"" + std::to_string(event.category) + "\"";
  if (!event.user.empty()) m += " user=\"" + ParamValue(event.user) + "\"";
  m += "] \xEF\xBB\xBF";  // the text is UTF-8, which the byte order mark announces
  m += ToUtf8(FromAnsi(event.text));
  return m;
}

SystemLog::SystemLog(uint16_t udpPort) : udpPort_(udpPort) {}

SystemLog::~SystemLog() {
  if (localFd_ >= 0) ::close(localFd_);
  if (udpFd_ >= 0) ::close(udpFd_);
}

std::string SystemLog::LocalSocketPath() {
  const char* path = std::getenv("QOR_SYSLOG_SOCKET");
  return path && *path ? path : "/dev/log";
}

std::string SystemLog::ProcessUser() {
  const uid_t uid = ::geteuid();
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return std::to_string(uid);
}

namespace {

// Now, in local time with its offset.
std::string TimestampNow() {
  using namespace std::chrono;
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return Rfc5424Timestamp(ms, static_cast<int>(tm.tm_gmtoff));
}

}  // namespace

SyslogOrigin SystemLog::Origin() {
  SyslogOrigin o;
  o.timestamp = TimestampNow();
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) o.hostname = host;
  o.processId = ::getpid();
  return o;
}

bool SystemLog::Report(const std::string& machine, const SystemLogEvent& event) {
  // The machine's name and the process are asked once; the time for every event.
  if (!origin_) origin_ = Origin();
  origin_->timestamp = TimestampNow();
  const std::optional<std::string> message = FormatRfc5424(event, *origin_);
  return message && Send(machine, *message);
}

bool SystemLog::Send(const std::string& machine, std::string_view message) {
  return machine.empty() ? SendLocal(message) : SendUdp(machine, message);
}

bool SystemLog::SendLocal(std::string_view message) {
  const std::string path = LocalSocketPath();
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  if (path.size() >= sizeof to.sun_path) return false;
  std::memcpy(to.sun_path, path.data(), path.size());
  if (localFd_ < 0) localFd_ = OpenDatagramSocket(AF_UNIX);
  if (localFd_ < 0) return false;
  // Not connected: each message finds the socket anew, so a restarted log daemon gets the next one.
  const ssize_t n = ::sendto(localFd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(message.size());
}

bool SystemLog::SendUdp(const std::string& machine, std::string_view message) {
  const auto now = std::chrono::steady_clock::now();
  auto it = resolved_.find(machine);
  if (it == resolved_.end() || (!it->second.address && now - it->second.at > std::chrono::minutes(1))) {
    Resolved r{std::nullopt, now};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(machine.c_str(), nullptr, &hints, &list) == 0 && list) {
      r.address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
      ::freeaddrinfo(list);
    }
    it = resolved_.insert_or_assign(machine, r).first;
  }
  if (!it->second.address) return false;
  if (udpFd_ < 0) udpFd_ = OpenDatagramSocket(AF_INET);
  if (udpFd_ < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(udpPort_);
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
    const std::string detail = std::string(text) + e.appName + ", in the registry under " + kEventLogKey + e.logName +
                               (code == 9004 ? ".  The error was:  " : ".  The error was: ") + why;
    throw ERegisterSourceError(code, std::to_string(code) + " WriteEvents.RegisterEvntSource.RegisterEventSource " + detail);
  };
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
    if (complete(registry.Read())) return;
  } catch (const registry::RegistryError&) {
    // the steps below tell what is wrong
  }
  step(9004, "Could not CREATE the key, ", [&](registry::RegistryData& d) { d.CreateKey(key); });
  try {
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
    if (!complete(registry.Read())) fail(9008, "Could not CLOSE the key, ", "the values did not reach the file");
  } catch (const registry::RegistryError& ex) {
    fail(9008, "Could not CLOSE the key, ", ex.what());
  }
}

}  // namespace qor::platform
