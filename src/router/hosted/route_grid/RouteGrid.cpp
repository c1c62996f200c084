/*
 * CRouteGrid holds a RouteTable read from its settings section and offers it two ways: to
 * automation through the Members dispatch table, and to a person through RouteGridPage. Every edit
 * from either side goes through SetRows. SetRows refuses a table with any unusable row and leaves
 * the stored table as it was. Otherwise it replaces the table, saves it, calls onChanged, and
 * fires kTableEdited when the contents differ. The page never touches table_ itself: it reads its
 * cells, hands them to Apply, and redraws either the control's table or, when refused, its own
 * pending rows with the problem. MakeWindow ties onChanged to the page through a QPointer.
 */
#include "router/hosted/route_grid/RouteGrid.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/com/Identifiers.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace qor::router {

using namespace automation;

namespace {

// Built once by an immediately invoked lambda. `s` turns argument i into a code-page string;
// AddHostedMembers supplies the members shared by all hosted controls.
const DispatchTable<CRouteGrid>& Members() {
  static const DispatchTable<CRouteGrid> table = [] {
    DispatchTable<CRouteGrid> t;
    auto s = [](DispCall& c, std::size_t i) { return platform::ToAnsi(c.Str(i)); };
    AddHostedMembers(t);
    // Lookup(key, [out] found, [out] destination): the destination is also the result ("" when none).
    t.Method(DISPID_RouteGrid_Lookup, u"Lookup", {VT_BSTR, kOutParam, kOutParam}, [s](CRouteGrid& o, DispCall& c) {
      std::optional<std::string> destination = o.Lookup(s(c, 0));
      c.SetOut(1, Variant(destination.has_value()));
      c.SetOut(2, AnsiVariant(destination.value_or("")));
      return c.Result() = AnsiVariant(destination.value_or("")), S_OK;
    });
    t.Method(DISPID_RouteGrid_Count, u"Count", {}, [](CRouteGrid& o, DispCall& c) {
      // Counts every row held, including rows loaded from the file whose destination is not usable
      // and which therefore never route.
      return c.Result() = static_cast<int32_t>(o.Table().Rows().size()), S_OK;
    });
    // Shared bounds check for the 0-based index argument. With 3 rows only 0 to 2 give a row;
    // anything else gives null, which the callers answer with E_INVALIDARG.
    auto row = [](CRouteGrid& o, DispCall& c) -> const Route* {
      int32_t i = c.I4(0);
      if (i < 0 || static_cast<std::size_t>(i) >= o.Table().Rows().size()) return nullptr;
      return &o.Table().Rows()[static_cast<std::size_t>(i)];
    };
    t.Method(DISPID_RouteGrid_RouteKey, u"RouteKey", {VT_I4}, [row](CRouteGrid& o, DispCall& c) {
      const Route* r = row(o, c);
      return r ? (c.Result() = AnsiVariant(r->key), S_OK) : E_INVALIDARG;
    });
    t.Method(DISPID_RouteGrid_RouteDestination, u"RouteDestination", {VT_I4}, [row](CRouteGrid& o, DispCall& c) {
      const Route* r = row(o, c);
      return r ? (c.Result() = AnsiVariant(r->destination), S_OK) : E_INVALIDARG;
    });
    // AddRoute and RemoveRoute answer the problem that kept the table from the file, "" when saved.
    t.Method(DISPID_RouteGrid_AddRoute, u"AddRoute", {VT_BSTR, VT_BSTR}, [s](CRouteGrid& o, DispCall& c) {
      return c.Result() = AnsiVariant(o.AddRoute(s(c, 0), s(c, 1))), S_OK;
    });
    t.Method(DISPID_RouteGrid_RemoveRoute, u"RemoveRoute", {VT_I4}, [](CRouteGrid& o, DispCall& c) {
      // Checked here because RemoveRoute erases at the index without checking it.
      if (c.I4(0) < 0 || static_cast<std::size_t>(c.I4(0)) >= o.Table().Rows().size()) return E_INVALIDARG;
      return c.Result() = AnsiVariant(o.RemoveRoute(static_cast<std::size_t>(c.I4(0)))), S_OK;
    });
    return t;
  }();
  return table;
}

// The page: the table, its buttons, and a line saying what keeps it from the file.
class RouteGridPage : public QWidget {
 public:
  // Lays out the two-column table, the four buttons and the status line, then wires each button
  // and cell edit to Apply.
  explicit RouteGridPage(CRouteGrid& grid) : grid_(grid) {
    setObjectName("RouteGridPage");
    Grid = new QTableWidget(0, 2, this);
    Grid->setObjectName("Grid");
    Grid->setHorizontalHeaderLabels({UiText(platform::StringId::RoutesKey), UiText(platform::StringId::RoutesDestination)});
    // Row height: the font's line height plus 8 pixels.
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 8);
    FitColumns();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    auto button = [this](const char* name, platform::StringId caption) {
      auto* b = new QPushButton(UiText(caption), this);
      b->setObjectName(name);
      return b;
    };
    QPushButton* add = button("btnAdd", platform::StringId::RoutesAdd);
    QPushButton* remove = button("btnRemove", platform::StringId::RoutesRemove);
    QPushButton* up = button("btnUp", platform::StringId::RoutesUp);
    QPushButton* down = button("btnDown", platform::StringId::RoutesDown);
    Status = new QLabel(this);
    Status->setObjectName("Status");
    Status->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {add, remove, up, down}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Grid, 1);
    layout->addLayout(buttons);
    layout->addWidget(Status);

    connect(add, &QPushButton::clicked, this, [this] {
      // Starts from the control's stored rows, not the page's cells. The new placeholder row's
      // index is the old row count, so it becomes the selected row.
      std::vector<Route> rows = grid_.Table().Rows();
      rows.push_back({"name=value", "127.0.0.1:7801"});
      Apply(std::move(rows), static_cast<int>(grid_.Table().Rows().size()));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
      int r = Grid->currentRow();
      std::vector<Route> rows = Rows();
      if (r < 0 || r >= static_cast<int>(rows.size())) return;
      rows.erase(rows.begin() + r);
      // The selection stays at the same index, or moves to the new last row. Example: removing row
      // 2 of 3 leaves 2 rows and selects min(2, 1) = 1. Removing the only row gives -1, and Apply
      // then selects nothing.
      Apply(std::move(rows), std::min(r, static_cast<int>(rows.size()) - 1));
    });
    connect(up, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(down, &QPushButton::clicked, this, [this] { Move(+1); });
    // Any cell edit re-applies the whole page. Show blocks the table's signals while it refills,
    // so redrawing does not land back here.
    connect(Grid, &QTableWidget::itemChanged, this, [this] { Apply(Rows(), Grid->currentRow()); });
    Show();
  }

  // The longest destination the table is made to show whole: a host name of 40 characters.
  static constexpr const char* kWidestDestination = "oven-controller.plant.example.local:7805";

  // The key column fits its caption or 16 average characters; the destination column takes the
  // rest, and the table is never narrower than a 40-character host name needs there. The user may
  // still resize the key column.
  void FitColumns() {
    QHeaderView* header = Grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // The text between the style's item margins, plus a pixel each side for rounding.
    const int margin = 2 * (Grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Grid) + 1) + 2;
    const QFontMetrics text = Grid->fontMetrics();
    // The key column takes the larger of the header caption's size hint and 16 average characters
    // plus margin.
    const int key = std::max(header->sectionSizeHint(0), 16 * text.averageCharWidth() + margin);
    const int destination = std::max(header->sectionSizeHint(1), text.horizontalAdvance(kWidestDestination) + margin);
    header->resizeSection(0, key);
    // Room for the row numbers as they grow to three digits, the frame and a vertical scroll bar.
    const int rowNumbers = text.horizontalAdvance("999") + margin;
    const int scrollBar = Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid);
    // The minimum width adds up the row-number column, both data columns, the scroll bar and the
    // frame on both sides.
    Grid->setMinimumWidth(rowNumbers + key + destination + scrollBar + 2 * Grid->frameWidth());
  }

  // The table as the control holds it, and the marks of rows that cannot be saved.
  void Show(const std::vector<Route>* pending = nullptr, const std::string& problem = {}) {
    // With `pending`, the refused rows the user typed stay on screen instead of snapping back to
    // the stored table.
    const std::vector<Route>& rows = pending ? *pending : grid_.Table().Rows();
    QSignalBlocker block(Grid);
    Grid->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A row is tinted red over the palette's base colour whenever RouteProblem finds anything,
      // whether it is pending or loaded from the file.
      const bool bad = !RouteProblem(rows[i]).empty();
      for (int col = 0; col < 2; ++col) {
        const std::string& text = col == 0 ? rows[i].key : rows[i].destination;
        auto* item = new QTableWidgetItem(ui::FromCodePage(text));
        if (bad) item->setBackground(ui::MarkOn(Grid->palette().color(QPalette::Base), QColor(220, 20, 20)));
        Grid->setItem(static_cast<int>(i), col, item);
      }
    }
    using platform::FormatString;
    using platform::LoadString;
    // With no problem, the status shows the row count, using a separate string for exactly one
    // row. Otherwise it shows the not-saved text with the problem.
    Status->setText(ui::FromCodePage(
        problem.empty() ? FormatString(LoadString(rows.size() == 1 ? platform::StringId::RoutesCountOne
                                                                       : platform::StringId::RoutesCount),
                                         rows.size())
                        : FormatString(LoadString(platform::StringId::RoutesNotSaved), problem.c_str())));
  }

 private:
  // Cells are trimmed and converted to the code page. A cell without an item reads as "".
  std::vector<Route> Rows() const {
    std::vector<Route> rows;
    for (int r = 0; r < Grid->rowCount(); ++r) {
      auto text = [&](int col) {
        QTableWidgetItem* item = Grid->item(r, col);
        return item ? ui::ToCodePage(item->text().trimmed()) : std::string();
      };
      rows.push_back({text(0), text(1)});
    }
    return rows;
  }

  // On success the stored table is redrawn (nullptr). On refusal the pending rows are redrawn with
  // the problem. The current column is kept, or column 0 when there is none.
  void Apply(std::vector<Route> rows, int current) {
    std::string problem = grid_.SetRows(rows);
    Show(problem.empty() ? nullptr : &rows, problem);
    if (current >= 0) Grid->setCurrentCell(current, std::max(Grid->currentColumn(), 0));
  }

  void Move(int delta) {
    int r = Grid->currentRow();
    std::vector<Route> rows = Rows();
    int to = r + delta;
    // A no-op with no selection or at either end. Example: row 0 moved by -1 gives to = -1 and
    // returns.
    if (r < 0 || to < 0 || to >= static_cast<int>(rows.size())) return;
    std::swap(rows[static_cast<std::size_t>(r)], rows[static_cast<std::size_t>(to)]);
    Apply(std::move(rows), to);
  }

  CRouteGrid& grid_;

 public:
  QTableWidget* Grid;
  QLabel* Status;
};

}  // namespace

CRouteGrid::CRouteGrid() : CHostedControl(com::DIID_IRouteGrid, platform::StringId::AboutRouteGrid) {}

// The loaded rows are not validated, so unusable rows from the file are kept and shown. Only
// SetRows refuses them.
void CRouteGrid::SettingsChanged() {
  table_ = RouteTable::FromIni(Settings().Document(), Section());
  if (onChanged) onChanged();
}

std::string CRouteGrid::Save() {
  // Row numbers in the message are 1-based: a bad second row gives "row 2: …".
  for (std::size_t i = 0; i < table_.Rows().size(); ++i)
    if (std::string problem = RouteProblem(table_.Rows()[i]); !problem.empty())
      return "row " + std::to_string(i + 1) + ": " + problem;
  if (IniFile().empty()) return "no settings file";
  // Only the control's section is rewritten, through the settings' Edit. A false result becomes
  // the write-failure text.
  if (!Settings().Edit([&](IniDocument& d) { table_.ToIni(d, Section()); }))
    return "the settings file cannot be written";
  return {};
}

std::string CRouteGrid::SetRows(std::vector<Route> rows, const char* way) {
  // Rows that cannot be saved do not route either: the file and the lookups keep the last usable
  // table until the page's rows are mended.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::string problem = RouteProblem(rows[i]); !problem.empty())
      return "row " + std::to_string(i + 1) + ": " + problem;
  // Sizes are compared first, so std::equal never reads past the end of the stored rows. A reorder
  // with the same rows still counts as a change.
  const bool changed = rows.size() != table_.Rows().size() ||
                       !std::equal(rows.begin(), rows.end(), table_.Rows().begin(), [](const Route& a, const Route& b) {
                         return a.key == b.key && a.destination == b.destination;
                       });
  table_.SetRows(std::move(rows));
  // The table is saved even when unchanged. A failed save still leaves the new rows in place and
  // returns the problem.
  std::string problem = Save();
  if (onChanged) onChanged();
  // Fired after onChanged has redrawn the page, and only when the contents differ.
  if (changed) FireError(kTableEdited, way);
  return problem;
}

std::string CRouteGrid::AddRoute(const std::string& key, const std::string& destination) {
  std::vector<Route> rows = table_.Rows();
  rows.push_back({key, destination});
  return SetRows(std::move(rows), kEditedByAutomation);
}

std::string CRouteGrid::RemoveRoute(std::size_t index) {
  std::vector<Route> rows = table_.Rows();
  // Index must be below the row count. The automation method checks this before calling.
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  return SetRows(std::move(rows), kEditedByAutomation);
}

QWidget* CRouteGrid::MakeWindow() {
  auto* page = new RouteGridPage(*this);
  // The QPointer goes null once Qt deletes the page, so a later onChanged does nothing instead of
  // touching a dead widget.
  onChanged = [p = QPointer<RouteGridPage>(page)] {
    if (p) p->Show();
  };
  return page;
}

// Both dispatch entry points defer to the shared Members table.
HRESULT CRouteGrid::GetIDOfName(std::u16string_view name, DISPID& id) { return Members().GetIDOfName(name, id); }

HRESULT CRouteGrid::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result, BStr* errorText) {
  return Members().Invoke(*this, id, kind, args, result, errorText);
}

}  // namespace qor::router
