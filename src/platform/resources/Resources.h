// String tables per user-interface language. English (1033) and Norwegian (1044); the language
// follows the process's locale (LC_ALL, LC_MESSAGES, LANG: nb, nn and no are Norwegian), and tests
// can pin it.
#pragma once

#include <string>

namespace qor::platform {

enum class StringId {
  AboutVersion,         // "Version %d.%d update %d build %d"
  AboutProductVersion,  // "Product version %d.%d update %d"
  AboutProject,         // "Project %s"
  AboutUpdate,          // "Update"
  AboutBuild,           // "Build"
  ErrorReading,         // "Error reading %s %s.%s"
  ErrorWriting,         // "Error writing %s %s.%s"
  LogFileUnwritable,    // "Unable to write to logfile"
  ConfirmCaption,       // "Confirm"
  CreateDirectoryQuestion,  // "Directory does not exist. Do you want to create it?"
  EventLogSizeCaption,  // "Eventlog size"
  EventLogSizePrompt,   // "Enter new size"
  // The scheduler: the frequency names in value order, the day names from Monday, the words of
  // the Scheduled column, then the texts of its list, buttons, menu and edit dialog.
  FrequencyOnce, FrequencyMillisecond, FrequencySecond, FrequencyMinute,
  FrequencyHour, FrequencyDay, FrequencyWeek, FrequencyMonth,
  DayMonday, DayTuesday, DayWednesday, DayThursday, DayFriday, DaySaturday, DaySunday,
  ScheduleEvery, ScheduleAt, ScheduleMillisecond, ScheduleSecond, ScheduleMinute, ScheduleHour,
  ScheduleEveryMillisecond, ScheduleEveryTwoMilliseconds, ScheduleEverySecond, ScheduleEveryTwoSeconds,
  ScheduleEveryDay, ScheduleSecondPastTheMinute, ScheduleMinutePastTheHour,
  OrdinalSt, OrdinalNd, OrdinalRd, OrdinalTh,
  CadenceColumnName, CadenceColumnFrequency, CadenceColumnScheduled,
  CadenceClose, CadenceNew, CadenceEdit, CadenceDown, CadenceUp, CadenceDelete, CadenceExecute,
  CadenceMenuNew, CadenceMenuEdit, CadenceMenuDelete, CadenceMenuExecute,
  CadenceDeleteQuestion,  // "Do you want to delete %s? "
  CadenceAbout,           // "About Cadence"
  CadenceAddEvent, CadenceEditEvent,
  CadenceEventGroup, CadenceEnabledLabel, CadenceNameLabel, CadenceCommandLabel, CadenceOk, CadenceCancel,
  CadenceScheduleGroup, CadenceFrequencyLabel, CadenceDateLabel, CadencePeriodLabel, CadenceDayOfWeekLabel,
  CadenceDayOfMonthLabel, CadenceTimeLabel, CadenceSecondsLabel, CadenceMinutesLabel,
  CadenceSameName,        // "Two events with same name is not allowed"
  InformationCaption,     // "Information"
  // The serial link control: its form, the message flow illustration, the simulator, the property
  // page and the about box.
  SerialPortGroup, SerialModeLabel, SerialModeNormal, SerialModeSimulator, SerialModeDisabled, SerialPortNoLabel,
  SerialParamLabel, SerialSet, SerialPortOpen, SerialOptionsGroup, SerialShowIn, SerialShowOut, SerialRaw,
  SerialLogToFile, SerialProtocolLabel, SerialShowSimulator, SerialFlowGroup, SerialExternal, SerialSource,
  SerialComponent, SerialApplication, SerialSimulatorGroup, SerialFromExternal, SerialFromApplication, SerialSend,
  SerialPageGroup, SerialTimeoutLabel, SerialSeparatorLabel,
  SerialAbout,            // "About SerialLink3"
  // The router's hosted controls: their pages and about boxes.
  LinkLocalAddress, LinkRemoteAddress, LinkListening, LinkTexts, LinkCounts, LinkLocalHint,
  LinkRemoteHint,  // "(empty: sends nothing)": what an empty remote address field means
  LinePort, LineParameters, LineProtocol, LineState, LineLastFrames, LineOpen, LineTrying, LineInactive, LineNone,
  RoutesKey, RoutesDestination, RoutesAdd, RoutesRemove, RoutesUp, RoutesDown, RoutesCount, RoutesCountOne, RoutesNotSaved,
  TagDepotFile, TagDepotRoot, TagDepotNoFile, TagDepotValue,
  AboutNetLink2, AboutSerialLink, AboutRouteGrid, AboutTagDepot,
};

inline constexpr int kLanguageEnglish = 1033;
inline constexpr int kLanguageNorwegian = 1044;

// The language of the user interface: 1044 or 1033.
int UiLanguage();
// Pins the language (0 returns to the locale's).
void SetUiLanguageForTesting(int language);
// The text of a string in the user-interface language, or in the given one.
const char* LoadString(StringId id);
const char* LoadString(StringId id, int language);

// printf-style formatting of a resource text.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qor::platform
