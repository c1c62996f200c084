// The configuration dialog of ChronicleNT3X: the view's colours and font, the log file, the capacity,
// the time format and the switches, loaded from the control when shown and applied through its
// setters on OK. Every chooser goes through the control's prompts.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "event_log/ConfigWidgets.h"

namespace qor::eventlog {

class TChronicleNT3;

class TfrmConfiguration : public QDialog {
 public:
  TfrmConfiguration(TChronicleNT3& control, QWidget* parent);
  ~TfrmConfiguration() override;

  // The values of the control into the fields, as when the dialog is shown.
  void LoadFromControl();
  // The fields into the control through its setters, in the dialog's order; OK does it and closes.
  void ApplyToControl();

  TFontsAndColors* gbFonts;
  QGroupBox* gbMisc;
  QCheckBox* chkLogging;
  QLineEdit* edtLogFile;
  QPushButton* btnLogFile;
  QSpinBox* spnEventlogSize;
  QLineEdit* edtTimeFormat;
  QCheckBox* chkEnablePopupDelete;
  QCheckBox* chkNTEventLogAlarms;
  QCheckBox* chkNTEventLogWarnings;
  QCheckBox* chkAddAllEvents;
  QCheckBox* chkSaveHistory;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TChronicleNT3& control_;
  std::unique_ptr<TLogFileRow> logFile_;
};

}  // namespace qor::eventlog
