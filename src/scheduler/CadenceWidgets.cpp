/*
 * Builds the scheduler's event form: a three-column list of events, a fixed-width column of
 * buttons to its right and a popup menu. It keeps the list's rows in step with calls from the
 * control. Rows come in as Row values through FillList, InsertRow and MoveRow, and go back out as
 * indexes, section names and check states. Each name rides with its item in a data role that no
 * column shows. The row changes made here run under a signal blocker, so the list reports only
 * what a person does, and column widths are refitted on every resize and after inserts, with a run
 * of inserts fitted once through fitPending_.
 */
#include "scheduler/CadenceWidgets.h"

#include <algorithm>

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/com/Identifiers.h"
#include "platform/resources/Resources.h"
#include "platform/ui/ActiveForm.h"
#include "platform/ui/QtText.h"
#include "scheduler/QtTexts.h"
#include "support/FileUtil.h"

namespace qor::scheduler {

using platform::LoadString;
using platform::StringId;

namespace {

// Pixel sizes of the button column: Up and Down each take kHalfWidth, so the two of them share one
// 75-pixel row.
constexpr int kPanelWidth = 79, kButtonWidth = 75, kButtonHeight = 25, kHalfWidth = 35;
// This works out to 2, so a full-width button spans pixels 2 to 77 of the 79-pixel panel.
constexpr int kButtonLeft = kPanelWidth - kButtonWidth - 2;  // anchored to the right
// The item data role on column 0 that holds the event's section name; RowName reads it back, since
// the caption shown in that column is a separate text.
constexpr int kNameRole = Qt::UserRole;

// Buttons are placed by hand in LayOutButtons with no layout, so each gets its size here;
// auto-default is turned off so that no button acts as a default button for Enter.
QPushButton* MakeButton(QWidget* parent, const char* name, StringId caption) {
  auto* b = new QPushButton(L(caption), parent);
  b->setObjectName(name);
  b->resize(kButtonWidth, kButtonHeight);
  b->setAutoDefault(false);
  return b;
}

// Each action is appended, so the menu shows its items in the order they are made.
QAction* MakeItem(QMenu* menu, const char* name, StringId caption) {
  QAction* a = menu->addAction(L(caption));
  a->setObjectName(name);
  return a;
}

}  // namespace

TCadenceForm::TCadenceForm(QWidget* parent) : QFrame(parent) {
  setObjectName("Cadence3X");
  resize(560, 240);  // room for the Scheduled texts of the longer frequencies beside a name
  QFont small = font();
  small.setPointSize(8);  // the buttons' captions fit their 75 and 35 pixels
  setFont(small);

  EventsListView = new QTreeWidget(this);
  EventsListView->setObjectName("EventsListView");
  EventsListView->setColumnCount(3);
  // The column order Name, Frequency, Scheduled must match the order of the texts ItemOf puts in
  // each item.
  EventsListView->setHeaderLabels({L(StringId::CadenceColumnName), L(StringId::CadenceColumnFrequency),
                                   L(StringId::CadenceColumnScheduled)});
  EventsListView->setRootIsDecorated(false);
  EventsListView->setItemsExpandable(false);
  EventsListView->setUniformRowHeights(true);
  // One row at a time, chosen whole; SelectedRow relies on there being at most one selected item.
  EventsListView->setSelectionMode(QAbstractItemView::SingleSelection);
  EventsListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With no in-place editing, sorting off and the header not clickable, the row order is the one
  // FillList, InsertRow and MoveRow set.
  EventsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  EventsListView->setSortingEnabled(false);
  EventsListView->header()->setSectionsClickable(false);
  EventsListView->header()->setSectionsMovable(false);
  // These are starting widths only; FitColumns replaces all three once rows come in or the form is
  // resized.
  EventsListView->setColumnWidth(0, 130);
  EventsListView->setColumnWidth(1, 120);
  // The list emits customContextMenuRequested instead of showing a menu of its own; showing
  // EventHandlingPopupMenu there is left to whoever connects that signal.
  EventsListView->setContextMenuPolicy(Qt::CustomContextMenu);

  ButtonPanel = new QWidget(this);
  ButtonPanel->setObjectName("ButtonPanel");
  // The width is fixed, so the list, added with stretch 1 below, takes all the width the panel
  // does not.
  ButtonPanel->setFixedWidth(kPanelWidth);
  btnClose = MakeButton(ButtonPanel, "btnClose", StringId::CadenceClose);
  btnNew = MakeButton(ButtonPanel, "btnNew", StringId::CadenceNew);
  btnEdit = MakeButton(ButtonPanel, "btnEdit", StringId::CadenceEdit);
  btnUp = MakeButton(ButtonPanel, "btnUp", StringId::CadenceUp);
  btnDown = MakeButton(ButtonPanel, "btnDown", StringId::CadenceDown);
  btnDelete = MakeButton(ButtonPanel, "btnDelete", StringId::CadenceDelete);
  btnExecute = MakeButton(ButtonPanel, "btnExecute", StringId::CadenceExecute);
  // Up and Down are half width and share a row; LayOutButtons puts Down against the right end.
  btnUp->resize(kHalfWidth, kButtonHeight);
  btnDown->resize(kHalfWidth, kButtonHeight);

  EventHandlingPopupMenu = new QMenu(this);
  EventHandlingPopupMenu->setObjectName("EventHandlingPopupMenu");
  NewMenuItem = MakeItem(EventHandlingPopupMenu, "NewMenuItem", StringId::CadenceMenuNew);
  EditMenuItem = MakeItem(EventHandlingPopupMenu, "EditMenuItem", StringId::CadenceMenuEdit);
  DeleteMenuItem = MakeItem(EventHandlingPopupMenu, "DeleteMenuItem", StringId::CadenceMenuDelete);
  ExecuteMenuItem = MakeItem(EventHandlingPopupMenu, "ExecuteMenuItem", StringId::CadenceMenuExecute);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(EventsListView, 1);
  layout->addWidget(ButtonPanel);
  // The form starts without Close until the control asks for it.
  LayOutButtons(false);
}

void TCadenceForm::LayOutButtons(bool withClose) {
  // Vertical places: with Close 1, 33, 65, 97, 129, 185; without it everything moves up one place
  // and Execute sits at 162.
  const int shift = withClose ? 0 : 32;
  btnClose->setVisible(withClose);
  // Close keeps its place even while hidden, so showing it again needs only the call with true.
  btnClose->move(kButtonLeft, 1);
  btnNew->move(kButtonLeft, 33 - shift);
  btnEdit->move(kButtonLeft, 65 - shift);
  btnUp->move(kButtonLeft, 97 - shift);
  // kButtonLeft + 75 - 35 = 42, so Up spans 2 to 37 and Down 42 to 77: a 5-pixel gap, with Down
  // ending where the full-width buttons do.
  btnDown->move(kButtonLeft + kButtonWidth - kHalfWidth, 97 - shift);
  btnDelete->move(kButtonLeft, 129 - shift);
  btnExecute->move(kButtonLeft, withClose ? 185 : 162);
}

void TCadenceForm::SetBorderStyle(int style) { ui::SetActiveFormBorder(*this, style); }

namespace {

// Builds an unparented item that the list owns once it is inserted; the texts go through
// FromCodePage because Row holds 8-bit text.
QTreeWidgetItem* ItemOf(const TCadenceForm::Row& r) {
  auto* item = new QTreeWidgetItem({ui::FromCodePage(r.caption), ui::FromCodePage(r.frequency), ui::FromCodePage(r.scheduled)});
  item->setData(0, kNameRole, ui::FromCodePage(r.name));
  // Selectable and checkable but not editable: a click toggles the check box, while the texts stay
  // as set.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  // The check box sits in column 0, which is the one RowChecked reads.
  item->setCheckState(0, r.enabled ? Qt::Checked : Qt::Unchecked);
  return item;
}

}  // namespace

void TCadenceForm::FillList(const std::vector<Row>& rows) {
  const QSignalBlocker quiet(EventsListView);  // check boxes set here are not a person's clicks
  // clear deletes every old item, so pointers to earlier items must not be kept across a refill.
  EventsListView->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const Row& r : rows) items.push_back(ItemOf(r));
  EventsListView->addTopLevelItems(items);
  // Fitting here also clears fitPending_, so a deferred fit still queued by InsertRow then does
  // nothing.
  FitColumns();
}

void TCadenceForm::InsertRow(int index, const Row& row) {
  const QSignalBlocker quiet(EventsListView);
  EventsListView->insertTopLevelItem(index, ItemOf(row));
  // Several inserts before the event loop turns share one fit: the first sets fitPending_ and
  // queues the timer, the rest return here. E.g. three InsertRow calls in one handler measure the
  // columns once.
  if (fitPending_) return;
  fitPending_ = true;
  // A zero-delay single shot runs once control returns to the event loop; with this as its context
  // it is dropped if the form is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // If FillList, a resize or another fit ran in the meantime, FitColumns has already cleared
    // fitPending_ and this does nothing.
    if (fitPending_) FitColumns();
  });
}

void TCadenceForm::RemoveRow(int index) {
  const QSignalBlocker quiet(EventsListView);
  // takeTopLevelItem gives nullptr for an index with no row, and deleting nullptr does nothing.
  // The columns are not refitted after a removal.
  delete EventsListView->takeTopLevelItem(index);
}

void TCadenceForm::ClearSelection() {
  const QSignalBlocker quiet(EventsListView);
  // Current item and selection are separate in Qt, so clearing only one would leave the other;
  // SelectedRow reads the selection.
  EventsListView->setCurrentItem(nullptr);
  EventsListView->clearSelection();
}

void TCadenceForm::FitColumns() {
  // Clearing the flag first tells any fit still queued by InsertRow that the work is done.
  fitPending_ = false;
  // Each column as wide as its texts; when the three do not fit, the Name column gives way (its
  // texts end in "...") down to its caption, so that the Scheduled texts, which say when, stay
  // whole. The header measures a bounded number of rows, so this stays cheap for long lists.
  int wanted[3];
  for (int column : {0, 1, 2}) {
    // Each column is first sized to its contents so that its width can be read back, with 12
    // pixels of margin added.
    EventsListView->resizeColumnToContents(column);
    wanted[column] = EventsListView->columnWidth(column) + 12;
  }
  // A hidden list has no laid-out viewport yet, so the room is estimated from the form: its width,
  // less the panel when it is shown, less the list's frame on both sides.
  const int room = EventsListView->isVisible()
                       ? EventsListView->viewport()->width()
                       : width() - (ButtonPanel->isHidden() ? 0 : ButtonPanel->width()) - 2 * EventsListView->frameWidth();
  // The Name column never shrinks below its header text plus margin, and never grows past its own
  // contents.
  const int nameFloor =
      std::min(wanted[0], EventsListView->header()->sectionSizeHint(0) + 12);
  // E.g. with wanted widths of 150, 130 and 200 in 481 pixels, 151 are left, so Name gets its full
  // 150. In 400 pixels only 70 are left; with a header hint of 40 the floor is 52, so Name gets
  // 70. Frequency and Scheduled always keep their full widths.
  const int name = std::max(nameFloor, std::min(wanted[0], room - wanted[1] - wanted[2]));
  EventsListView->setColumnWidth(0, name);
  EventsListView->setColumnWidth(1, wanted[1]);
  EventsListView->setColumnWidth(2, wanted[2]);
}

void TCadenceForm::resizeEvent(QResizeEvent* e) {
  // The base class goes first, then a refit, so the Name column gives way or grows with the new
  // width.
  QFrame::resizeEvent(e);
  FitColumns();
}

std::string TCadenceForm::RowName(int index) const {
  const QTreeWidgetItem* item = EventsListView->topLevelItem(index);
  // This is the section name, not the caption, and it is empty for an index with no row.
  return item ? ui::ToCodePage(item->data(0, kNameRole).toString()) : std::string();
}

bool TCadenceForm::RowChecked(int index) const {
  const QTreeWidgetItem* item = EventsListView->topLevelItem(index);
  // Only Qt::Checked counts, and an index with no row reads as unchecked.
  return item && item->checkState(0) == Qt::Checked;
}

int TCadenceForm::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = EventsListView->selectedItems();
  // With single selection there is at most one selected item, and its top-level index is the row.
  return selected.isEmpty() ? -1 : EventsListView->indexOfTopLevelItem(selected.front());
}

void TCadenceForm::SelectRow(int index) {
  QTreeWidgetItem* item = EventsListView->topLevelItem(index);
  // An index with no row leaves the selection as it was. These changes are not blocked, so
  // selection signals reach whatever is connected.
  if (!item) return;
  EventsListView->setCurrentItem(item);
  item->setSelected(true);
}

void TCadenceForm::MoveRow(int from, int to) {
  // Indexes outside the rows, or a move to the same place, leave the list untouched.
  if (from < 0 || to < 0 || from >= RowCount() || to >= RowCount() || from == to) return;
  const QSignalBlocker quiet(EventsListView);
  QTreeWidgetItem* item = EventsListView->takeTopLevelItem(from);
  // The target index counts rows after the removal: with four rows, MoveRow(1, 2) takes row 1 out
  // and inserts it at 2, after the old row 2, so the two swap places.
  EventsListView->insertTopLevelItem(to, item);
}

// The frame is made without a parent and handed to TAboutBox, together with the registered library
// for the Cadence3X class id.
TfrmAboutCadence::TfrmAboutCadence(QWidget* parent)
    : support::TAboutBox(parent, L(StringId::CadenceAbout),
                         new support::TFrameAbout(nullptr, support::RegisteredLibrary(com::CLSID_Cadence3X.ToString()),
                                                  support::TFrameAbout::Lookup::SilentFallback)) {
  setObjectName("frmAboutCadence");
  // The pointer is looked up among the box's children after construction; findChild leaves it null
  // if the frame is not one of them.
  FrameAbout = findChild<support::TFrameAbout*>();
}

}  // namespace qor::scheduler
