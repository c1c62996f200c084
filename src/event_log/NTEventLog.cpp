/*
 * Forwards alarms and warnings to the system log and registers the event source, with everything
 * outside reached through INTEventLogEdges. Forward filters by level and the two switches, and
 * ReportNTEvent turns a type and message number into an identifier before handing one event to the
 * edges. RegisterSource checks both message files in the expanded folder, then writes the registry
 * entries with the path as stored. The setters store a value, tell the list only when the stored
 * value differs, and some re-run RegisterSource so the new setting is registered at once.
 * SystemEdges maps each edge onto the platform's syslog, the machine registry, getenv, the log
 * file check and the install folder.
 */
#include "event_log/NTEventLog.h"

#include <cstdlib>

#include "event_log/EventLogFile.h"
#include "platform/fs/InstallDirs.h"
#include "platform/registry/Registry.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiCase.h"

namespace qor::eventlog {

// --- the real edges ----------------------------------------------------------------------------

bool SystemEdges::Report(const std::string& machine, const platform::SystemLogEvent& event) {
  return log_.Report(machine, event);
}

void SystemEdges::Register(const platform::EventSourceEntries& entries) {
  // The keys live under HKEY_LOCAL_MACHINE, so in the machine's registry: as the event log's keys
  // did, they need the rights to write there.
  registry::Registry registry(registry::Layer::Machine);
  platform::RegisterEventSource(registry, entries);
}

std::optional<std::string> SystemEdges::Environment(const std::string& name) {
  // A null result means the variable is unset, which ExpandMessageFilePath treats differently from
  // a set but empty variable.
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool SystemEdges::FileExists(const std::string& path) { return LogFileExists(path); }

std::string SystemEdges::DataFolder() { return platform::InstallDataDir(); }

std::string SystemEdges::User() {
  // The user is looked up once per SystemEdges and cached for every later event.
  if (!user_) user_ = platform::SystemLog::ProcessUser();
  return *user_;
}

// --- paths -------------------------------------------------------------------------------------

std::string ExpandMessageFilePath(const std::string& path, INTEventLogEdges& edges) {
  std::string expanded = path;
  const std::size_t first = path.find('%');
  // With no first "%" the search is skipped and `second` stays npos, so the path is left as it is.
  const std::size_t second = first == std::string::npos ? first : path.find('%', first + 1);
  // Only a path with exactly two "%" is expanded. For "%SYSTEMROOT%\SYSTEM32\" with SYSTEMROOT set
  // to "C:\Windows" the result is "C:\Windows\SYSTEM32\". Any text before the first "%" is
  // dropped.
  if (second != std::string::npos && path.find('%', second + 1) == std::string::npos) {
    const std::string name = path.substr(first + 1, second - first - 1);
    if (std::optional<std::string> value = edges.Environment(name))
      expanded = value->substr(0, 255) + path.substr(second + 1);
    else
      expanded = edges.DataFolder();  // where the installation ships its own message files
  }
  // An empty result becomes "\", so file names can always be appended directly.
  if (expanded.empty() || expanded.back() != '\\') expanded += '\\';
  return expanded;
}

// --- forwarding --------------------------------------------------------------------------------

NTEventLog::NTEventLog(EventListCore& list, INTEventLogEdges& edges, const support::TOSVersion& os)
    : list_(list), edges_(edges), supported_(os.Kind() != 0), osType_(os.VersionText()) {}

void NTEventLog::Forward(int32_t level, const std::string& sender, const std::string& description) {
  // Only the two levels are forwarded, and each needs its own switch on.
  const bool alarm = enableAlarms_ && level == elAlarm, warning = enableWarnings_ && level == elWarning;
  if (!alarm && !warning) return;
  const std::string text = sender + ":" + description;
  // The source is the name the control reports: before a registration stores one, the stand-in
  // name, so the event is filed under it and not under a blank.
  const std::string source = AppName();
  if (alarm) ReportNTEvent(machineName_, source, platform::kSystemLogError, kAlarmMessage, kForwardCategory, text);
  if (warning)
    ReportNTEvent(machineName_, source, platform::kSystemLogWarning, kWarningMessage, kForwardCategory, text);
}

bool NTEventLog::ReportNTEvent(const std::string& machine, const std::string& source, int32_t type,
                               uint32_t messageNumber, uint16_t category, const std::string& text) {
  // No identifier means an unsupported type; nothing is sent.
  const std::optional<uint32_t> id = platform::EventIdentifier(type, messageNumber);
  if (!id) return false;
  return edges_.Report(machine, platform::SystemLogEvent{source, type, *id, category, edges_.User(), text});
}

void NTEventLog::RegisterSource() {
  if (messageFileCat_.empty() || messageFileMsg_.empty() || messageFilePath_.empty()) return;
  const std::string folder = ExpandMessageFilePath(messageFilePath_, edges_);
  // The check uses the expanded folder, while the registry later gets the unexpanded path for the
  // system to expand.
  if (!edges_.FileExists(folder + messageFileCat_) || !edges_.FileExists(folder + messageFileMsg_)) {
    list_.AddOwnEvent(elAlarm, platform::FormatString(
                                   "NTEventLog MessageFiles(cat:\"%s\", msg:\"%s\") not found on specified path (\"%s\")",
                                   messageFileCat_.c_str(), messageFileMsg_.c_str(), folder.c_str()));
    return;
  }
  // Empty names are filled into the stored fields themselves, without a change notice, so later
  // reads of the stored values see the defaults.
  if (logName_.empty()) logName_ = kDefaultLogName;
  if (appName_.empty()) appName_ = kDefaultAppName;
  // The path as stored, for the system to expand when it reads the entries.
  std::string stored = messageFilePath_;
  // Leading and trailing blanks are trimmed; a path of only blanks becomes empty and then just
  // "\". For example, "  C:\dll  " becomes "C:\dll\".
  const std::size_t begin = stored.find_first_not_of(' ');
  stored = begin == std::string::npos ? std::string() : stored.substr(begin, stored.find_last_not_of(' ') - begin + 1);
  if (stored.empty() || stored.back() != '\\') stored += '\\';
  // numCat_ goes in as stored, so an unset 0 is registered as 0, not as kDefaultNumCat.
  edges_.Register({logName_, appName_, stored + messageFileMsg_, stored + messageFileCat_,
                   static_cast<uint32_t>(numCat_)});
}

// --- settings ----------------------------------------------------------------------------------

void NTEventLog::SetSwitch(bool& stored, bool on) {
  // On an unsupported system the alarm is added on every call, whether switching on or off, and
  // the switch is never stored.
  if (!supported_) {
    list_.AddOwnEvent(elAlarm, platform::FormatString("NTEventLog is not supported for this OS %s", osType_.c_str()));
    return;
  }
  if (stored != on) {
    stored = on;
    Changed();
  }
  // Switching on registers again even when the switch was already on.
  if (on) RegisterSource();
}

bool NTEventLog::StoreText(std::string& stored, const std::string& value) {
  // An equal value gives no change notice and returns false, so callers skip re-registration.
  if (value == stored) return false;
  stored = value;
  Changed();
  return true;
}

void NTEventLog::SetMachineName(const std::string& name) { StoreText(machineName_, name); }

void NTEventLog::SetAppName(const std::string& name) {
  if (StoreText(appName_, name)) RegisterSource();
}

void NTEventLog::SetMessageFileCat(const std::string& name) {
  if (StoreText(messageFileCat_, name)) RegisterSource();
}

void NTEventLog::SetMessageFileMsg(const std::string& name) { StoreText(messageFileMsg_, name); }

void NTEventLog::SetMessageFilePath(const std::string& path) {
  const std::string before = messageFilePath_;
  // A non-empty path gets a trailing "\"; "C:\dll" is stored as "C:\dll\", while an empty path
  // stays empty.
  messageFilePath_ = path.empty() || path.back() == '\\' ? path : path + '\\';
  if (path != before) Changed();
  // Registration follows only a change of the stored path.
  if (messageFilePath_ != before) RegisterSource();
}

void NTEventLog::SetLogName(const std::string& name) {
  const std::string upper = platform::UpperAnsiText(name);
  // One of the three names, in any case, is kept with its case as given ("system" stays "system");
  // anything else, empty included, is stored as "Application".
  StoreText(logName_, upper == "APPLICATION" || upper == "SECURITY" || upper == "SYSTEM" ? name : kDefaultLogName);
}

void NTEventLog::SetNumCat(int32_t count) {
  if (count == numCat_) return;
  numCat_ = count;
  Changed();
}

}  // namespace qor::eventlog
