// Forwarding alarms and warnings to the system log, and registering the event source with its two
// message files. The settings and their rules live here, free of Qt; the system log, the registry,
// the environment and the file system are reached through INTEventLogEdges (SystemEdges are the
// real ones). The forwarding step runs at the end of the list's add path, with the level as passed.
//
// Ownership: the control owns one NTEventLog beside its list; the list's forward hook calls into it
// and the NTEventLog adds its own alarms through the list, so both live and die together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "event_log/EventListCore.h"
#include "platform/syslog/SystemLog.h"
#include "support/OSVersion.h"

namespace qor::eventlog {

// What forwarding and registration need of the outside world.
class INTEventLogEdges {
 public:
  virtual ~INTEventLogEdges() = default;
  // One event to the system log of this machine (`machine` empty) or of another; true when it left.
  virtual bool Report(const std::string& machine, const platform::SystemLogEvent& event) = 0;
  // Writes the source's registry entries; throws platform::ERegisterSourceError.
  virtual void Register(const platform::EventSourceEntries& entries) = 0;
  virtual std::optional<std::string> Environment(const std::string& name) = 0;
  // A regular file of that name exists ("\" read as "/").
  virtual bool FileExists(const std::string& path) = 0;
  // Where the installation keeps the shipped message files.
  virtual std::string DataFolder() = 0;
  // The user of the process, carried with each event.
  virtual std::string User() = 0;
};

// The real edges: the syslog socket, the machine's registry layer, the process's environment.
class SystemEdges : public INTEventLogEdges {
 public:
  bool Report(const std::string& machine, const platform::SystemLogEvent& event) override;
  void Register(const platform::EventSourceEntries& entries) override;
  std::optional<std::string> Environment(const std::string& name) override;
  bool FileExists(const std::string& path) override;
  std::string DataFolder() override;
  std::string User() override;

 private:
  platform::SystemLog log_;
  std::optional<std::string> user_;
};

// The texts that stand in for empty settings when they are read.
inline constexpr const char* kDefaultAppName = "ChronicleNTX";
inline constexpr const char* kDefaultLogName = "Application";
inline constexpr const char* kDefaultMessageFilePath = "%SYSTEMROOT%\\SYSTEM32\\";
inline constexpr const char* kDefaultMessageFileCat = "ChronicleXCatFile.dll";
inline constexpr const char* kDefaultMessageFileMsg = "ChronicleXMsgFile.dll";
inline constexpr int32_t kDefaultNumCat = 4;
// The message numbers and the category of forwarded events.
inline constexpr uint32_t kAlarmMessage = 3, kWarningMessage = 2;
inline constexpr uint16_t kForwardCategory = 1;

// The folder of the message files as the file check sees it: a path with exactly two "%" whose
// variable is set becomes the variable's value (at most 255 characters) followed by the text after
// the second "%"; whose variable is not set, the installation's data folder; any other path stays.
// The result ends with "\".
std::string ExpandMessageFilePath(const std::string& path, INTEventLogEdges& edges);

class NTEventLog {
 public:
  // `os` is read once: whether the system log is supported, and the system's description.
  NTEventLog(EventListCore& list, INTEventLogEdges& edges, const support::TOSVersion& os);

  // The forwarding step: an alarm (-1) with alarms enabled goes as an error, a warning (0) with
  // warnings enabled as a warning; the text is "sender:description", the source AppName(). Nothing
  // else, and a failed report is silent.
  void Forward(int32_t levelAsPassed, const std::string& sender, const std::string& description);
  // One event into the system log; false for a type other than error (1), warning (2), information (4)
  // and when it could not be sent.
  bool ReportNTEvent(const std::string& machine, const std::string& source, int32_t type, uint32_t messageNumber,
                     uint16_t category, const std::string& text);
  // Checks the message files and registers the source, or adds the alarm about the missing files.
  void RegisterSource();

  // The settings, read with their stand-ins for empty values; the setters follow each one's rules.
  bool EnableAlarms() const { return enableAlarms_; }
  void SetEnableAlarms(bool on) { SetSwitch(enableAlarms_, on); }
  bool EnableWarnings() const { return enableWarnings_; }
  void SetEnableWarnings(bool on) { SetSwitch(enableWarnings_, on); }
  const std::string& MachineName() const { return machineName_; }
  void SetMachineName(const std::string& name);
  std::string AppName() const { return appName_.empty() ? kDefaultAppName : appName_; }
  void SetAppName(const std::string& name);
  std::string LogName() const { return logName_.empty() ? kDefaultLogName : logName_; }
  void SetLogName(const std::string& name);  // APPLICATION, SECURITY, SYSTEM (any case), else "Application"
  std::string MessageFilePath() const { return messageFilePath_.empty() ? kDefaultMessageFilePath : messageFilePath_; }
  void SetMessageFilePath(const std::string& path);  // a non-empty path ends with "\"
  std::string MessageFileCat() const { return messageFileCat_.empty() ? kDefaultMessageFileCat : messageFileCat_; }
  void SetMessageFileCat(const std::string& name);
  std::string MessageFileMsg() const { return messageFileMsg_.empty() ? kDefaultMessageFileMsg : messageFileMsg_; }
  void SetMessageFileMsg(const std::string& name);
  int32_t NumCat() const { return numCat_ == 0 ? kDefaultNumCat : numCat_; }
  void SetNumCat(int32_t count);
  bool Supported() const { return supported_; }
  const std::string& OSType() const { return osType_; }

  // The values as stored, which forwarding and registration use.
  const std::string& StoredAppName() const { return appName_; }
  const std::string& StoredLogName() const { return logName_; }
  int32_t StoredNumCat() const { return numCat_; }

 private:
  void SetSwitch(bool& stored, bool on);
  // Stores a text, reporting a change when it differs; true when it did.
  bool StoreText(std::string& stored, const std::string& value);
  void Changed() { list_.NotifyChange(EventListSetting::NTEventLog); }

  EventListCore& list_;
  INTEventLogEdges& edges_;
  bool supported_;
  std::string osType_;
  bool enableAlarms_ = false, enableWarnings_ = false;
  std::string machineName_, appName_, logName_, messageFilePath_, messageFileCat_, messageFileMsg_;
  int32_t numCat_ = 0;
};

}  // namespace qor::eventlog
