/*
 * Builds the event information window and its up-down control. TUpDown keeps a position clamped to
 * its range and reports only real moves through onClick. TFEventInfo wires that callback to
 * ShowRow, which selects the row in the control's list, shows the row's line in the text field and
 * puts the sender and time in the title.
 */
#include "event_log/EventInfo.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "event_log/ChronicleNT3.h"
#include "platform/resources/Resources.h"
#include "platform/ui/QtText.h"

namespace qor::eventlog {

namespace {
}  // namespace

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  setObjectName("udEvent");
  btnUp = new QToolButton(this);
  btnUp->setObjectName("btnUp");
  btnUp->setArrowType(Qt::UpArrow);
  btnDown = new QToolButton(this);
  btnDown->setObjectName("btnDown");
  btnDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {btnUp, btnDown}) {
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Fixed 17-pixel-wide buttons that stretch vertically, so the pair fills the height beside the
    // text field.
    b->setFixedWidth(17);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(btnUp);
  layout->addWidget(btnDown);
  // Down steps by the negated increment, so a negative increment reverses which way each button
  // moves.
  connect(btnUp, &QToolButton::clicked, this, [this] { Step(increment_); });
  connect(btnDown, &QToolButton::clicked, this, [this] { Step(-increment_); });
}

void TUpDown::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum collapses the range to the minimum; SetRange(0, -1) for an empty
  // list gives 0..0, and the current position is pulled into the new range.
  maximum_ = std::max(minimum, maximum);
  position_ = std::clamp(position_, minimum_, maximum_);
}

void TUpDown::SetPosition(int position) { position_ = std::clamp(position, minimum_, maximum_); }

void TUpDown::Step(int delta) {
  const int next = std::clamp(position_ + delta, minimum_, maximum_);
  // At either end of the range a click changes nothing and onClick is not called; the buttons
  // never wrap.
  if (next == position_) return;
  position_ = next;
  if (onClick) onClick(position_);
}

TFEventInfo::TFEventInfo(TChronicleNT3& control, int row, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), control_(control) {
  setObjectName("FEventInfo");
  setWindowTitle("Event Information");
  memEvent = new QPlainTextEdit(this);
  memEvent->setObjectName("memEvent");
  memEvent->setReadOnly(true);
  udEvent = new TUpDown(this);
  // The newest row is at the top (index 0), so an increment of -1 makes the up button step to the
  // newer row above.
  udEvent->SetRange(0, control.List().RowCount() - 1);
  udEvent->SetIncrement(-1);
  udEvent->SetPosition(row);
  udEvent->onClick = [this](int position) { ShowRow(position); };
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addWidget(memEvent, 1);
  layout->addWidget(udEvent);
  resize(500, 168);
  const QPoint at = QCursor::pos();
  // Opens with its left edge 200 pixels left of the mouse pointer, at the pointer's height.
  move(at.x() - 200, at.y());
  ShowRow(row);
}

void TFEventInfo::ShowRow(int row) {
  // A row outside the list, such as row 0 of an empty list, leaves the window and row_ unchanged.
  if (row < 0 || row >= control_.List().RowCount()) return;
  row_ = row;
  control_.List().SelectRow(row);
  memEvent->setPlainText(ui::FromCodePage(control_.RowLine(row)));
  const TEventListView::RowText texts = control_.List().RowTexts(row);
  // The title reads "[sender]  @ time", with both texts converted from the code page.
  setWindowTitle(ui::FromCodePage(platform::FormatString("[%s]  @ %s", texts.sender.c_str(), texts.time.c_str())));
}

}  // namespace qor::eventlog
