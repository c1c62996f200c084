/*
 * Holds every user-interface text of the program in English and Norwegian in one constant table
 * and hands out a text by its id in the language chosen for the process. The language is a value
 * pinned by tests when one is pinned, otherwise it is worked out from the locale variables again
 * on each call. LoadString returns pointers straight into the table. FormatString turns a
 * printf-style text, such as one returned by LoadString, and its arguments into a std::string.
 */
#include "platform/resources/Resources.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qor::platform {

namespace {

// Zero means nothing is pinned and the locale decides; any other value is returned by UiLanguage
// as it stands. It is atomic, so a value stored on one thread is read on another without a data
// race.
std::atomic<int> gPinned{0};

// One row of the table: an id and its two texts. The pointers refer to string literals with static
// storage, so LoadString can return them without copying, and callers must never free or change
// them.
struct Entry {
  StringId id;
  const char* english;
  const char* norwegian;
};

// The lookup is a linear scan, so row order does not matter. A repeated id only ever yields its
// first row, and an id with no row yields "". The two texts of a row mostly carry the same printf
// conversions in the same order, as in ErrorReading with "%s %s.%s" in both. The same arguments
// then fit either language. Pieces such as "\xe5" "ende" are split into two literals because a hex
// escape takes in every hex digit that follows it. Written as one literal, the following 'e' or
// "da" would be read as part of the escape.
constexpr Entry kTable[] = {
    {StringId::AboutVersion, "Version %d.%d update %d build %d", "Versjon %d.%d oppdatering %d bygg %d"},
    {StringId::AboutProductVersion, "Product version %d.%d update %d", "Produktversjon %d.%d oppdatering %d"},
    {StringId::AboutProject, "Project %s", "Prosjekt %s"},
    {StringId::AboutUpdate, "Update", "Oppdatering"},
    {StringId::AboutBuild, "Build", "Bygg"},
    {StringId::ErrorReading, "Error reading %s %s.%s", "Feil ved lesing av %s %s.%s"},
    {StringId::ErrorWriting, "Error writing %s %s.%s", "Feil ved skriving av %s %s.%s"},
    {StringId::LogFileUnwritable, "Unable to write to logfile", "Kan ikke skrive til loggfilen"},
    {StringId::ConfirmCaption, "Confirm", "Bekreft"},
    {StringId::CreateDirectoryQuestion, "Directory does not exist. Do you want to create it?",
     "Katalogen finnes ikke. Vil du opprette den?"},
    {StringId::EventLogSizeCaption, "Eventlog size", "Hendelsesloggens st\xf8rrelse"},
    {StringId::EventLogSizePrompt, "Enter new size", "Angi ny st\xf8rrelse"},
    {StringId::EventListTime, "Time", "Tid"},
    {StringId::EventListSender, "Sender", "Avsender"},
    {StringId::EventListEvent, "Event", "Hendelse"},
    {StringId::EventListShowAlarms, "Show &Alarms", "Vis &alarmer"},
    {StringId::EventListShowWarnings, "Show &Warnings", "Vis a&dvarsler"},
    {StringId::EventListShowInfoLevel, "Show Info messages level &%d", "Vis infomeldinger niv\xe5 &%d"},
    {StringId::EventListShowAllSenders, "Show all senders", "Vis alle avsendere"},
    {StringId::EventListShowOnlySender, "Show only this sender...", "Vis bare denne avsenderen..."},
    {StringId::EventListSetLogSize, "Set log &size ...", "Sett logg&st\xf8rrelse ..."},
    {StringId::EventListSetLogSizeShort, "Set eventlog &size", "Sett hendelseslogg&st\xf8rrelse"},
    {StringId::EventListEmptyLog, "&Empty log", "&T\xf8m logg"},
    {StringId::EventListEmptyLogShort, "Delete eventlog", "Slett hendelseslogg"},
    {StringId::EventListDeleteSelected, "Delete selected message", "Slett valgt melding"},
    {StringId::EventListDeleteSelectedShort, "Delete selected event", "Slett valgt hendelse"},
    {StringId::EventListFreeze, "&Freeze log", "&Frys logg"},
    {StringId::EventListConfiguration, "Configuration ...", "Konfigurasjon ..."},
    {StringId::EventListCopyMessage, "Copy message to clipboard", "Kopier melding til utklippstavlen"},
    {StringId::EventListCopyLog, "Copy log to clipboard", "Kopier logg til utklippstavlen"},
    {StringId::EventListAddAllToMemory, "Add all messages to memory", "Legg alle meldinger i minnet"},
    {StringId::AboutVersionWord, "Version", "Versjon"},
    {StringId::AboutDateWord, "Date", "Dato"},
    {StringId::PropertiesCaption, "Properties", "Egenskaper"},
    {StringId::PropertiesCaptionOf, "%1 Properties", "Egenskaper for %1"},
    {StringId::FrequencyOnce, "Once", "\xc9n gang"},
    {StringId::FrequencyMillisecond, "Every Nth millisecond", "Hvert N-te millisekund"},
    {StringId::FrequencySecond, "Every Nth second", "Hvert N-te sekund"},
    {StringId::FrequencyMinute, "Every Nth minute", "Hvert N-te minutt"},
    {StringId::FrequencyHour, "Every Nth hour", "Hver N-te time"},
    {StringId::FrequencyDay, "Every day", "Hver dag"},
    {StringId::FrequencyWeek, "Every week", "Hver uke"},
    {StringId::FrequencyMonth, "Every month", "Hver m\xe5ned"},
    {StringId::DayMonday, "Monday", "mandag"},
    {StringId::DayTuesday, "Tuesday", "tirsdag"},
    {StringId::DayWednesday, "Wednesday", "onsdag"},
    {StringId::DayThursday, "Thursday", "torsdag"},
    {StringId::DayFriday, "Friday", "fredag"},
    {StringId::DaySaturday, "Saturday", "l\xf8rdag"},
    {StringId::DaySunday, "Sunday", "s\xf8ndag"},
    {StringId::ScheduleEvery, "Every", "Hver"},
    {StringId::ScheduleAt, "at", "kl."},
    {StringId::ScheduleMillisecond, "millisecond", "millisekund"},
    {StringId::ScheduleSecond, "second", "sekund"},
    {StringId::ScheduleMinute, "minute", "minutt"},
    {StringId::ScheduleHour, "hour", "time"},
    {StringId::ScheduleEveryMillisecond, "Every millisecond", "Hvert millisekund"},
    {StringId::ScheduleEveryTwoMilliseconds, "Every two milliseconds", "Hvert annet millisekund"},
    {StringId::ScheduleEverySecond, "Every second", "Hvert sekund"},
    {StringId::ScheduleEveryTwoSeconds, "Every two seconds", "Hvert annet sekund"},
    {StringId::ScheduleEveryDay, "Every day", "Hver dag"},
    {StringId::ScheduleSecondPastTheMinute, "second past the minute", "sekunder over minuttet"},
    {StringId::ScheduleMinutePastTheHour, "minute past the hour", "minutter over timen"},
    {StringId::OrdinalSt, "st", "."},
    {StringId::OrdinalNd, "nd", "."},
    {StringId::OrdinalRd, "rd", "."},
    {StringId::OrdinalTh, "th", "."},
    {StringId::CadenceColumnName, "Name", "Navn"},
    {StringId::CadenceColumnFrequency, "Frequency", "Frekvens"},
    {StringId::CadenceColumnScheduled, "Scheduled", "Planlagt"},
    {StringId::CadenceClose, "Close", "Lukk"},
    {StringId::CadenceNew, "&New", "&Ny"},
    {StringId::CadenceEdit, "&Edit", "&Endre"},
    {StringId::CadenceDown, "D&own", "Ne&d"},
    {StringId::CadenceUp, "&Up", "&Opp"},
    {StringId::CadenceDelete, "&Delete", "&Slett"},
    {StringId::CadenceExecute, "E&xecute", "&Utf\xf8r"},
    {StringId::CadenceMenuNew, "New", "Ny"},
    {StringId::CadenceMenuEdit, "Edit", "Endre"},
    {StringId::CadenceMenuDelete, "Delete", "Slett"},
    {StringId::CadenceMenuExecute, "Execute", "Utf\xf8r"},
    {StringId::CadenceDeleteQuestion, "Do you want to delete %s? ", "Vil du slette %s? "},
    {StringId::CadenceAbout, "About Cadence", "Om Cadence"},
    {StringId::CadenceAddEvent, "Add Event", "Ny hendelse"},
    {StringId::CadenceEditEvent, "Edit Event", "Endre hendelse"},
    {StringId::CadenceEventGroup, "Event", "Hendelse"},
    {StringId::CadenceEnabledLabel, "Enabled:", "Aktiv:"},
    {StringId::CadenceNameLabel, "Name:", "Navn:"},
    {StringId::CadenceCommandLabel, "Command: ", "Kommando: "},
    {StringId::CadenceOk, "OK", "OK"},
    {StringId::CadenceCancel, "Cancel", "Avbryt"},
    {StringId::CadenceScheduleGroup, "Schedule Information", "Tidsplan"},
    {StringId::CadenceFrequencyLabel, "Frequency:", "Frekvens:"},
    {StringId::CadenceDateLabel, "Date:", "Dato:"},
    {StringId::CadencePeriodLabel, "Period:", "Periode:"},
    {StringId::CadenceDayOfWeekLabel, "Day of week:", "Ukedag:"},
    {StringId::CadenceDayOfMonthLabel, "Day of month:", "Dag i m\xe5neden:"},
    {StringId::CadenceTimeLabel, "Time:", "Tid:"},
    {StringId::CadenceSecondsLabel, "Seconds:", "Sekunder:"},
    {StringId::CadenceMinutesLabel, "Minutes:", "Minutter:"},
    {StringId::CadenceSameName, "Two events with same name is not allowed",
     "To hendelser med samme navn er ikke tillatt"},
    {StringId::InformationCaption, "Information", "Informasjon"},
    {StringId::SerialPortGroup, "COM port settings", "COM-portinnstillinger"},
    {StringId::SerialModeLabel, "Mode:", "Modus:"},
    {StringId::SerialModeNormal, "Normal", "Normal"},
    {StringId::SerialModeSimulator, "Simulator", "Simulator"},
    {StringId::SerialModeDisabled, "Disabled", "Deaktivert"},
    {StringId::SerialPortNoLabel, "Port number:", "Portnummer:"},
    {StringId::SerialParamLabel, "Parametres:", "Parametre:"},
    {StringId::SerialSet, "Set", "Sett"},
    {StringId::SerialPortOpen, "Port open", "Port \xe5pen"},
    {StringId::SerialOptionsGroup, "Options", "Valg"},
    {StringId::SerialShowIn, "Show in messages", "Vis innkommende meldinger"},
    {StringId::SerialShowOut, "Show out messages", "Vis utg\xe5" "ende meldinger"},
    {StringId::SerialRaw, "Raw data", "R\xe5" "data"},
    {StringId::SerialLogToFile, "Write log to file:", "Skriv logg til fil:"},
    {StringId::SerialProtocolLabel, "Protocol:", "Protokoll:"},
    {StringId::SerialShowSimulator, "Show simulator", "Vis simulator"},
    {StringId::SerialFlowGroup, "Message flow illustration", "Meldingsflyt"},
    {StringId::SerialExternal, "External", "Ekstern"},
    {StringId::SerialSource, "source", "kilde"},
    {StringId::SerialComponent, "Component", "Komponent"},
    {StringId::SerialApplication, "Application", "Applikasjon"},
    {StringId::SerialSimulatorGroup, "Simulator", "Simulator"},
    {StringId::SerialFromExternal, "From external source", "Fra ekstern kilde"},
    {StringId::SerialFromApplication, "From application", "Fra applikasjon"},
    {StringId::SerialSend, "Send", "Send"},
    {StringId::SerialPageGroup, "General", "Generelt"},
    {StringId::SerialTimeoutLabel, "Timeout:", "Tidsavbrudd:"},
    {StringId::SerialSeparatorLabel, "Separator character:", "Skilletegn:"},
    {StringId::SerialAbout, "About SerialLink3", "Om SerialLink3"},
    {StringId::LinkLocalAddress, "Local address:", "Lokal adresse:"},
    {StringId::LinkRemoteAddress, "Remote address:", "Fjern adresse:"},
    {StringId::LinkListening, "Listening", "Lytter"},
    {StringId::LinkTexts, "Texts:", "Tekster:"},
    {StringId::LinkCounts, "%llu in, %llu out, %llu errors", "%llu inn, %llu ut, %llu feil"},
    {StringId::LinkLocalHint, ":7720  (empty: does not listen)", ":7720  (tom: lytter ikke)"},
    {StringId::LinkRemoteHint, "(empty: sends nothing)", "(tom: sender ingenting)"},
    {StringId::LinePort, "Port:", "Port:"},
    {StringId::LineParameters, "Parameters:", "Parametre:"},
    {StringId::LineProtocol, "Protocol:", "Protokoll:"},
    {StringId::LineState, "State:", "Tilstand:"},
    {StringId::LineLastFrames, "Last frames in and out:", "Siste rammer inn og ut:"},
    {StringId::LineOpen, "open", "\xe5pen"},
    {StringId::LineTrying, "closed (trying to open)", "lukket (pr\xf8ver \xe5 \xe5pne)"},
    {StringId::LineInactive, "closed (not active)", "lukket (ikke aktiv)"},
    {StringId::LineNone, "none", "ingen"},
    {StringId::RoutesKey, "Key", "N\xf8kkel"},
    {StringId::RoutesDestination, "Destination", "Mottaker"},
    {StringId::RoutesAdd, "&Add", "&Legg til"},
    {StringId::RoutesRemove, "&Remove", "&Fjern"},
    {StringId::RoutesUp, "Move &up", "Flytt &opp"},
    {StringId::RoutesDown, "Move &down", "Flytt &ned"},
    {StringId::RoutesCount, "%zu routes", "%zu ruter"},
    {StringId::RoutesCountOne, "%zu route", "%zu rute"},
    {StringId::RoutesNotSaved, "Not saved: %s", "Ikke lagret: %s"},
    {StringId::TagDepotFile, "Settings file:", "Innstillingsfil:"},
    {StringId::TagDepotRoot, "Root:", "Rot:"},
    {StringId::TagDepotNoFile, "(none: no settings are kept)", "(ingen: ingen innstillinger lagres)"},
    {StringId::TagDepotValue, "Value", "Verdi"},
    {StringId::AboutNetLink2, "About NetLink2", "Om NetLink2"},
    {StringId::AboutSerialLink, "About SerialLink", "Om SerialLink"},
    {StringId::AboutRouteGrid, "About RouteGrid", "Om RouteGrid"},
    {StringId::AboutTagDepot, "About TagDepot", "Om TagDepot"},
    {StringId::PostriderPageCaption, "General", "Generell"},
    {StringId::PostriderTls, "TLS: both ends show a certificate from the CA",
     "TLS: begge ender viser et sertifikat fra CA-en"},
    {StringId::PostriderReceiveGroup, "Receive", "Motta"},
    {StringId::PostriderComputerPort, "Computer:Port:", "Maskin:Port"},
    {StringId::PostriderTimeoutLabel, "Timeout:", "Maks ventetid:"},
    {StringId::PostriderSeconds, "(seconds)", "(sekunder)"},
    {StringId::PostriderQueueLabel, "Queue warning:", "K\xf8melding:"},
    {StringId::PostriderQueueHint, "(pending messages to one receiver)", "(beskjeder i k\xf8 til enkelt mottager)"},
    {StringId::PostriderCertificateLabel, "Certificate:", "Sertifikat:"},
    {StringId::PostriderKeyLabel, "Key:", "N\xf8kkel:"},
    {StringId::PostriderCaLabel, "CA file:", "CA-fil:"},
    {StringId::PostriderAbout, "About Postrider Control", "Om Postrider kontrollmodul"},
    {StringId::PostriderAboutProduct, "About %s", "Om %s"},
    {StringId::PostriderAboutVersion, "Version %d.%02d Update %d Build %d", "Versjon %d.%02d oppdatering %d bygg %d"},
    {StringId::PostriderAboutProductVersion, "Product version %d.%02d Update %d", "Produktversjon %d.%02d oppdatering %d"},
    {StringId::PostriderAboutProject, "Project: %s", "Prosjekt: %s"},
};

// Looks at LC_ALL, LC_MESSAGES and LANG in that order, and the first one that is set and not empty
// decides alone. For example, with LC_ALL unset, LC_MESSAGES="C" and LANG="nb_NO.UTF-8", the
// result is English, because LC_MESSAGES is reached first. Only the lower-case prefixes nb, nn and
// no give Norwegian, so "NO" gives English. English is also the result when none of the three is
// set.
int LanguageOfLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An unset or empty variable passes the choice on to the next one in the list rather than
    // choosing English.
    if (!v || !*v) continue;
    std::string_view s(v);
    if (s.starts_with("nb") || s.starts_with("nn") || s.starts_with("no")) return kLanguageNorwegian;
    // A variable that is set but not Norwegian ends the search here, so the variables below it in
    // the list are never consulted.
    return kLanguageEnglish;
  }
  return kLanguageEnglish;
}

}  // namespace

// There is no caching: without a pin, each call reads the environment again. A change to these
// variables made while the program runs therefore takes effect on the next call.
int UiLanguage() {
  int pinned = gPinned.load();
  return pinned ? pinned : LanguageOfLocale();
}

// Any int is stored. Pinning 0 hands the choice back to the locale. A value that is neither
// language constant makes LoadString return the English text, since it only tests for Norwegian.
void SetUiLanguageForTesting(int language) { gPinned = language; }

// The returned pointer is never null: an id missing from the table gives an empty literal, and any
// language other than kLanguageNorwegian gives the English text.
const char* LoadString(StringId id, int language) {
  for (const Entry& e : kTable)
    if (e.id == id) return language == kLanguageNorwegian ? e.norwegian : e.english;
  return "";
}

// The language is decided at each call. A pointer obtained earlier keeps the language it was
// fetched in, even if the pin or the locale has changed since.
const char* LoadString(StringId id) { return LoadString(id, UiLanguage()); }

// Formats in two passes over the same arguments: first it measures the result, then it writes into
// a string of exactly that size. A negative length from the measuring pass, which vsnprintf
// reports on an encoding error, gives an empty string.
std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up the va_list it is given. It is therefore handed a copy, leaving
  // args untouched for the second call; reading args again after it had been used up would be
  // undefined.
  va_copy(copy, args);
  // With a null buffer and size 0, vsnprintf writes nothing and returns the length the result
  // needs, not counting the terminator. For example, "%zu routes" with 3 gives 8.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Both an empty result and a failure (n is 0 or negative) give an empty string, and the second
  // pass is skipped.
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The size passed is one more than the text because vsnprintf counts the closing NUL in its
  // limit. Since C++11, a std::string keeps room for that NUL after its last character. So for n =
  // 8 the call may use 9 bytes: it writes the 8 characters into the string and the NUL into the
  // slot just past them, and nothing is cut off.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

}  // namespace qor::platform
