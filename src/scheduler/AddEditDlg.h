// The modal dialog in which a person adds a scheduled event or changes one. It shows the fields the
// chosen frequency needs, filters what is typed, enables OK when the input is complete, and on OK
// writes the event into the control's document itself; the control then reloads the event.
//
// Ownership: made by the control for one use, on the stack, with the control's form as parent.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <string>

#include "platform/datetime/DateTime.h"
#include "platform/ui/Prompts.h"
#include "support/LcsXInifile.h"

namespace qor::scheduler {

// What the dialog needs of the control that opens it.
class IAddEditOwner {
 public:
  virtual support::TLcsXInifile& Settings() = 0;
  virtual void ReportError(int32_t id, const std::string& eventName, const std::string& description) = 0;
  virtual ui::IPrompts& Prompts() = 0;
  virtual const platform::LocaleFormats& Locale() const = 0;
  virtual double LocalNow() = 0;  // the control's clock, as a DATE
  virtual void DisableSelectionButtons() = 0;

 protected:
  ~IAddEditOwner() = default;
};

class TfrmAddEdit : public QDialog {
 public:
  explicit TfrmAddEdit(IAddEditOwner& owner, QWidget* parent = nullptr);

  // Adding: today's date and the current time in the pickers, "Once" chosen; `order` is written as
  // the event's Order.
  void PrepareAdd(int32_t order);
  // Editing: the event's values in the fields. False when the event cannot be shown (a time the
  // locale does not read, a Once event without a date); `reason` then says why.
  bool LoadEvent(const std::string& name, int32_t order, std::string& reason);
  // The control's Commands text, cut at ";", as the command box's items.
  void OfferCommands(const std::string& commands);

  bool Saved() const { return saved_; }
  const std::string& SavedName() const { return savedName_; }

  void reject() override;  // Escape and Cancel

  QGroupBox* EventsGroupBox;
  QLabel* EnabledLabel;
  QCheckBox* EnabledCheckBox;
  QLabel* NameLabel;
  QLineEdit* NameEdit;
  QLabel* CommandLabel;
  QComboBox* CommandComboBox;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QGroupBox* ScheduleGroupBox;
  QLabel* FrequencyLabel;
  QComboBox* FrequencyComboBox;
  QLabel* DateLabel;
  QDateEdit* DatePicker;
  QComboBox* DateComboBox;
  QLineEdit* DateEdit;
  QLabel* TimeLabel;
  QTimeEdit* TimePicker;
  QLineEdit* TimeEdit;

 private:
  void ApplyLayout();  // by the frequency chosen; empties the edits first
  void UpdateOk();
  void OkClick();
  // Today as the control's clock has it.
  QDate Today();

  IAddEditOwner& owner_;
  std::string editedName_;  // empty when adding
  int32_t order_ = 0;
  bool readOnly_ = false, periodConfigOnly_ = false;
  bool saved_ = false;
  std::string savedName_;
};

}  // namespace qor::scheduler
