// The four property pages of ChronicleNT3X, in their order: Captions, NT Event Log, Fonts and
// Miscellaneous. Each loads its fields from the control through the dispatch interface, by name,
// when it is shown, marks itself modified on every edit or click, and writes the fields back when
// the host applies it; a property call that fails is passed over.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <memory>

#include "event_log/ConfigWidgets.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/QtPrompts.h"

namespace qor::eventlog {

// A page whose choosers ask through prompts it is given (Qt's dialogs over the page by default).
class TChoosingPage : public ui::PropertyPage {
 public:
  explicit TChoosingPage(QWidget* parent);
  void SetPrompts(ui::IPrompts* prompts) { prompts_ = prompts; }
  ui::IPrompts& Prompts() { return prompts_ ? *prompts_ : qtPrompts_; }

 protected:
  // A line edit in `grid` at `row`, with its label; edits mark the page modified.
  QLineEdit* Field(QGridLayout* grid, int row, const char* caption, const char* name);
  QCheckBox* Check(QGridLayout* grid, int row, const char* caption, const char* name);

 private:
  ui::IPrompts* prompts_ = nullptr;
  ui::QtPrompts qtPrompts_;
};

class TChronicleNT3XCaptionsPropertyPage : public TChoosingPage {
 public:
  explicit TChronicleNT3XCaptionsPropertyPage(QWidget* parent = nullptr);
  QString Caption() const override { return "Column Captions"; }
  void Load(automation::IDispatch& control) override;
  void Apply(automation::IDispatch& control) override;
  QLineEdit* edtTime;
  QLineEdit* edtSender;
  QLineEdit* edtEvent;
};

class TChronicleNT3XNTEventLogPropertyPage : public TChoosingPage {
 public:
  explicit TChronicleNT3XNTEventLogPropertyPage(QWidget* parent = nullptr);
  QString Caption() const override { return "NT Event Log"; }
  void Load(automation::IDispatch& control) override;
  void Apply(automation::IDispatch& control) override;
  QCheckBox* chkAlarms;
  QCheckBox* chkWarnings;
  QLineEdit* edtMachineName;
  QLineEdit* edtAppName;
  QLineEdit* edtMessageFilePath;
  QLineEdit* edtMessageFileCat;
  QLineEdit* edtMessageFileMsg;
  QLineEdit* edtLogName;
  QLineEdit* edtNumCat;
};

class TChronicleNT3XFontsPropertyPage : public TChoosingPage {
 public:
  explicit TChronicleNT3XFontsPropertyPage(QWidget* parent = nullptr);
  QString Caption() const override { return "Fonts"; }
  void Load(automation::IDispatch& control) override;
  void Apply(automation::IDispatch& control) override;
  TFontsAndColors* gbFonts;
};

class TChronicleNT3XMiscPropertyPage : public TChoosingPage {
 public:
  explicit TChronicleNT3XMiscPropertyPage(QWidget* parent = nullptr);
  ~TChronicleNT3XMiscPropertyPage() override;
  QString Caption() const override { return "Miscellaneous"; }
  void Load(automation::IDispatch& control) override;
  void Apply(automation::IDispatch& control) override;
  QCheckBox* chkLogging;
  QLineEdit* edtLogFile;
  QPushButton* btnLogFile;
  QSpinBox* spnEventlogSize;
  QCheckBox* chkEnablePopupDelete;

 private:
  std::unique_ptr<TLogFileRow> logFile_;
};

}  // namespace qor::eventlog
