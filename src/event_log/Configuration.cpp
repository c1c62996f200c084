/*
 * Builds a modal dialog that edits part of the control's settings. The constructor lays out the
 * colour and font group, a group of logging, size, time format and switch settings, and the OK and
 * Cancel buttons. Every time the dialog is shown, `showEvent` reloads the fields from the control,
 * so stale edits from an earlier showing never carry over. OK applies each field through its own
 * setter, gathers the failures into one message box and then closes; Cancel closes without
 * applying anything. The dialog holds the control by reference and reaches its prompts through it,
 * so the control must outlive the dialog.
 */
#include "event_log/Configuration.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "event_log/ChronicleNT3.h"
#include "platform/ui/QtText.h"

namespace qor::eventlog {

namespace {


QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

}  // namespace

// `control_` is a reference, and every load and apply goes straight to the live control.
TfrmConfiguration::TfrmConfiguration(TChronicleNT3& control, QWidget* parent) : QDialog(parent), control_(control) {
  setObjectName("frmConfiguration");
  setWindowTitle("Configuration");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont small = font();
  // The dialog's font is set to 8 points for every child widget.
  small.setPointSize(8);  // the fixed client area holds every caption at this size
  setFont(small);
  // Captures the control by reference and asks it for its prompts each time a chooser opens.
  auto prompts = [&control]() -> ui::IPrompts& { return control.Prompts(); };

  gbFonts = new TFontsAndColors(prompts, this);

  gbMisc = new QGroupBox("Miscellaneous ", this);
  gbMisc->setObjectName("gbMisc");
  auto* misc = new QGridLayout(gbMisc);
  // The log file row takes grid rows 0 and 1 of the group, so the next widgets start at row 2.
  logFile_ = std::make_unique<TLogFileRow>(gbMisc, misc, 0, prompts, "Log files (*.log)|*.log|Text files (*.txt)|*.txt");
  // These aliases point at widgets owned by `gbMisc`; `logFile_` holds only their connections'
  // state.
  chkLogging = logFile_->chkLogging;
  edtLogFile = logFile_->edtLogFile;
  btnLogFile = logFile_->btnLogFile;
  spnEventlogSize = new QSpinBox(gbMisc);
  spnEventlogSize->setObjectName("spnEventlogSize");
  // Sizes range from 0 to 10000 in steps of 25.
  spnEventlogSize->setRange(0, 10000);
  spnEventlogSize->setSingleStep(25);
  misc->addWidget(new QLabel("Eventlog size:", gbMisc), 2, 0);
  misc->addWidget(spnEventlogSize, 2, 1, 1, 2);
  edtTimeFormat = new QLineEdit(gbMisc);
  edtTimeFormat->setObjectName("edtTimeFormat");
  misc->addWidget(new QLabel("Time format:", gbMisc), 3, 0);
  misc->addWidget(edtTimeFormat, 3, 1, 1, 2);
  chkEnablePopupDelete = Check(gbMisc, "chkEnablePopupDelete", "Enable deleting from popup menu");
  chkNTEventLogAlarms = Check(gbMisc, "chkNTEventLogAlarms", "Add alarms also in NT event log");
  chkNTEventLogWarnings = Check(gbMisc, "chkNTEventLogWarnings", "Add warnings also in NT event log");
  chkAddAllEvents = Check(gbMisc, "chkAddAllEvents", "Add all events to memory");
  chkSaveHistory = Check(gbMisc, "chkSaveHistory", "Save history");
  // The five check boxes take rows 4 to 8, each spanning all three columns.
  int row = 4;
  for (QCheckBox* c : {chkEnablePopupDelete, chkNTEventLogAlarms, chkNTEventLogWarnings, chkAddAllEvents, chkSaveHistory})
    misc->addWidget(c, row++, 0, 1, 3);
  misc->setColumnStretch(1, 1);

  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  for (QPushButton* b : {btnOK, btnCancel}) b->setFixedWidth(75);
  // Applies the fields and then closes, even when some settings failed; those failures have
  // already been shown.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    ApplyToControl();
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addStretch();
  auto* left = new QVBoxLayout;
  left->addWidget(gbFonts);
  left->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  // The two groups share the width in the ratio 10 to 11; the button column takes only what it
  // needs.
  layout->addLayout(left, 10);
  layout->addWidget(gbMisc, 11);
  layout->addLayout(buttons);
  setFixedSize(543, 304);
}

TfrmConfiguration::~TfrmConfiguration() = default;

void TfrmConfiguration::showEvent(QShowEvent* e) {
  LoadFromControl();
  QDialog::showEvent(e);
}

void TfrmConfiguration::LoadFromControl() {
  TEventListView& l = control_.List();
  chkEnablePopupDelete->setChecked(l.EnablePopupClear());
  chkLogging->setChecked(l.Logging());
  edtLogFile->setText(ui::FromFileName(l.LogFile()));
  chkNTEventLogAlarms->setChecked(control_.NT().EnableAlarms());
  chkNTEventLogWarnings->setChecked(control_.NT().EnableWarnings());
  // A size outside the spin box's range is clamped: 20000 shows as 10000, and OK then writes 10000
  // back.
  spnEventlogSize->setValue(std::clamp(l.MaxNoOfEvents(), spnEventlogSize->minimum(), spnEventlogSize->maximum()));
  gbFonts->Load(control_.BackColor(), control_.FontColor(), control_.FontName());
  chkAddAllEvents->setChecked(l.AddAllEventsToMemory());
  edtTimeFormat->setText(ui::FromCodePage(l.TimeFormat()));
  chkSaveHistory->setChecked(l.SaveHistory());
}

void TfrmConfiguration::ApplyToControl() {
  TEventListView& l = control_.List();
  TChronicleNT3& c = control_;
  NTEventLog& nt = c.NT();
  // Each setting on its own: one that fails (a registration the registry refuses) is told to the
  // person once the rest are in.
  std::string failures;
  // Runs one setter and catches only std::exception; each message is appended on a new line, so
  // two failures "A" and "B" give "A\nB".
  auto step = [&](const std::function<void()>& set) {
    try {
      set();
    } catch (const std::exception& e) {
      failures += std::string(failures.empty() ? "" : "\n") + e.what();
    }
  };
  step([&] { l.SetLogFile(ui::ToFileName(edtLogFile->text())); });
  step([&] { l.SetLogging(chkLogging->isChecked()); });
  step([&] { l.SetMaxNoOfEvents(spnEventlogSize->value()); });
  step([&] { l.SetEnablePopupClear(chkEnablePopupDelete->isChecked()); });
  step([&] { nt.SetEnableAlarms(chkNTEventLogAlarms->isChecked()); });
  step([&] { nt.SetEnableWarnings(chkNTEventLogWarnings->isChecked()); });
  step([&] { c.SetBackColor(gbFonts->BackColor()); });
  step([&] { c.SetFontColor(gbFonts->FontColor()); });
  step([&] { c.SetFontName(gbFonts->FontName()); });
  step([&] { l.SetAddAllEventsToMemory(chkAddAllEvents->isChecked()); });
  step([&] { l.SetTimeFormat(ui::ToCodePage(edtTimeFormat->text())); });
  step([&] { l.SetSaveHistory(chkSaveHistory->isChecked()); });
  // One message box lists every failure, with the dialog's title as its caption.
  if (!failures.empty())
    c.Prompts().MessageBox(ui::ToCodePage(windowTitle()), failures, ui::MessageButtons::Ok, ui::MessageIcon::Error);
}

}  // namespace qor::eventlog
