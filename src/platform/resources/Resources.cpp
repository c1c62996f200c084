#include "platform/resources/Resources.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qor::platform {

namespace {

std::atomic<int> gPinned{0};

struct Entry {
  StringId id;
  const char* english;
  const char* norwegian;
};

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
};

int LanguageOfLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view s(v);
    if (s.starts_with("nb") || s.starts_with("nn") || s.starts_with("no")) return kLanguageNorwegian;
    return kLanguageEnglish;
  }
  return kLanguageEnglish;
}

}  // namespace

int UiLanguage() {
  int pinned = gPinned.load();
  return pinned ? pinned : LanguageOfLocale();
}

void SetUiLanguageForTesting(int language) { gPinned = language; }

const char* LoadString(StringId id, int language) {
  for (const Entry& e : kTable)
    if (e.id == id) return language == kLanguageNorwegian ? e.norwegian : e.english;
  return "";
}

const char* LoadString(StringId id) { return LoadString(id, UiLanguage()); }

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

}  // namespace qor::platform
