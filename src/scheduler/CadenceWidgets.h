// The visible parts of the scheduler control: its form (the list of events, the column of buttons
// and the popup menu) and its about box. Thin: the control (CadenceImpl) connects to them and
// decides everything.
#pragma once

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "support/AboutFrame.h"

namespace qor::scheduler {

class TCadenceForm : public QFrame {
 public:
  explicit TCadenceForm(QWidget* parent = nullptr);

  // One row of the list: the event's section name (kept with the item), caption, check box and the
  // Frequency and Scheduled columns.
  struct Row {
    std::string name, caption;
    bool enabled = false;
    std::string frequency, scheduled;
  };
  // Replaces the rows, top first, without reporting check box changes, and fits the columns.
  void FillList(const std::vector<Row>& rows);
  // One row in or out, without reporting check box changes; the columns are fitted once the event
  // loop next turns, so that a run of changes measures them once.
  void InsertRow(int index, const Row& row);
  void RemoveRow(int index);
  // No row selected and none current, as after FillList, without reporting it.
  void ClearSelection();
  int RowCount() const { return EventsListView->topLevelItemCount(); }
  std::string RowName(int index) const;
  bool RowChecked(int index) const;
  int SelectedRow() const;  // -1 without a selection
  // Moves a row one place up or down, with its texts and check box, and keeps it selected.
  void MoveRow(int from, int to);
  void SelectRow(int index);

  // The buttons at their places, with or without "Close" on top.
  void LayOutButtons(bool withClose);
  // 0 none, 1 single, 2 sunken, 3 raised.
  void SetBorderStyle(int style);

  QTreeWidget* EventsListView;
  QWidget* ButtonPanel;
  QPushButton* btnClose;
  QPushButton* btnNew;
  QPushButton* btnEdit;
  QPushButton* btnUp;
  QPushButton* btnDown;
  QPushButton* btnDelete;
  QPushButton* btnExecute;
  QMenu* EventHandlingPopupMenu;
  QAction* NewMenuItem;
  QAction* EditMenuItem;
  QAction* DeleteMenuItem;
  QAction* ExecuteMenuItem;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void FitColumns();
  bool fitPending_ = false;
};

// "About Cadence": the about frame of the scheduler library and an OK button.
class TfrmAboutCadence : public support::TAboutBox {
 public:
  explicit TfrmAboutCadence(QWidget* parent = nullptr);
  support::TFrameAbout* FrameAbout;
};

}  // namespace qor::scheduler
