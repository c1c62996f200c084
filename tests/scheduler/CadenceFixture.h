// A scheduler control on a pinned clock, with every event it raises recorded as a readable line and
// every question to a person answered from a script.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "Dates.h"
#include "platform/com/Unknown.h"
#include "platform/resources/Resources.h"
#include "platform/ui/ScriptedPrompts.h"
#include "scheduler/CadenceImpl.h"
#include "scheduler/CadenceWidgets.h"

namespace qor::scheduler::test {

using Lines = std::vector<std::string>;

// Each callback appends one readable line to events. onScheduled, when set, runs after its line is
// recorded.
struct Recorder : ICadence3XEvents {
  Lines events;
  std::function<void(const std::string& name)> onScheduled;
  void OnActivate() override { events.push_back("Activate"); }
  void OnClick() override { events.push_back("Click"); }
  void OnCreate() override { events.push_back("Create"); }
  void OnScheduledEvent(const std::string& name, const std::string& command) override {
    events.push_back("Scheduled " + name + " " + command);
    if (onScheduled) onScheduled(name);
  }
  void OnDblClick() override { events.push_back("DblClick"); }
  void OnDestroy() override { events.push_back("Destroy"); }
  void OnDeactivate() override { events.push_back("Deactivate"); }
  void OnError(int32_t id, const std::string& name, const std::string& text) override {
    events.push_back("Error " + std::to_string(id) + " " + name + ": " + text);
  }
  void OnChangeEvent(const std::string& name) override { events.push_back("Change " + name); }
  void OnCloseButtonClick() override { events.push_back("Close"); }
  // Only the key's value is logged; the recorder never changes key.
  void OnKeyPress(int16_t& key) override { events.push_back("Key " + std::to_string(key)); }
  void OnAddedEvent(const std::string& name) override { events.push_back("Added " + name); }
  void OnDeletedEvent(const std::string& name) override { events.push_back("Deleted " + name); }
  // Returns the lines so far and empties the list, so each check sees only what happened since the
  // previous Take.
  Lines Take() { return std::exchange(events, {}); }
};

// Widgets need an application; the suite makes one for all its tests.
inline void EnsureWidgetApplication() {
  // Static because QApplication keeps argc and argv for its whole life. Later calls find the
  // existing instance and create nothing.
  static int argc = 1;
  static char name[] = "test_scheduler";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class CadenceFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureWidgetApplication(); }

  // English is fixed, and an unscripted question fails the test. The clock lambda reads reading
  // through this, so SetNow changes what the control sees on its next call. The dialog runner
  // fails the test unless answerDialog is set, and otherwise returns what answerDialog returns.
  CadenceFixture() {
    platform::SetUiLanguageForTesting(platform::kLanguageEnglish);
    prompts.SetOnUnexpected([](const std::string& q) { ADD_FAILURE() << "unexpected question: " << q; });
    control = com::ComPtr<TCadence3X>(new TCadence3X);
    control->SetEventSink(&rec);
    control->SetClock([this] { return reading; });
    control->SetLocaleFormats(platform::LocaleFormats{});
    control->SetPrompts(&prompts);
    control->SetDialogRunner([this](QDialog& d) {
      if (!answerDialog) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return 0;
      }
      return answerDialog(d);
    });
  }
  ~CadenceFixture() override {
    // The sink is detached before the control is released, so anything raised while it is
    // destroyed is not recorded.
    if (control) control->SetEventSink(nullptr);
    control.Reset();
    platform::SetUiLanguageForTesting(0);
  }

  // The offset defaults to 3600, the same value as the initial reading.
  void SetNow(const char* local, int32_t offset = 3600) { reading = {At(local), offset}; }
  // One tick of the control's own 500 ms timer, through its signal, at the pinned time.
  void Tick() {
    // The timer is found by its object name under the control's timers.
    auto* timer = control->Timers()->findChild<QTimer*>("EventTimer");
    ASSERT_NE(timer, nullptr);
    // Emitting timeout directly runs the tick handlers synchronously, at the pinned time, without
    // waiting 500 ms.
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
  }
  TCadenceForm& Form() { return *static_cast<TCadenceForm*>(control->Form()); }
  // The list as shown: caption, check, frequency and scheduled text per row.
  Lines Rows() {
    Lines rows;
    QTreeWidget* list = Form().EventsListView;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      // Each row reads as "caption [x] frequency | scheduled text", with "[ ]" when unchecked.
      rows.push_back(item->text(0).toStdString() + (item->checkState(0) == Qt::Checked ? " [x] " : " [ ] ") +
                     item->text(1).toStdString() + " | " + item->text(2).toStdString());
    }
    return rows;
  }
  std::string Doc() { return control->ConfigXML(); }
  bool Add(const std::string& name, int32_t frequency, const std::string& date, const std::string& time,
           int32_t period, bool enabled = true) {
    // The command is always "do " followed by the name, so a Scheduled line shows which event
    // fired.
    return control->SetScheduledEvent(name, "do " + name, frequency, date, time, period, enabled);
  }

  // Starts the clock at 2026-03-10 10:00 with the same 3600 offset that SetNow uses by default.
  ClockReading reading{At("2026-03-10 10:00:00.000"), 3600};
  Recorder rec;
  ui::ScriptedPrompts prompts;
  std::function<int(QDialog&)> answerDialog;
  com::ComPtr<TCadence3X> control;
};

}  // namespace qor::scheduler::test
