// The event information window of ChronicleNT3X: one row of the list in a read-only text field, with
// up-down buttons that walk the rows (up to the newer row above, down to the older one below) and
// select each in the list.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QToolButton>

namespace qor::eventlog {

class TChronicleNT3;

// Up-down buttons: a position between a minimum and a maximum, moved by an increment per click of
// the up button (its opposite for the down button), without wrapping.
class TUpDown : public QWidget {
 public:
  explicit TUpDown(QWidget* parent);
  void SetRange(int minimum, int maximum);
  void SetIncrement(int increment) { increment_ = increment; }
  int Position() const { return position_; }
  void SetPosition(int position);
  std::function<void(int position)> onClick;

  QToolButton* btnUp;
  QToolButton* btnDown;

 private:
  void Step(int delta);
  int minimum_ = 0, maximum_ = 0, position_ = 0, increment_ = 1;
};

class TFEventInfo : public QDialog {
 public:
  TFEventInfo(TChronicleNT3& control, int row, QWidget* parent);
  int Row() const { return row_; }

  QPlainTextEdit* memEvent;
  TUpDown* udEvent;

 private:
  void ShowRow(int row);

  TChronicleNT3& control_;
  int row_ = -1;
};

}  // namespace qor::eventlog
