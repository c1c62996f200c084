#include "event_log/EventListView.h"

#include <QAbstractTableModel>
#include <QActionGroup>
#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "event_log/EventLogFile.h"
#include "platform/datetime/DateTime.h"
#include "platform/datetime/QtDateTime.h"
#include "platform/resources/Resources.h"
#include "platform/ui/OleColor.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/QtText.h"

namespace qor::eventlog {

using platform::StringId;

namespace {

QPixmap DrawImage(const std::function<void(QPainter&)>& draw) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  return QPixmap::fromImage(image);
}

}  // namespace

const std::vector<QPixmap>& EventImages() {
  static const std::vector<QPixmap> images = [] {
    std::vector<QPixmap> list;
    list.push_back(DrawImage([](QPainter& p) {  // information: a speech bubble with a blue "i"
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(0.5, 0.5, 15, 11.5), 3.5, 3.5);
      QPainterPath tail;
      tail.moveTo(3.5, 11.5);
      tail.lineTo(3, 15.5);
      tail.lineTo(7.5, 11.5);
      p.setPen(QPen(QColor(70, 90, 130), 1));
      p.setBrush(Qt::white);
      p.drawPath(bubble.united(tail));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(20, 70, 200));
      p.drawEllipse(QRectF(6.6, 2.2, 2.8, 2.6));
      p.drawRect(QRectF(6.8, 5.6, 2.4, 5));
    }));
    list.push_back(DrawImage([](QPainter& p) {  // warning: a yellow triangle with "!"
      QPolygonF triangle({QPointF(8, 0.8), QPointF(15.4, 14.8), QPointF(0.6, 14.8)});
      p.setPen(QPen(QColor(120, 90, 0), 1));
      p.setBrush(QColor(255, 210, 0));
      p.drawPolygon(triangle);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.drawRect(QRectF(7, 4.5, 2, 6));
      p.drawRect(QRectF(7, 11.5, 2, 2));
    }));
    list.push_back(DrawImage([](QPainter& p) {  // alarm: a red disc with a white cross
      p.setPen(QPen(QColor(130, 0, 0), 1));
      p.setBrush(QColor(220, 20, 20));
      p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
      p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
      p.drawLine(QPointF(11, 5), QPointF(5, 11));
    }));
    return list;
  }();
  return images;
}

namespace {

// The level column is 30 pixels wide: the style's margins around icon and text would cut the
// digit off, so the cell puts the icon 2 pixels in and the digit right after it.
class LevelCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    opt.state &= ~QStyle::State_HasFocus;  // a focus frame around the empty text would sit beside the icon
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);  // background, selection, focus
    const QRect r = option.rect;
    const QPixmap image = index.data(Qt::DecorationRole).value<QPixmap>();
    p->drawPixmap(r.left() + 2, r.top() + (r.height() - image.height()) / 2, image);
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active)  ? QPalette::Active
                                                                                : QPalette::Inactive;
    p->save();
    p->setFont(option.font);
    p->setPen(option.palette.color(group, option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                 : QPalette::Text));
    p->drawText(r.adjusted(image.width() + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    p->restore();
  }
};

QString Shown(const std::string& text) { return ui::FromCodePage(ShownText(text)); }

}  // namespace

std::string ShownText(std::string_view text, std::size_t limit) {
  // A text may hold line breaks and other control characters; a row shows it on one line, as the
  // log file writes it.
  const std::string_view head = text.substr(0, limit);
  std::string shown = OneLineText(head);
  // (A text the list kept cut names the size of the whole one.)
  if (head.size() < text.size()) shown += " \x85 (" + std::to_string(KeptTextSize(text)) + " bytes)";
  return shown;
}

// The rows of the view, top first, as a flat table. New rows go in at the top and old ones leave
// at the bottom, both O(1); a rebuild is one model reset.
class EventRowsModel : public QAbstractTableModel {
 public:
  struct Row {
    const TEventRec* event;
    std::string time;
  };

  explicit EventRowsModel(QObject* parent) : QAbstractTableModel(parent) {
    captions_ = {QString(), ui::FromResource(StringId::EventListTime), ui::FromResource(StringId::EventListSender),
                 ui::FromResource(StringId::EventListEvent)};
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (!row.event) return {};  // the bottom row in the middle of a shift
    if (role == Qt::DecorationRole && index.column() == 0)
      return EventImages()[static_cast<std::size_t>(EventListCore::ImageIndex(row.event->Level))];
    if (role == Qt::ToolTipRole && index.column() == 3) return Shown(row.event->Description);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case 0: return ui::FromCodePage(EventListCore::LevelText(row.event->Level));
      case 1: return ui::FromCodePage(row.time);
      case 2: return Shown(row.event->Sender);
      default: return Shown(row.event->Description);
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
      return captions_[static_cast<std::size_t>(section)];
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void InsertTop(const TEventRec* event, std::string time) {
    if (shiftPending_ && !rebuilding_) {
      // The bottom row left in this update: every row moves down by one, told as changed data.
      shiftPending_ = false;
      rows_.pop_back();
      rows_.push_front({event, std::move(time)});
      emit dataChanged(index(0, 0), index(rowCount() - 1, 3), {Qt::DisplayRole, Qt::DecorationRole});
      return;
    }
    if (!rebuilding_) beginInsertRows({}, 0, 0);
    rows_.push_front({event, std::move(time)});
    if (!rebuilding_) endInsertRows();
  }
  // `mayShift`: the view holds no selection or current row that would have to follow the rows.
  void RemoveAt(std::size_t i, bool mayShift) {
    if (mayShift && updating_ > 0 && !rebuilding_ && !shiftPending_ && i + 1 == rows_.size()) {
      // Kept, without its event, until the update puts a row on top (a shift) or ends (a removal).
      rows_[i].event = nullptr;
      shiftPending_ = true;
      return;
    }
    SettleShift();
    if (!rebuilding_) beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!rebuilding_) endRemoveRows();
  }
  int RowOf(const TEventRec* event) const {
    for (std::size_t i = rows_.size(); i-- > 0;)
      if (rows_[i].event == event) return static_cast<int>(i);
    return -1;
  }
  void RemoveAll() {
    shiftPending_ = false;
    if (!rebuilding_) beginResetModel();
    rows_.clear();
    if (!rebuilding_) endResetModel();
  }
  void BeginRebuild() {
    if (rebuilding_++ == 0) {
      SettleShift();
      beginResetModel();
    }
  }
  void EndRebuild() {
    if (--rebuilding_ == 0) endResetModel();
  }
  void BeginUpdate() { ++updating_; }
  void EndUpdate() {
    if (--updating_ == 0) SettleShift();
  }
  // A bottom row left without a new row on top: the view hears of the removal now.
  void SettleShift() {
    if (!shiftPending_) return;
    shiftPending_ = false;
    RemoveAt(rows_.size() - 1, false);
  }

  const Row& At(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  QString Caption(int column) const { return captions_[static_cast<std::size_t>(column)]; }
  void SetCaption(int column, const QString& caption) {
    captions_[static_cast<std::size_t>(column)] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
  }

 private:
  std::deque<Row> rows_;
  std::array<QString, 4> captions_;
  int rebuilding_ = 0;
  int updating_ = 0;
  bool shiftPending_ = false;
};

TEventListView::TEventListView(QWidget* parent, EventListOptions options)
    : QWidget(parent),
      EventListCore(static_cast<IEventRows&>(*this), &platform::Now, std::move(options)),
      view_(new QTableView(this)),
      model_(new EventRowsModel(this)),
      popup_(new QMenu(this)),
      prompts_(std::make_unique<ui::QtPrompts>(this)),
      backColor_(ui::kColorWindow),
      fontColor_(ui::kColorWindowText) {
  setObjectName("EventListView");
  SetPrompts(prompts_.get());
  SetLocale(platform::LocaleFormatsOf(QLocale()));
  auto collator = std::make_shared<QCollator>(QLocale());
  collator->setCaseSensitivity(Qt::CaseInsensitive);
  SetCompare([collator](std::string_view a, std::string_view b) { return collator->compare(ui::FromCodePage(std::string(a)), ui::FromCodePage(std::string(b))); });

  view_->setObjectName("ListView");
  view_->setModel(model_);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setShowGrid(false);
  view_->setWordWrap(false);
  view_->setCornerButtonEnabled(false);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FitRowHeight();
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setIconSize(QSize(16, 16));
  view_->setItemDelegateForColumn(0, new LevelCellDelegate(view_));
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = view_->horizontalHeader();
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionsMovable(false);
  header->setStretchLastSection(true);
  // The level column is as wide as its icon needs, not as the style's minimum for text would make it.
  header->setMinimumSectionSize(20);
  header->resizeSection(0, 30);
  FitColumns();
  ApplyColors();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { popup_->popup(view_->viewport()->mapToGlobal(pos)); });
  connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && onRowDoubleClicked) onRowDoubleClicked(index.row());
  });
  BuildMenu();
  MenuChanged();
}

TEventListView::~TEventListView() {
  // The rows go before the events they show.
  model_->RemoveAll();
}

QAction* TEventListView::AddEntry(const QString& caption, int tag, std::function<void()> action, bool checkable) {
  QAction* a = popup_->addAction(caption);
  a->setProperty("tag", tag);
  a->setCheckable(checkable);
  connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
  entries_.push_back(a);
  return a;
}

void TEventListView::BuildMenu() {
  using ui::FromResource;
  const bool full = Options().fullMenu;
  auto separator = [this] { entries_.push_back(popup_->addSeparator()); };
  popup_->setObjectName("PopupMenu");
  AddEntry(FromResource(StringId::EventListShowAlarms), 2, [this] { ClickLevelEntry(elAlarm); }, true);
  AddEntry(FromResource(StringId::EventListShowWarnings), 1, [this] { ClickLevelEntry(elWarning); }, true);
  separator();
  for (int level = 1; level <= 3; ++level)
    AddEntry(ui::FromCodePage(platform::FormatString(platform::LoadString(StringId::EventListShowInfoLevel), level)),
             0, [this, level] { ClickLevelEntry(level); }, true);
  separator();
  QAction* all = AddEntry(FromResource(StringId::EventListShowAllSenders), 0, [this] { ClickShowAllSenders(); }, true);
  senderMenu_ = new QMenu(FromResource(StringId::EventListShowOnlySender), popup_);
  senderMenu_->setObjectName("SenderMenu");
  QAction* only = popup_->addMenu(senderMenu_);
  only->setProperty("tag", kSenderEntriesTag);
  only->setCheckable(true);
  entries_.push_back(only);
  auto* radio = new QActionGroup(popup_);
  radio->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  radio->addAction(all);
  radio->addAction(only);
  separator();
  AddEntry(FromResource(full ? StringId::EventListSetLogSize : StringId::EventListSetLogSizeShort), 3,
           [this] { AskLogSize(); });
  AddEntry(FromResource(full ? StringId::EventListEmptyLog : StringId::EventListEmptyLogShort), 4, [this] { Clear(); });
  AddEntry(FromResource(full ? StringId::EventListDeleteSelected : StringId::EventListDeleteSelectedShort), 5,
           [this] { DeleteSelected(); });
  if (!full) return;
  AddEntry(FromResource(StringId::EventListFreeze), 0, [this] { ClickFreeze(); }, true);
  separator();
  AddEntry(FromResource(StringId::EventListConfiguration), 0, [this] {
    if (onConfiguration) onConfiguration();
  });
  separator();
  AddEntry(FromResource(StringId::EventListCopyMessage), 0, [this] {
    if (onCopyMessage) onCopyMessage();
  });
  AddEntry(FromResource(StringId::EventListCopyLog), 0, [this] {
    if (onCopyLog) onCopyLog();
  });
  separator();
  AddEntry(FromResource(StringId::EventListAddAllToMemory), 0, [this] { ClickAddAllEventsToMemory(); }, true);
}

void TEventListView::MenuChanged() {
  entries_[ShowAlarmsEntry]->setChecked(ShowsLevel(elAlarm));
  entries_[ShowWarningsEntry]->setChecked(ShowsLevel(elWarning));
  entries_[ShowInfo1Entry]->setChecked(ShowsLevel(elInfo1));
  entries_[ShowInfo2Entry]->setChecked(ShowsLevel(elInfo2));
  entries_[ShowInfo3Entry]->setChecked(ShowsLevel(elInfo3));
  entries_[ShowAllSendersEntry]->setChecked(ShowAllSendersChecked());
  entries_[ShowOnlyThisSenderEntry]->setChecked(ShowOnlyThisSenderChecked());
  for (QAction* a : entries_) {
    const int tag = a->property("tag").toInt();
    if (tag >= 4 && tag <= 6) a->setEnabled(EnablePopupClear());
  }
  if (Options().fullMenu) {
    entries_[FreezeEntry]->setChecked(Freeze());
    entries_[AddAllEntry]->setChecked(AddAllEventsToMemory());
  }
  const std::vector<SenderEntry>& wanted = SenderEntries();
  if (wanted == shownSenderEntries_) return;
  senderMenu_->clear();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // The caption shows the sender as it is: "&" is doubled so the menu takes it for no accelerator.
    QAction* a = senderMenu_->addAction(ui::FromCodePage(wanted[i].sender).replace("&", "&&"));
    a->setProperty("tag", 0);
    a->setCheckable(Options().checkSenderEntries);
    a->setChecked(wanted[i].checked);
    connect(a, &QAction::triggered, this, [this, i] { PickSenderEntry(i); });
  }
  shownSenderEntries_ = wanted;
}

int TEventListView::RowCount() const { return model_->rowCount(); }

TEventListView::RowText TEventListView::RowTexts(int row) const {
  const EventRowsModel::Row& r = model_->At(row);
  if (!r.event) return {};  // a row leaving in the middle of an add
  return {r.time, r.event->Sender, r.event->Description};
}

const TEventRec* TEventListView::RowEvent(int row) const { return model_->At(row).event; }

int TEventListView::SelectedRow() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TEventListView::SelectRow(int row) {
  view_->setCurrentIndex(model_->index(row, 0));
  view_->selectionModel()->select(model_->index(row, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TEventListView::InsertTop(const TEventRec* event, std::string timeText) {
  model_->InsertTop(event, std::move(timeText));
}
void TEventListView::RemoveRow(int row) {
  if (row < 0) return;
  // The view would move its current row to a neighbour and scroll there, laying out every row
  // once per event when a full list drops its oldest row; a row that leaves takes the current
  // mark with it instead.
  QItemSelectionModel* selection = view_->selectionModel();
  if (selection->currentIndex().row() == row) selection->clearCurrentIndex();
  model_->RemoveAt(static_cast<std::size_t>(row), !selection->hasSelection() && !selection->currentIndex().isValid());
}
void TEventListView::RemoveRowOf(const TEventRec* event) { RemoveRow(model_->RowOf(event)); }
void TEventListView::RemoveBottomRow() { RemoveRow(model_->rowCount() - 1); }
void TEventListView::RemoveAllRows() { model_->RemoveAll(); }
const TEventRec* TEventListView::SelectedEvent() const {
  const int row = SelectedRow();
  return row < 0 ? nullptr : model_->At(row).event;
}
void TEventListView::BeginRebuild() { model_->BeginRebuild(); }
void TEventListView::EndRebuild() { model_->EndRebuild(); }
void TEventListView::BeginUpdate() { model_->BeginUpdate(); }
void TEventListView::EndUpdate() { model_->EndUpdate(); }

void TEventListView::SetBusy(bool busy) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

QString TEventListView::TimeCaption() const { return model_->Caption(1); }
QString TEventListView::SenderCaption() const { return model_->Caption(2); }
QString TEventListView::EventCaption() const { return model_->Caption(3); }
void TEventListView::SetTimeCaption(const QString& caption) { SetCaption(1, caption); }
void TEventListView::SetSenderCaption(const QString& caption) { SetCaption(2, caption); }
void TEventListView::SetEventCaption(const QString& caption) { SetCaption(3, caption); }

void TEventListView::SetCaption(int column, const QString& caption) {
  if (caption == model_->Caption(column)) return;
  model_->SetCaption(column, caption);
  NotifyChange(EventListSetting::Captions);
}

void TEventListView::SetBackColor(uint32_t color) {
  if (color == backColor_) return;
  backColor_ = color;
  ApplyColors();
  NotifyChange(EventListSetting::BackColor);
}

void TEventListView::SetFontColor(uint32_t color) {
  if (color == fontColor_) return;
  fontColor_ = color;
  ApplyColors();
  NotifyChange(EventListSetting::FontColor);
}

void TEventListView::ApplyColors() {
  // System colours come from the application's palette, so they follow its style.
  QPalette pal = view_->palette();
  const QColor back = ui::ResolveOleColor(backColor_), text = ui::ResolveOleColor(fontColor_);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Base, back);
    pal.setColor(g, QPalette::Text, text);
    if (Options().hideSelectionWithoutFocus && g == QPalette::Inactive) {
      pal.setColor(g, QPalette::Highlight, back);
      pal.setColor(g, QPalette::HighlightedText, text);
    }
  }
  view_->setPalette(pal);
}

QString TEventListView::FontName() const { return view_->font().family(); }
void TEventListView::SetFontName(const QString& name) {
  if (name == FontName()) return;
  QFont f = view_->font();
  f.setFamily(name);
  view_->setFont(f);
  FitRowHeight();
  FitColumns();
  NotifyChange(EventListSetting::FontName);
}

int TEventListView::FontSize() const { return view_->font().pointSize(); }
void TEventListView::SetFontSize(int points) {
  QFont f = view_->font();
  f.setPointSize(points > 0 ? points : 8);
  view_->setFont(f);
  FitRowHeight();
  FitColumns();
}

void TEventListView::FitColumns() {
  // As the style lays out a cell: the text between a margin on either side (QCommonStyle's item
  // view text margin), plus a pixel each side for rounding of fractional advances.
  const int margin = 2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 2;
  const QFontMetrics text = view_->fontMetrics();
  QHeaderView* header = view_->horizontalHeader();
  // 28 December 2088, 20:08:08: two-digit day, month, hour, minute and second, so that the
  // locale's formats show their widest numbers.
  const std::optional<double> sample = platform::TryEncodeDateTime({2088, 12, 28, 20, 58, 58, 0});
  const std::string time = TimeText(sample.value_or(0));
  auto fit = [&](int column, const std::string& widest) {
    const int cell = text.horizontalAdvance(ui::FromCodePage(widest)) + margin;
    header->resizeSection(column, std::max(cell, header->sectionSizeHint(column)));
  };
  fit(1, time);
  fit(2, kWidestSender);
}

void TEventListView::showEvent(QShowEvent* event) {
  // The host has set the locale, time format and font by now.
  if (!shown_) FitColumns();
  shown_ = true;
  QWidget::showEvent(event);
}

void TEventListView::FitRowHeight() {
  // Fixed rows, tall enough for the font and the 16-pixel images: the table never measures a row.
  view_->verticalHeader()->setDefaultSectionSize(std::max(view_->fontMetrics().height() + 4, 18));
}

}  // namespace qor::eventlog
