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
  // The event list frame: its column captions and its popup menu (the short menu's entries where
  // it has its own).
  EventListTime, EventListSender, EventListEvent,
  EventListShowAlarms, EventListShowWarnings,
  EventListShowInfoLevel,  // "Show Info messages level &%d"
  EventListShowAllSenders, EventListShowOnlySender,
  EventListSetLogSize, EventListSetLogSizeShort, EventListEmptyLog, EventListEmptyLogShort,
  EventListDeleteSelected, EventListDeleteSelectedShort,
  EventListFreeze, EventListConfiguration, EventListCopyMessage, EventListCopyLog, EventListAddAllToMemory,
  // The classic about frame's words (the version and date lines are put together around them).
  AboutVersionWord, AboutDateWord,
  // The property sheet's title, without and with the control's name.
  PropertiesCaption,
  PropertiesCaptionOf,  // "%1 Properties" (QString::arg: the name is a QString)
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
  // The messenger: its property page and its about box.
  PostriderPageCaption, PostriderTls, PostriderReceiveGroup, PostriderComputerPort, PostriderTimeoutLabel,
  PostriderSeconds, PostriderQueueLabel, PostriderQueueHint, PostriderCertificateLabel, PostriderKeyLabel,
  PostriderCaLabel,
  PostriderAbout,                // "About Postrider Control"
  PostriderAboutProduct,         // "About %s"
  PostriderAboutVersion,         // "Version %d.%02d Update %d Build %d"
  PostriderAboutProductVersion,  // "Product version %d.%02d Update %d"
  PostriderAboutProject,         // "Project: %s"

  StringIdEnd  // not a text: the ids above run from 0 up to it, so tests can walk them all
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
