// The event list frame under test: a real widget under the offscreen platform, with the locale,
// the clock and the language pinned, questions answered from a script, every change report
// recorded, and a temp folder for log files.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "event_log/EventListView.h"
#include "platform/resources/Resources.h"
#include "platform/ui/ScriptedPrompts.h"

namespace qor::eventlog::test {

using Lines = std::vector<std::string>;

// 7 December 2004, 14:03:05; events added by a test get this time plus their number in seconds.
inline const double kT0 = *platform::TryEncodeDateTime({2004, 12, 7, 14, 3, 5, 0});
// The date value counts in days, so dividing by 86400 turns seconds into a fraction of a day;
// At(3) is 14:03:08 on the same day as kT0.
inline double At(int seconds) { return kT0 + seconds / 86400.0; }

// Gives the name under which a change report is recorded in FrameTest::changes; any value outside
// the listed settings gives "?".
inline const char* SettingName(EventListSetting s) {
  switch (s) {
    case EventListSetting::MaxNoOfEvents: return "MaxNoOfEvents";
    case EventListSetting::TimeFormat: return "TimeFormat";
    case EventListSetting::FilterLevel: return "FilterLevel";
    case EventListSetting::FilterSender: return "FilterSender";
    case EventListSetting::Freeze: return "Freeze";
    case EventListSetting::AddAllEventsToMemory: return "AddAllEventsToMemory";
    case EventListSetting::EnablePopupClear: return "EnablePopupClear";
    case EventListSetting::Captions: return "Captions";
    case EventListSetting::BackColor: return "BackColor";
    case EventListSetting::FontColor: return "FontColor";
    case EventListSetting::FontName: return "FontName";
    case EventListSetting::LogFile: return "LogFile";
    case EventListSetting::Logging: return "Logging";
    case EventListSetting::SaveHistory: return "SaveHistory";
    case EventListSetting::NTEventLog: return "NTEventLog";
  }
  return "?";
}

// Reads in binary mode, so the bytes come back unaltered; a file that cannot be opened yields an
// empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of this statement, before any
// later line reads the file.
inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class FrameTest : public ::testing::Test {
 public:
  // The platform variable is set only when the environment has not chosen one, and it must be set
  // before the application is built. argc and argv are static because the application keeps
  // referring to them for as long as it lives. Only one application is created per process.
  static void SetUpTestSuite() {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_event_log";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }

  // The language is pinned before the frame is built, so any caption made during construction is
  // in English. A question with no scripted answer fails the test instead of blocking it.
  // Forwarded events are recorded as "level|sender|description".
  explicit FrameTest(EventListOptions options = EventListOptions::ChronicleNT()) {
    platform::SetUiLanguageForTesting(platform::kLanguageEnglish);
    frame = std::make_unique<TEventListView>(nullptr, options);
    frame->SetLocale(platform::LocaleFormats{});  // dd/mm/yyyy hh:nn:ss
    frame->SetPrompts(&prompts);
    prompts.SetOnUnexpected([](const std::string& q) { ADD_FAILURE() << "unexpected question: " << q; });
    frame->SetOnChange([this](EventListSetting s) { changes.push_back(SettingName(s)); });
    forwarded.clear();
    frame->SetForward([this](int32_t level, const std::string& sender, const std::string& description) {
      forwarded.push_back(std::to_string(level) + "|" + sender + "|" + description);
    });
  }
  // Fails the test when a scripted answer was queued but never asked for, then sets the UI
  // language back to 0.
  ~FrameTest() override {
    EXPECT_EQ(prompts.Pending(), 0u) << "a scripted answer was never asked for";
    platform::SetUiLanguageForTesting(0);
  }

  // The clock is incremented before use, so the first event gets At(1), the second At(2), and so
  // on, giving each event a distinct, rising time.
  int32_t Add(int32_t level, const std::string& sender, const std::string& description = "") {
    return frame->AddEvent(level, sender, description, At(++clock));
  }
  // The memory, oldest first, as "level|sender|description".
  Lines Memory() const {
    Lines out;
    for (std::size_t i = 0; i < frame->Count(); ++i) {
      const TEventRec& e = frame->EventAt(i);
      out.push_back(std::to_string(e.Level) + "|" + e.Sender + "|" + e.Description);
    }
    return out;
  }
  // The rows, top first, as "image|first column|sender|description".
  Lines Rows() const {
    Lines out;
    // Takes the image from the level of the row's event, then reads columns 0, 2 and 3 of the
    // view's model; column 1 is left out of the line.
    for (int r = 0; r < frame->RowCount(); ++r) {
      const QAbstractItemModel* m = frame->ListView()->model();
      const TEventRec* e = frame->RowEvent(r);
      out.push_back(std::to_string(EventListCore::ImageIndex(e->Level)) + "|" +
                    m->index(r, 0).data().toString().toStdString() + "|" + m->index(r, 2).data().toString().toStdString() +
                    "|" + m->index(r, 3).data().toString().toStdString());
    }
    return out;
  }
  Lines SenderEntryCaptions() const {
    Lines out;
    for (QAction* a : frame->SenderMenu()->actions())
      out.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
    return out;
  }
  // The position is cast to an index into MenuEntries, so it must not be negative.
  QAction* Entry(int position) const { return frame->MenuEntries()[static_cast<std::size_t>(position)]; }
  // The fixture is built anew for each test, so every test gets its own empty temp folder.
  std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

  QTemporaryDir dir;
  ui::ScriptedPrompts prompts;
  std::unique_ptr<TEventListView> frame;
  Lines changes, forwarded;
  // Counts the events added through Add and sets their times.
  int clock = 0;
};

}  // namespace qor::eventlog::test
