// The event log controls under test: a real control on the offscreen platform with the clock,
// locale and language pinned, every event it raises recorded as a readable line, questions and
// dialogs answered from a script, a temp folder; for ChronicleNT3X a syslog socket and a registry
// file of its own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "../common/SyslogReceiver.h"
#include "EventLogFixture.h"
#include "event_log/ChronicleNT3.h"
#include "platform/com/Unknown.h"

namespace qor::eventlog::test {

using automation::S_OK;
using automation::SafeArray;
using automation::Variant;
using automation::VT_I4;

struct NTRecorder : IChronicleNT3XEvents {
  Lines events;
  std::function<void()> onConfigChange;
  void OnConfigChange() override {
    events.push_back("ConfigChange");
    if (onConfigChange) onConfigChange();
  }
  void OnAddEvent(int32_t level, double when, const std::string& sender, const std::string& description) override {
    events.push_back("AddEvent " + std::to_string(level) + " " + sender + " " + description +
                     (when == kT0 ? "" : " at another time"));
  }
  Lines Take() { return std::exchange(events, {}); }
};

// A registry file of one test, through QOR_REGISTRY while it lives: a copy of the build's, so the
// registered classes (the store's) are there, and what a test registers stays in its own file.
class ScopedRegistry {
 public:
  explicit ScopedRegistry(const std::string& path) {
    if (const char* before = std::getenv("QOR_REGISTRY")) {
      saved_ = before;
      WriteFile(path, ReadFile(before));
    }
    ::setenv("QOR_REGISTRY", path.c_str(), 1);
  }
  ~ScopedRegistry() {
    if (saved_) ::setenv("QOR_REGISTRY", saved_->c_str(), 1);
    else ::unsetenv("QOR_REGISTRY");
  }

 private:
  std::optional<std::string> saved_;
};

// Either event log control under test, created by the fixture with the recorder as its C++ sink.
template <class Control, class Recorder>
class ControlFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FrameTest::SetUpTestSuite(); }

  ControlFixture() {
    platform::SetUiLanguageForTesting(platform::kLanguageEnglish);
    prompts.SetOnUnexpected([](const std::string& q) { ADD_FAILURE() << "unexpected question: " << q; });
    control = com::ComPtr<Control>(new Control);
    control->SetEventSink(&rec);
    control->SetPrompts(&prompts);
    control->SetClock([] { return kT0; });
    control->List().SetLocale(platform::LocaleFormats{});
    control->SetDialogRunner([this](QDialog& d) {
      if (!answerDialog) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return 0;
      }
      return answerDialog(d);
    });
  }
  ~ControlFixture() override {
    if (control) control->SetEventSink(nullptr);
    control.Reset();
    EXPECT_EQ(prompts.Pending(), 0u) << "a scripted answer was never asked for";
    platform::SetUiLanguageForTesting(0);
  }

  TEventListView& List() { return control->List(); }
  // The memory, oldest first, as "level|sender|description".
  Lines Memory() {
    Lines out;
    for (std::size_t i = 0; i < List().Count(); ++i) {
      const TEventRec& e = List().EventAt(i);
      out.push_back(std::to_string(e.Level) + "|" + e.Sender + "|" + e.Description);
    }
    return out;
  }
  std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

  QTemporaryDir dir;
  Recorder rec;
  ui::ScriptedPrompts prompts;
  std::function<int(QDialog&)> answerDialog;
  com::ComPtr<Control> control;
};

// ChronicleNT3X with a syslog socket and a registry file of the test's own.
class ChronicleTest : public ControlFixture<TChronicleNT3, NTRecorder> {
 protected:
  // Two message files in a folder of the temp dir that the variable QOR_TEST_MESSAGES names.
  std::string ShipMessageFiles() {
    const std::string folder = Path("messages");
    QDir().mkpath(QString::fromStdString(folder));
    WriteFile(folder + "/ChronicleXCatFile.dll", "categories\n");
    WriteFile(folder + "/ChronicleXMsgFile.dll", "messages\n");
    ::setenv("QOR_TEST_MESSAGES", folder.c_str(), 1);
    return "%QOR_TEST_MESSAGES%\\";
  }

  qor::test::SyslogReceiver syslog{dir.path().toStdString()};
  ScopedRegistry registry{dir.path().toStdString() + "/registry.reg"};
};

}  // namespace qor::eventlog::test
