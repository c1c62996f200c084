/*
 * Builds the control's four property pages and moves each page's fields to and from the control's
 * dispatch properties, by property name. TChoosingPage supplies the shared pieces: labelled line
 * edits and check boxes in a grid that mark the page modified on user input, and the prompts its
 * choosers use. Each Load reads the properties, converts them with a fallback value when a
 * conversion fails, and fills the widgets. Each Apply converts the widget values back into
 * variants and puts them. Texts travel as wide strings; numbers and colours travel as 32-bit
 * integers.
 */
#include "event_log/PropertyPages.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/QtText.h"

namespace qor::eventlog {

using automation::Variant;

namespace {

// A property that cannot be converted to a string shows as an empty field.
QString TextOf(const Variant& v) {
  auto text = automation::Convert(v, automation::VT_BSTR);
  return text ? ui::ToQString(text->Str()) : QString();
}
// A failed conversion reads as unchecked.
bool BoolOf(const Variant& v) {
  auto b = automation::Convert(v, automation::VT_BOOL);
  return b && b->Bool();
}
// A failed conversion reads as 0, which the Miscellaneous page's size and the colours then take as
// their value.
int32_t IntOf(const Variant& v) {
  auto n = automation::Convert(v, automation::VT_I4);
  return n ? n->I4() : 0;
}
Variant Wide(const QString& s) { return Variant(ui::ToWide(s)); }

// The page's one group box, filling the page from the top.
QGridLayout* Group(QWidget* page, const char* caption) {
  // The group and its layout belong to the page; the stretch below keeps the group at the top when
  // the page is taller than its contents.
  auto* group = new QGroupBox(caption, page);
  group->setObjectName("gbGroup");
  auto* grid = new QGridLayout(group);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch();
  return grid;
}

}  // namespace

TChoosingPage::TChoosingPage(QWidget* parent) : ui::PropertyPage(parent), qtPrompts_(this) {}

QLineEdit* TChoosingPage::Field(QGridLayout* grid, int row, const char* caption, const char* name) {
  // The edit and its label are parented to the grid's widget, the group box, so they are shown and
  // deleted with it.
  auto* e = new QLineEdit(grid->parentWidget());
  e->setObjectName(name);
  grid->addWidget(new QLabel(caption, grid->parentWidget()), row, 0);
  grid->addWidget(e, row, 1);
  // textEdited fires only for user edits, not for setText, so filling the fields in Load does not
  // mark the page modified.
  connect(e, &QLineEdit::textEdited, this, [this] { SetModified(true); });
  return e;
}

QCheckBox* TChoosingPage::Check(QGridLayout* grid, int row, const char* caption, const char* name) {
  auto* c = new QCheckBox(caption, grid->parentWidget());
  c->setObjectName(name);
  // A check box spans both columns, since it carries its own caption and has no label.
  grid->addWidget(c, row, 0, 1, 2);
  // clicked is not emitted by setChecked, so Load leaves the page unmodified.
  connect(c, &QCheckBox::clicked, this, [this] { SetModified(true); });
  return c;
}

// --- Column Captions ---------------------------------------------------------------------------

TChronicleNT3XCaptionsPropertyPage::TChronicleNT3XCaptionsPropertyPage(QWidget* parent) : TChoosingPage(parent) {
  setObjectName("ChronicleNT3XCaptionsPropertyPage");
  QGridLayout* grid = Group(this, "Column captions");
  edtTime = Field(grid, 0, "Time:", "edtTime");
  edtSender = Field(grid, 1, "Sender:", "edtSender");
  edtEvent = Field(grid, 2, "Event:", "edtEvent");
}

void TChronicleNT3XCaptionsPropertyPage::Load(automation::IDispatch& c) {
  edtTime->setText(TextOf(GetProperty(c, u"TimeCaption")));
  edtSender->setText(TextOf(GetProperty(c, u"SenderCaption")));
  edtEvent->setText(TextOf(GetProperty(c, u"EventCaption")));
}

void TChronicleNT3XCaptionsPropertyPage::Apply(automation::IDispatch& c) {
  PutProperty(c, u"TimeCaption", Wide(edtTime->text()));
  PutProperty(c, u"SenderCaption", Wide(edtSender->text()));
  PutProperty(c, u"EventCaption", Wide(edtEvent->text()));
}

// --- NT Event Log --------------------------------------------------------------------------------

TChronicleNT3XNTEventLogPropertyPage::TChronicleNT3XNTEventLogPropertyPage(QWidget* parent) : TChoosingPage(parent) {
  setObjectName("ChronicleNT3XNTEventLogPropertyPage");
  QGridLayout* grid = Group(this, "NT Event Log");
  chkAlarms = Check(grid, 0, "Add alarms also in NT event log", "chkAlarms");
  chkWarnings = Check(grid, 1, "Add warnings also in NT event log", "chkWarnings");
  edtMachineName = Field(grid, 2, "Machine name:", "edtMachineName");
  edtAppName = Field(grid, 3, "Application name:", "edtAppName");
  edtMessageFilePath = Field(grid, 4, "Path to MessageFile DLLs:", "edtMessageFilePath");
  edtMessageFileCat = Field(grid, 5, "Message File - categories:", "edtMessageFileCat");
  edtMessageFileMsg = Field(grid, 6, "Message File - messages:", "edtMessageFileMsg");
  edtLogName = Field(grid, 7, "Log name:", "edtLogName");
  edtNumCat = Field(grid, 8, "Num categories:", "edtNumCat");
  grid->setColumnMinimumWidth(1, 200);  // paths and file names are long
}

void TChronicleNT3XNTEventLogPropertyPage::Load(automation::IDispatch& c) {
  chkAlarms->setChecked(BoolOf(GetProperty(c, u"NTEventLogEnableAlarms")));
  chkWarnings->setChecked(BoolOf(GetProperty(c, u"NTEventLogEnableWarnings")));
  edtMachineName->setText(TextOf(GetProperty(c, u"NTEventLogMachineName")));
  edtAppName->setText(TextOf(GetProperty(c, u"NTEventLogAppName")));
  edtMessageFilePath->setText(TextOf(GetProperty(c, u"NTEventLogMessageFilePath")));
  edtMessageFileCat->setText(TextOf(GetProperty(c, u"NTEventLogMessageFileCat")));
  edtMessageFileMsg->setText(TextOf(GetProperty(c, u"NTEventLogMessageFileMsg")));
  edtLogName->setText(TextOf(GetProperty(c, u"NTEventLogLogName")));
  edtNumCat->setText(TextOf(GetProperty(c, u"NTEventLogNumCat")));
  // Long paths and names show from their start rather than scrolled to their end after setText.
  for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);
}

void TChronicleNT3XNTEventLogPropertyPage::Apply(automation::IDispatch& c) {
  PutProperty(c, u"NTEventLogEnableAlarms", Variant(chkAlarms->isChecked()));
  PutProperty(c, u"NTEventLogEnableWarnings", Variant(chkWarnings->isChecked()));
  PutProperty(c, u"NTEventLogMachineName", Wide(edtMachineName->text()));
  PutProperty(c, u"NTEventLogAppName", Wide(edtAppName->text()));
  PutProperty(c, u"NTEventLogMessageFilePath", Wide(edtMessageFilePath->text()));
  PutProperty(c, u"NTEventLogMessageFileCat", Wide(edtMessageFileCat->text()));
  PutProperty(c, u"NTEventLogMessageFileMsg", Wide(edtMessageFileMsg->text()));
  PutProperty(c, u"NTEventLogLogName", Wide(edtLogName->text()));
  PutProperty(c, u"NTEventLogNumCat", Wide(edtNumCat->text()));  // a text that is no number is passed over
}

// --- Fonts ---------------------------------------------------------------------------------------

TChronicleNT3XFontsPropertyPage::TChronicleNT3XFontsPropertyPage(QWidget* parent) : TChoosingPage(parent) {
  setObjectName("ChronicleNT3XFontsPropertyPage");
  // The prompts are fetched through a callback at the moment they are used, so prompts set with
  // SetPrompts after construction still apply.
  gbFonts = new TFontsAndColors([this]() -> ui::IPrompts& { return Prompts(); }, this);
  gbFonts->onEdited = [this] { SetModified(true); };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbFonts);
  layout->addStretch();
}

void TChronicleNT3XFontsPropertyPage::Load(automation::IDispatch& c) {
  // The colours arrive as signed 32-bit integers and are reinterpreted bit for bit as unsigned;
  // the font name is converted to the code page text the widget expects.
  gbFonts->Load(static_cast<uint32_t>(IntOf(GetProperty(c, u"BackColor"))),
                static_cast<uint32_t>(IntOf(GetProperty(c, u"FontColor"))),
                ui::ToCodePage(TextOf(GetProperty(c, u"FontName"))));
}

void TChronicleNT3XFontsPropertyPage::Apply(automation::IDispatch& c) {
  PutProperty(c, u"BackColor", Variant(static_cast<int32_t>(gbFonts->BackColor())));
  PutProperty(c, u"FontColor", Variant(static_cast<int32_t>(gbFonts->FontColor())));
  // The font name is taken straight from the widget's edit field.
  PutProperty(c, u"FontName", Wide(gbFonts->edtFontName->text()));
}

// --- Miscellaneous -------------------------------------------------------------------------------

TChronicleNT3XMiscPropertyPage::TChronicleNT3XMiscPropertyPage(QWidget* parent) : TChoosingPage(parent) {
  setObjectName("ChronicleNT3XMiscPropertyPage");
  QGridLayout* grid = Group(this, "Miscellaneous ");
  // The row object owns the logging check box, file edit and browse button; the page keeps plain
  // pointers to them and the unique_ptr keeps the row alive for the page's lifetime.
  logFile_ = std::make_unique<TLogFileRow>(grid->parentWidget(), grid, 0, [this]() -> ui::IPrompts& { return Prompts(); },
                                           "Log files|*.log|Text files|*.txt");
  logFile_->onEdited = [this] { SetModified(true); };
  chkLogging = logFile_->chkLogging;
  edtLogFile = logFile_->edtLogFile;
  btnLogFile = logFile_->btnLogFile;
  spnEventlogSize = new QSpinBox(grid->parentWidget());
  spnEventlogSize->setObjectName("spnEventlogSize");
  // Load clamps the stored MaxNoOfEvents into this same 0 to 250 range before showing it.
  spnEventlogSize->setRange(0, 250);
  grid->addWidget(new QLabel("Eventlog size:", grid->parentWidget()), 2, 0);
  grid->addWidget(spnEventlogSize, 2, 1, 1, 2);
  connect(spnEventlogSize, &QSpinBox::valueChanged, this, [this] { SetModified(true); });
  chkEnablePopupDelete = new QCheckBox("Enable deleting from popup menu", grid->parentWidget());
  chkEnablePopupDelete->setObjectName("chkEnablePopupDelete");
  grid->addWidget(chkEnablePopupDelete, 3, 0, 1, 3);
  connect(chkEnablePopupDelete, &QCheckBox::clicked, this, [this] { SetModified(true); });
  // Only column 1 takes extra width, so the edit and spin box widen with the page while the labels
  // keep their size.
  grid->setColumnStretch(1, 1);
}

TChronicleNT3XMiscPropertyPage::~TChronicleNT3XMiscPropertyPage() = default;

void TChronicleNT3XMiscPropertyPage::Load(automation::IDispatch& c) {
  chkLogging->setChecked(BoolOf(GetProperty(c, u"Logging")));
  edtLogFile->setText(TextOf(GetProperty(c, u"LogFile")));
  spnEventlogSize->setValue(std::clamp(IntOf(GetProperty(c, u"MaxNoOfEvents")), 0, 250));
  chkEnablePopupDelete->setChecked(BoolOf(GetProperty(c, u"EnablePopupClear")));
}

void TChronicleNT3XMiscPropertyPage::Apply(automation::IDispatch& c) {
  PutProperty(c, u"Logging", Variant(chkLogging->isChecked()));
  PutProperty(c, u"LogFile", Wide(edtLogFile->text()));
  // The spin box value is written as a 32-bit integer, always within 0 to 250.
  PutProperty(c, u"MaxNoOfEvents", Variant(int32_t{spnEventlogSize->value()}));
  PutProperty(c, u"EnablePopupClear", Variant(chkEnablePopupDelete->isChecked()));
}

}  // namespace qor::eventlog
