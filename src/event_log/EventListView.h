// The event list frame: the report-style list of events (newest first, one icon per level), its
// popup menu, the event image list and the event memory with its rules (EventListCore). Both event
// log controls embed one frame; they fill the hooks for the entries that belong to them
// (configuration, clipboard, the event information window) and report their own settings through
// the same change hook.
//
// Ownership: the frame is a widget owned by its parent; it owns the list view, its model, the menu
// and the events. Rows refer to events and are removed before their events are freed.
#pragma once

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "event_log/EventListCore.h"

class QAction;
class QMenu;
class QTableView;

namespace qor::ui {
class QtPrompts;
}

namespace qor::eventlog {

class EventRowsModel;

// The event image list, 16 by 16, by image index: information (a white speech bubble with a blue
// "i"), warning (a yellow triangle with "!"), alarm (a red disc with a white cross).
const std::vector<QPixmap>& EventImages();

// A row shows at most this many characters of a text. Texts come from peers and may be megabytes
// long; the view elides and shapes a cell's whole text on every repaint, so an unbounded one
// stalls the program. The file and the events keep the whole text; the memory and the copy
// commands up to kKeptTextLimit of it.
inline constexpr std::size_t kShownTextLimit = 2000;
// A text as a row shows it: on one line (OneLineText), and cut after `limit` characters with
// " \x85 (N bytes)" at the end, N the whole text's length (\x85 is the ellipsis in the code page).
std::string ShownText(std::string_view text, std::size_t limit = kShownTextLimit);

// The widest text the sender column is made to fit at its start: a relay's arrow and the longest
// IPv4 computer:port address.
inline constexpr const char* kWidestSender = "<- 255.255.255.255:65535";

class TEventListView : public QWidget, private IEventRows, public EventListCore {
 public:
  // Positions of the popup menu's entries.
  enum MenuEntry {
    ShowAlarmsEntry = 0,
    ShowWarningsEntry = 1,
    ShowInfo1Entry = 3,
    ShowInfo2Entry = 4,
    ShowInfo3Entry = 5,
    ShowAllSendersEntry = 7,
    ShowOnlyThisSenderEntry = 8,
    SetLogSizeEntry = 10,
    EmptyLogEntry = 11,
    DeleteSelectedEntry = 12,
    FreezeEntry = 13,
    ConfigurationEntry = 15,
    CopyMessageEntry = 17,
    CopyLogEntry = 18,
    AddAllEntry = 20,
  };
  static constexpr int kSenderEntriesTag = 1000;

  explicit TEventListView(QWidget* parent = nullptr, EventListOptions options = EventListOptions::ChronicleNT());
  ~TEventListView() override;

  QTableView* ListView() const { return view_; }
  QMenu* PopupMenu() const { return popup_; }
  // The top-level entries in order, separators included; each carries its tag as the property "tag".
  const std::vector<QAction*>& MenuEntries() const { return entries_; }
  QMenu* SenderMenu() const { return senderMenu_; }

  // The rows as shown, top first.
  struct RowText {
    std::string time, sender, description;
  };
  int RowCount() const override;
  RowText RowTexts(int row) const;
  const TEventRec* RowEvent(int row) const;
  int SelectedRow() const;  // -1 without a selection
  void SelectRow(int row);

  // Captions of the last three columns, colours and font of the view; a change reports. Colours are
  // automation colours (platform/ui/OleColor.h), kept as given: a system colour reads back as one.
  QString TimeCaption() const;
  void SetTimeCaption(const QString& caption);
  QString SenderCaption() const;
  void SetSenderCaption(const QString& caption);
  QString EventCaption() const;
  void SetEventCaption(const QString& caption);
  uint32_t BackColor() const { return backColor_; }
  void SetBackColor(uint32_t color);
  uint32_t FontColor() const { return fontColor_; }
  void SetFontColor(uint32_t color);
  QString FontName() const;
  void SetFontName(const QString& name);
  int FontSize() const;
  void SetFontSize(int points);

  // Sizes the time and sender columns to the texts they hold (the time as TimeText writes it, the
  // widest sender address) in the view's font; the event column takes the rest. Done at the start,
  // at the first show and on a change of font; the user may resize the columns in between.
  void FitColumns();

  // The entries that belong to the control, and a double click on a row.
  std::function<void()> onConfiguration;
  std::function<void()> onCopyMessage;
  std::function<void()> onCopyLog;
  std::function<void(int row)> onRowDoubleClicked;

 private:
  // IEventRows
  void InsertTop(const TEventRec* event, std::string timeText) override;
  void RemoveRowOf(const TEventRec* event) override;
  void RemoveBottomRow() override;
  void RemoveAllRows() override;
  const TEventRec* SelectedEvent() const override;
  void BeginRebuild() override;
  void EndRebuild() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void SetBusy(bool busy) override;
  void MenuChanged() override;

  void showEvent(QShowEvent* event) override;
  void RemoveRow(int row);
  void FitRowHeight();
  void BuildMenu();
  QAction* AddEntry(const QString& caption, int tag, std::function<void()> action, bool checkable = false);
  void SetCaption(int column, const QString& caption);
  void ApplyColors();

  QTableView* view_;
  EventRowsModel* model_;
  QMenu* popup_;
  QMenu* senderMenu_ = nullptr;
  std::vector<QAction*> entries_;
  std::vector<SenderEntry> shownSenderEntries_;
  std::unique_ptr<ui::QtPrompts> prompts_;
  uint32_t backColor_, fontColor_;
  bool shown_ = false;
};

}  // namespace qor::eventlog
