// The test program's one dialog: the messenger and the ChronicleX event log embedded, the message
// string with Send, the statistics, echo and autosend, and the messenger's connection settings.
// Window elements are named by role (MessageEdit, SendButton, ...; docs/messenger.md lists them).
//
// Ownership: the dialog owns the two controls' wrappers and releases them in its destructor, before
// Qt deletes the dialog's children, so each control takes its own window out of the layout.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hosts/CPostrider.h"
#include "hosts/TChronicleX.h"
#include "messenger_test/TPostriderRules.h"
#include "platform/ui/Prompts.h"

class QAction;

namespace qor::tpostrider {

class CTPostriderDlg : public QDialog {
 public:
  // The fields a person changes; each change takes every field first (see FieldChanged).
  enum class Field { Message, Echo, Period, Autosend, Timeout, Remote, Me, QueueWarningSize };

  // Creates both controls in their initial state and applies `options` as if typed. Throws
  // hosts::Error saying why when a control cannot be created.
  explicit CTPostriderDlg(const StartOptions& options = {}, QWidget* parent = nullptr);
  ~CTPostriderDlg() override;

  // Questions to a person (the range message); null: Qt's message box over the dialog.
  void SetPrompts(ui::IPrompts* prompts) { prompts_ = prompts; }
  // How the program's about box runs (default: QDialog::exec); tests answer it.
  void SetDialogRunner(std::function<int(QDialog&)> runner) { runDialog_ = std::move(runner); }
  // The file whose version block the program's about box shows (default: the running program).
  void SetVersionFile(std::string file) { versionFile_ = std::move(file); }
  // Every line the log gets, as it gets it.
  std::function<void(const LogEntry&)> onLogLine;

  // A field was changed (its editing finished, or a box was clicked): takes every field; when one
  // cannot be taken, shows why, puts the focus on it and applies nothing; else applies to the
  // messenger what differs from what it was given last, and `field` itself in any case.
  void FieldChanged(Field field);
  void SendMessage();  // "&Send" and every autosend tick
  void GetSize();      // "Get size"
  void ClearAll();     // "&Clear"
  void ShowAbout();    // "&About TPostrider..."
  void ShowMessengerAbout();  // "About &Postrider ActiveX Control..."

  const Counters& Statistics() const { return tally_.Get(); }
  hosts::CPostrider& Messenger() { return *messenger_; }
  hosts::TChronicleX& Log() { return *log_; }
  bool Autosending() const { return autosend_.isActive(); }
  int AutosendInterval() const { return autosend_.interval(); }

  QLineEdit *MessageEdit, *RecvEdit, *SentEdit, *AckEdit, *ErrorEdit, *QueueWarningEdit, *PeriodEdit,
      *TimeoutEdit, *RemoteEdit, *MeEdit, *QueueWarningSizeEdit, *QueueSizeEdit;
  QPushButton *SendButton, *ClearButton, *GetSizeButton;
  QCheckBox *EchoCheckBox, *AutosendCheckBox, *CanReceiveCheckBox;
  QAction *AboutAction, *AboutMessengerAction;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The log's height in dialog units: as designed, and the least it gives way to.
  static constexpr int kLogDesignUnits = 145, kLogMinimumUnits = 40;

  struct Taken {
    int32_t period = 0, timeout = 0, queueWarningSize = 0;
    std::string remote, me;
  };

  void BuildWindow();
  void StartControls(const StartOptions& options);
  void ApplyOptions(const StartOptions& options);
  void HearMessenger();
  void AddToLog(const LogEntry& entry);
  void ShowCounters();
  void ShowCanReceive();
  // After a restart of the listener: one line on standard error when it could not listen.
  void ListenerRestarted();
  std::optional<Taken> TakeFields();
  void Refuse(QLineEdit* field, const std::string& message);
  ui::IPrompts& Prompts();
  void Guarded(const std::function<void()>& work);

  std::unique_ptr<hosts::CPostrider> messenger_;
  std::unique_ptr<hosts::TChronicleX> log_;
  EventTally tally_;
  QTimer autosend_;  // timer 0
  Taken applied_;    // what the messenger and the timer were given last
  bool refusing_ = false;
  ui::IPrompts* prompts_ = nullptr;
  std::unique_ptr<ui::IPrompts> qtPrompts_;
  std::function<int(QDialog&)> runDialog_;
  std::string versionFile_;
};

}  // namespace qor::tpostrider
