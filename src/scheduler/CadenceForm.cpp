// The scheduler control's form: its event filter, the wiring of its list, buttons and menu, the
// selection-dependent states, and what the buttons and menu items do.
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QTreeWidget>
#include <algorithm>

#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ActiveForm.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/QtText.h"
#include "scheduler/CadenceParts.h"
#include "scheduler/EventSettings.h"
#include "scheduler/QtTexts.h"
#include "support/LcsXInifile.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

namespace {

// Subtracted from the cursor's x to place the add/edit dialog left of the pointer, clamped at 0: a
// button click at x 400 gives 400 - 550, so x 0; a menu click at x 400 gives 200.
constexpr int kButtonOffset = 550, kMenuOffset = 200;

}  // namespace

// The form can be null here while it is being rebuilt after its destruction. Every branch except
// key presses returns false, so the watched widget still gets its event. Clicks count only on the
// form itself, not its children.
bool FormEvents::eventFilter(QObject* watched, QEvent* e) {
  TCadenceForm* form = control_.form_;
  if (!form) return false;
  switch (e->type()) {
    case QEvent::MouseButtonRelease:
      if (watched == form) Guarded([&] { control_.RaiseSimple(EVENT_OnClick, &ICadence3XEvents::OnClick); });
      return false;
    case QEvent::MouseButtonDblClick:
      if (watched == form)
        Guarded([&] { control_.RaiseSimple(EVENT_OnDblClick, &ICadence3XEvents::OnDblClick); });
      return false;
    case QEvent::FocusIn:
      // Focus returning to the list restores the button states for the selected row without moving
      // the focus to New.
      if (watched == form->EventsListView)
        Guarded([&] {
          int row = form->SelectedRow();
          if (row >= 0) control_.ApplySelectionStates(row, false);
        });
      return false;
    case QEvent::KeyPress:
      return KeyPress(watched, static_cast<QKeyEvent*>(e));
    default:
      return false;
  }
}

// The key press is passed on with replaying_, and the helper's answer decides whether the event is
// consumed; the control's key handler runs under Guarded like every other handler.
bool FormEvents::KeyPress(QObject* watched, QKeyEvent* e) {
  return ui::FormKeyPress(watched, e, replaying_,
                          [this](int16_t& key) { Guarded([&] { control_.RaiseKeyPress(key); }); });
}

QWidget* TCadence3X::Form() {
  return form_;
}

// Selection buttons are disabled last because a new form has no selected row; this also clears the
// remembered selection.
void TCadence3X::BuildForm() {
  form_ = new TCadenceForm;
  form_->SetBorderStyle(borderStyle_);
  form_->ButtonPanel->setVisible(visibleButtons_);
  form_->LayOutButtons(closeButton_);
  ConnectForm();
  DisableSelectionButtons();
}

// The filter goes onto the form and each child that exists now; a widget added later gets no
// filter. Every connection uses link as its context, so resetting link_ cuts them all. The on
// helper wraps a handler in Guarded.
void TCadence3X::ConnectForm() {
  FormEvents* link = link_.get();
  TCadenceForm* f = form_;
  f->installEventFilter(link);
  for (QWidget* w : f->findChildren<QWidget*>()) w->installEventFilter(link);
  QTreeWidget* list = f->EventsListView;
  auto on = [link](auto handler) { return [link, handler] { link->Guarded(handler); }; };
  QObject::connect(list, &QTreeWidget::itemSelectionChanged, link, on([this] { SelectionChanged(); }));
  QObject::connect(list, &QTreeWidget::itemClicked, link, [this, link](QTreeWidgetItem* item) {
    // Only a mouse click passes focusNew true; keyboard selection arrives through
    // itemSelectionChanged with false.
    link->Guarded([&] { ApplySelectionStates(form_->EventsListView->indexOfTopLevelItem(item), true); });
  });
  QObject::connect(list, &QTreeWidget::itemChanged, link, [this, link](QTreeWidgetItem*, int column) {
    // Column 0 carries the check boxes; edits in other columns are not reported.
    if (column == 0) link->Guarded([&] { CheckBoxesChanged(); });
  });
  QObject::connect(list, &QWidget::customContextMenuRequested, link,
                   [this, link](const QPoint& at) { link->Guarded([&] { ShowPopup(at); }); });
  QObject::connect(f->btnClose, &QPushButton::clicked, link, on([this] {
                     RaiseSimple(EVENT_OnCloseButtonClick, &ICadence3XEvents::OnCloseButtonClick);
                   }));
  QObject::connect(f->btnNew, &QPushButton::clicked, link, on([this] { NewClick(kButtonOffset); }));
  QObject::connect(f->btnEdit, &QPushButton::clicked, link, on([this] { EditClick(kButtonOffset); }));
  QObject::connect(f->btnUp, &QPushButton::clicked, link, on([this] { MoveSelected(-1); }));
  QObject::connect(f->btnDown, &QPushButton::clicked, link, on([this] { MoveSelected(1); }));
  QObject::connect(f->btnDelete, &QPushButton::clicked, link, on([this] { DeleteClick(); }));
  QObject::connect(f->btnExecute, &QPushButton::clicked, link, on([this] { ExecuteClick(); }));
  QObject::connect(f->NewMenuItem, &QAction::triggered, link, on([this] { NewClick(kMenuOffset); }));
  QObject::connect(f->EditMenuItem, &QAction::triggered, link, on([this] { EditClick(kMenuOffset); }));
  QObject::connect(f->DeleteMenuItem, &QAction::triggered, link, on([this] { DeleteClick(); }));
  QObject::connect(f->ExecuteMenuItem, &QAction::triggered, link, on([this] { ExecuteClick(); }));
  ui::ConnectFormActivation([this]() -> QWidget* { return form_; }, link,
                            [this, link](bool active) {
                              link->Guarded([&] {
                                if (active)
                                  RaiseSimple(EVENT_OnActivate, &ICadence3XEvents::OnActivate);
                                else
                                  RaiseSimple(EVENT_OnDeactivate, &ICadence3XEvents::OnDeactivate);
                              });
                            });
  // A host that destroyed the form with its own window gets a new one.
  QObject::connect(f, &QObject::destroyed, link, [this, link] {
    // During destruction the form goes with the control, so no replacement is built.
    if (destroying_) return;
    link->Guarded([&] {
      BuildForm();
      // An empty reason lays the new form's list out again from what the control has already read,
      // without rereading the document.
      ReloadEvents({}, {});
    });
  });
}

// The selection is cleared even without a form. New stays enabled because it needs no selection.
void TCadence3X::DisableSelectionButtons() {
  selectedIndex_ = -1;
  selectedName_.clear();
  selectedCaption_.clear();
  if (!form_) return;
  for (QPushButton* b : {form_->btnEdit, form_->btnDelete, form_->btnUp, form_->btnDown, form_->btnExecute})
    b->setEnabled(false);
  for (QAction* a : {form_->EditMenuItem, form_->DeleteMenuItem, form_->ExecuteMenuItem})
    a->setEnabled(false);
  form_->btnNew->setEnabled(true);
  form_->NewMenuItem->setEnabled(true);
}

void TCadence3X::SelectionChanged() {
  const int row = form_->SelectedRow();
  if (row < 0)
    DisableSelectionButtons();
  else
    ApplySelectionStates(row, false);
}

void TCadence3X::ApplySelectionStates(int index, bool focusNew) {
  // An out-of-range index leaves the selection and every button state as they were.
  if (index < 0 || index >= form_->RowCount()) return;
  selectedIndex_ = index;
  selectedName_ = form_->RowName(index);
  selectedCaption_ = ui::ToCodePage(form_->EventsListView->topLevelItem(index)->text(0));
  for (QPushButton* b : {form_->btnExecute, form_->btnEdit, form_->btnNew}) b->setEnabled(true);
  for (QAction* a : {form_->NewMenuItem, form_->EditMenuItem, form_->ExecuteMenuItem}) a->setEnabled(true);
  // Delete is offered when the row's event is no longer in the document, or when it is neither
  // ReadOnly nor PeriodConfigOnly.
  const bool deletable = !EventExists(selectedName_) || !Protected(selectedName_);
  form_->btnDelete->setEnabled(deletable);
  form_->DeleteMenuItem->setEnabled(deletable);
  const int count = form_->RowCount();
  // With 3 rows, index 0 disables Up only, index 2 disables Down only, and index 1 enables both.
  form_->btnUp->setEnabled(index > 0);
  form_->btnDown->setEnabled(index < count - 1);
  // Only after a click: moving through the list with the keys keeps the focus in the list.
  if (focusNew && visibleButtons_) form_->btnNew->setFocus();
}

// Every row is compared with what was read; only rows whose check box differs are written to the
// document, the stored reading and the record, each with its own OnChangeEvent. Rows whose name is
// not known are skipped. Row i of rows_ must be row i of the form.
void TCadence3X::CheckBoxesChanged() {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const std::string name = rows_[i].name;
    StoredEvent* s = Known(name);
    const bool checked = form_->RowChecked(i);
    if (!s || s->enabled == checked) continue;
    TEventSettings(*ini_, name).SetEnabled(checked);
    s->enabled = checked;
    if (EventRec* r = core_.Find(name)) {
      r->enabled = checked;  // the next firing stays as it was
      // Only millisecond events have a timer of their own, so only theirs must follow the new
      // state.
      if (r->frequency == kEveryMillisecond) ApplyTimer(*r);
    }
    RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, name);
  }
}

// The form's rows and rows_ are moved the same way so their indexes stay aligned; Renumber then
// writes the new order to the document. Moving row 2 by -1 puts it at 1; a move past either end
// does nothing.
void TCadence3X::MoveSelected(int step) {
  const int from = form_->SelectedRow();
  const int to = from + step;
  if (from < 0 || to < 0 || to >= form_->RowCount()) return;
  form_->MoveRow(from, to);
  ListedRow moved = std::move(rows_[from]);
  rows_.erase(rows_.begin() + from);
  rows_.insert(rows_.begin() + to, std::move(moved));
  form_->SelectRow(to);
  ApplySelectionStates(to, false);
  form_->EventsListView->setFocus();
  Renumber();
}

int TCadence3X::RunDialog(QDialog& dialog) {
  // Tests install a runner that answers the dialog instead of running it modally.
  return runDialog_ ? runDialog_(dialog) : dialog.exec();
}

// Nothing is raised when the dialog is not saved.
void TCadence3X::NewClick(int leftOffset) {
  TfrmAddEdit dialog(*this, form_);
  dialog.setWindowTitle(L(StringId::CadenceAddEvent));
  dialog.PrepareAdd(form_->RowCount());
  dialog.OfferCommands(commands_);
  dialog.btnCancel->setFocus();
  const QPoint at = QCursor::pos();
  dialog.move(std::max(0, at.x() - leftOffset), at.y());
  RunDialog(dialog);
  if (!dialog.Saved()) return;
  const std::string name = dialog.SavedName();
  if (EventExists(name)) Remember(ReadEvent(name));  // what a handler asks of the control is true already
  RaiseNamed(EVENT_OnAddedEvent, &ICadence3XEvents::OnAddedEvent, name);
  try {
    // A first firing that cannot be computed leaves the event listed but unscheduled, and is
    // reported as OnError 8 instead of escaping the click.
    ReloadEvents("Add Event", name);
  } catch (const EScheduleError&) {
    RaiseError(kErrorInvalidDateTime, name, "Invalid date/time format");
  }
}

void TCadence3X::EditClick(int leftOffset) {
  const int index = form_->SelectedRow();
  const std::string name = form_->RowName(index);
  if (index < 0 || !EventExists(name)) return;
  TfrmAddEdit dialog(*this, form_);
  dialog.setWindowTitle(L(StringId::CadenceEditEvent));
  dialog.OfferCommands(commands_);
  std::string reason;
  // A stored date or time the dialog cannot read ends the edit with OnError 8 before the dialog is
  // shown.
  if (!dialog.LoadEvent(name, index, reason)) {
    RaiseError(kErrorInvalidDateTime, name, "Invalid date/time format");
    return;
  }
  dialog.btnCancel->setFocus();
  const QPoint at = QCursor::pos();
  dialog.move(std::max(0, at.x() - leftOffset), at.y());
  RunDialog(dialog);
  if (!dialog.Saved()) return;
  if (EventExists(name)) Remember(ReadEvent(name));
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, name);
  // Suspended() reports true while the edited event's record is removed and rebuilt.
  suspended_ = true;
  RemoveRecord(name);
  try {
    ReloadEvents("Edit Event", name);
  } catch (const EScheduleError&) {
    RaiseError(kErrorInvalidDateTime, name, "Invalid date/time format");
  }
  suspended_ = false;
  // The edited row is reselected by its old index and the focus goes back to the list.
  form_->SelectRow(index);
  form_->EventsListView->setFocus();
}

void TCadence3X::DeleteClick() {
  const int index = form_->SelectedRow();
  const std::string name = form_->RowName(index);
  if (index < 0 || !EventExists(name)) return;
  TEventSettings ev(*ini_, name);
  const bool readOnly = ev.ReadOnly(), periodOnly = ev.PeriodConfigOnly();
  // An event that is both ReadOnly and PeriodConfigOnly raises both errors before the delete is
  // refused.
  if (readOnly) RaiseError(kErrorReadOnly, name, "Event is ReadOnly");
  if (periodOnly) RaiseError(kErrorPeriodConfigOnly, name, "Event is PeriodConfigurableOnly");
  if (readOnly || periodOnly) return;
  const std::string caption = ui::ToCodePage(form_->EventsListView->topLevelItem(index)->text(0));
  const std::string question =
      platform::FormatString(LoadString(StringId::CadenceDeleteQuestion), caption.c_str());
  if (Prompts().MessageBox(LoadString(StringId::ConfirmCaption), question, ui::MessageButtons::YesNo,
                           ui::MessageIcon::Question) != ui::Answer::Yes)
    return;
  // OnDeletedEvent is raised only after the section is erased, but before the record and the row
  // are removed.
  ini_->EraseSection(std::string(kEventsSection) + "." + name);
  RaiseNamed(EVENT_OnDeletedEvent, &ICadence3XEvents::OnDeletedEvent, name);
  RemoveRecord(name);
  ReloadEvents("Delete", name);
  Renumber();
}

void TCadence3X::ExecuteClick() {
  const int index = form_->SelectedRow();
  if (index < 0) return;
  // Execute takes the row's caption, its column-0 text in the code page, not the event's name.
  Execute(ui::ToCodePage(form_->EventsListView->topLevelItem(index)->text(0)));
}

void TCadence3X::ShowPopup(const QPoint& at) {
  // The request's position is in viewport coordinates, so it is mapped to screen coordinates for
  // the menu.
  form_->EventHandlingPopupMenu->popup(form_->EventsListView->viewport()->mapToGlobal(at));
}

ui::IPrompts& TCadence3X::Prompts() {
  // Prompts set by the host take precedence; otherwise Qt prompts over the current form are made
  // once and reused from then on.
  if (prompts_) return *prompts_;
  if (!qtPrompts_) qtPrompts_ = std::make_unique<ui::QtPrompts>(form_);
  return *qtPrompts_;
}

}  // namespace qor::scheduler
