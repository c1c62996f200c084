/*
 * Builds two widget groups that the configuration dialog and the property pages share.
 * `TFontsAndColors` keeps the two colours in its own fields and shows them by name in read-only
 * fields; `Load` fills it, and the choosers change it only when the person accepts a choice.
 * `TLogFileRow` places a check box, a file field and a chooser on two rows of the caller's grid.
 * Both report edits through `onEdited`, and both reach the prompts through a function that is
 * called anew each time a chooser opens.
 */
#include "event_log/ConfigWidgets.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>

#include "platform/ui/OleColor.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/QtText.h"

namespace qor::eventlog {

namespace {


// Read-only, so these fields change only through `Load` or a chooser.
QLineEdit* ReadOnlyField(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  return e;
}

// Not auto-default, so this button does not become the dialog's default button when it takes focus
// and Enter still reaches OK.
QPushButton* Ellipsis(QWidget* parent, const char* name) {
  auto* b = new QPushButton("...", parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setFixedWidth(28);
  return b;
}

}  // namespace

TFontsAndColors::TFontsAndColors(std::function<ui::IPrompts&()> prompts, QWidget* parent)
    : QGroupBox("Fonts and colors", parent), prompts_(std::move(prompts)) {
  setObjectName("gbFonts");
  edtBackColor = ReadOnlyField(this, "edtBackColor");
  btnBackColor = Ellipsis(this, "btnBackColor");
  edtFontColor = ReadOnlyField(this, "edtFontColor");
  btnFontColor = Ellipsis(this, "btnFontColor");
  edtFontName = ReadOnlyField(this, "edtFontName");
  btnFontName = Ellipsis(this, "btnFontName");
  auto* grid = new QGridLayout(this);
  int row = 0;
  // Each entry takes two grid rows, a caption row and then the field with its button, so the three
  // entries use rows 0 to 5.
  for (auto [caption, field, button] : {std::tuple{"Background color:", edtBackColor, btnBackColor},
                                        std::tuple{"Font color:", edtFontColor, btnFontColor},
                                        std::tuple{"Font name:", edtFontName, btnFontName}}) {
    // The caption above its field, so the field has the group's width for long names.
    grid->addWidget(new QLabel(caption, this), row++, 0, 1, 2);
    grid->addWidget(field, row, 0);
    grid->addWidget(button, row++, 1);
  }
  // Row 6 takes the spare height, keeping the entries packed at the top.
  grid->setRowStretch(row, 1);
  connect(btnBackColor, &QPushButton::clicked, this, [this] { ChooseColor(backColor_, edtBackColor); });
  connect(btnFontColor, &QPushButton::clicked, this, [this] { ChooseColor(fontColor_, edtFontColor); });
  connect(btnFontName, &QPushButton::clicked, this, [this] { ChooseFont(); });
}

void TFontsAndColors::Load(uint32_t backColor, uint32_t fontColor, const std::string& fontName) {
  backColor_ = backColor;
  fontColor_ = fontColor;
  edtBackColor->setText(ui::FromCodePage(ui::ColorToString(backColor)));
  edtFontColor->setText(ui::FromCodePage(ui::ColorToString(fontColor)));
  edtFontName->setText(ui::FromCodePage(fontName));
  // Puts the cursor at the start, so the beginning of a long text stays visible.
  for (QLineEdit* e : {edtBackColor, edtFontColor, edtFontName}) e->setCursorPosition(0);
}

std::string TFontsAndColors::FontName() const { return ui::ToCodePage(edtFontName->text()); }

void TFontsAndColors::ChooseColor(uint32_t& color, QLineEdit* field) {
  std::optional<uint32_t> initial;
  // The chooser opens with the current colour only if the field shows one; otherwise it opens
  // without an initial colour.
  if (!field->text().isEmpty()) initial = ui::ToColorRef(ui::ResolveOleColor(color));
  const std::optional<uint32_t> chosen = prompts_().ChooseColor(initial);
  // A cancelled chooser changes nothing and does not fire `onEdited`.
  if (!chosen) return;
  color = *chosen;
  field->setText(ui::FromCodePage(ui::ColorToString(color)));
  if (onEdited) onEdited();
}

void TFontsAndColors::ChooseFont() {
  // Only the font name is carried into the chooser and out of it.
  ui::FontChoice initial;
  initial.name = FontName();
  const std::optional<ui::FontChoice> chosen = prompts_().ChooseFont(initial);
  if (!chosen) return;
  edtFontName->setText(ui::FromCodePage(chosen->name));
  if (onEdited) onEdited();
}

TLogFileRow::TLogFileRow(QWidget* parent, QGridLayout* grid, int row, std::function<ui::IPrompts&()> prompts,
                         std::string filter) {
  chkLogging = new QCheckBox("Enable logging to file:", parent);
  chkLogging->setObjectName("chkLogging");
  edtLogFile = new QLineEdit(parent);
  edtLogFile->setObjectName("edtLogFile");
  btnLogFile = Ellipsis(parent, "btnLogFile");
  // The check box spans three columns on `row`; on row + 1 the file field spans two columns and
  // the button takes the third.
  grid->addWidget(chkLogging, row, 0, 1, 3);
  grid->addWidget(edtLogFile, row + 1, 0, 1, 2);
  grid->addWidget(btnLogFile, row + 1, 2);
  // `clicked` and `textEdited` fire only on user action, not on `setChecked` or `setText`, so
  // loading values does not count as an edit.
  QObject::connect(chkLogging, &QCheckBox::clicked, parent, [this] {
    if (onEdited) onEdited();
  });
  QObject::connect(edtLogFile, &QLineEdit::textEdited, parent, [this] {
    if (onEdited) onEdited();
  });
  // `prompts` and `filter` are captured by value because the constructor's parameters go away; the
  // chooser starts in the process's current directory.
  QObject::connect(btnLogFile, &QPushButton::clicked, parent, [this, prompts, filter] {
    const std::optional<std::string> file = prompts().OpenFile("", ui::ToFileName(QDir::currentPath()), filter);
    if (!file) return;
    edtLogFile->setText(ui::FromFileName(*file));
    // Called explicitly, because the `setText` above does not emit `textEdited`.
    if (onEdited) onEdited();
  });
}

}  // namespace qor::eventlog
