/*
 * Writes the event log's events to the --log file: FileEdges gives LogFileWriter its three edges
 * (appending a line to the file, formatting the program's own lines, saying things on standard
 * error), and Add formats each event with the locale read once at construction.
 */
#include "router/app/RelayLogFile.h"

#include <unistd.h>

#include <QLocale>
#include <cstdio>

#include "event_log/EventLogFile.h"
#include "platform/datetime/QtDateTime.h"
#include "platform/io/Journal.h"

namespace qor::router {

namespace {

LogFileWriter::Edges FileEdges(const std::string& file, const platform::LocaleFormats& locale) {
  return {[file](std::string_view line) {
            std::string why;
            eventlog::AppendLogLine(file, line, &why);
            return why;
          },
          [locale](const std::string& text) {
            // The writer's own lines take the events' form, at level 0 and sent by "QorRelay".
            return eventlog::FormatLogLine({0, platform::Now(), "QorRelay", text}, locale);
          },
          [](bool problem, const std::string& text) {
            // Problems go out as warnings, anything else as notices.
            const auto priority = problem ? platform::JournalPriority::Warning : platform::JournalPriority::Notice;
            std::fprintf(stderr, "%sQorRelay: %s\n", platform::JournalPrefix(STDERR_FILENO, priority).c_str(),
                         text.c_str());
          }};
}

}  // namespace

// locale_ is declared before writer_, so it is built first and FileEdges copies a finished value.
RelayLogFile::RelayLogFile(const std::string& file)
    : locale_(platform::LocaleFormatsOf(QLocale())), writer_(file, FileEdges(file, locale_)) {}

void RelayLogFile::Add(const hosts::EventLog::Event& e) {
  // The event's time also goes on its own, in the log's time format.
  writer_.Write(eventlog::FormatLogLine({e.level, e.when, e.sender, e.description}, locale_),
                platform::FormatDateTime(eventlog::kLogTimeFormat, e.when, locale_));
}

}  // namespace qor::router
