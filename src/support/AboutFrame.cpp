/*
 * Builds the about frames and the about dialog, and reads a module's version information into
 * their labels. The TFrameAbout constructor lays out a drawn logo beside a column of labels and
 * ends by calling SetProgramName, which runs Fill inside a try block: Fill finds the file, picks a
 * translation with ChooseLanguage and sets each label, and any exception becomes the fallback
 * display, with its message kept in lastError_. TFrameAboutClassic takes the name exactly as
 * given, and its SetProgramName lets failures reach the caller; only its constructor catches them.
 * VersionLineOf builds the same version line that Fill shows, so VersionLine can give that text
 * without a frame.
 */
#include "support/AboutFrame.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/com/Module.h"
#include "platform/resources/Resources.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/QtText.h"
#include "support/FileUtil.h"
#include "support/VersionInfo.h"

namespace qor::support {

using platform::FormatString;
using platform::LoadString;
using platform::StringId;

namespace {

constexpr int kNorwegian = 1044, kNorwegianNynorsk = 2068;
// Indices passed to StandardString.
constexpr int kFileDescription = 1, kLegalCopyright = 4;
// Indices passed to ExtraString.
constexpr int kDate = 0, kProject = 1, kWebAddress = 2;
// The FileFlag whose being set adds "Beta" to the version line.
constexpr int kPreRelease = 3;

// The logo: drawn, so nothing has to be shipped beside the binaries.
QPixmap DrawLogo() {
  // A 56 by 56 transparent pixmap: a filled rounded square inset 2 pixels, then a white ring of
  // radius 13 around (26, 26) and a stroke from (33, 33) to (44, 44), both 5 pixels wide.
  QPixmap pm(56, 56);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1f, 0x4e, 0x8c));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(2, 2, 52, 52, 10, 10);
  p.setPen(QPen(Qt::white, 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(26, 26), 13, 13);
  p.drawLine(QPointF(33, 33), QPointF(44, 44));
  return pm;
}

QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

QLabel* MakeLogo(QWidget* parent) {
  auto* logo = new QLabel(parent);
  logo->setObjectName("Logo");
  logo->setPixmap(DrawLogo());
  // Keeps the logo at the top when the text column is taller than it.
  logo->setAlignment(Qt::AlignTop);
  return logo;
}


bool FileExists(const std::string& path) {
  struct stat st {};
  // True only for an existing regular file; a directory, or anything stat cannot reach, gives
  // false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The translation of the user interface's language when the block has one; else Norwegian, then
// Nynorsk, then the first listed, as the frame always chose.
int ChooseLanguage(const TVersionInfo& info) {
  if (const int ui = platform::UiLanguage(); info.HasLanguage(ui)) return ui;
  if (info.HasLanguage(kNorwegian)) return kNorwegian;
  if (info.HasLanguage(kNorwegianNynorsk)) return kNorwegianNynorsk;
  return info.LocaleID(0);  // throws when there is no translation at all
}

}  // namespace

// The address of this very function identifies the module it was linked into, whichever executable
// or library that is.
std::string ThisModuleFile() { return com::LibraryPathOf(reinterpret_cast<const void*>(&ThisModuleFile)); }

std::string VersionLineOf(const TVersionInfo& info) {
  // Nothing here catches an exception from ChooseLanguage; it passes to the caller.
  const int lang = ChooseLanguage(info);
  std::string version = FormatString(LoadString(StringId::AboutVersion), info.FileVersion(0), info.FileVersion(1),
                                     info.FileVersion(2), info.FileVersion(3));
  std::string date = info.ExtraString(kDate, lang);
  return info.FileFlag(kPreRelease) ? FormatString("%s Beta, %s", version.c_str(), date.c_str())
                                    : FormatString("%s, %s", version.c_str(), date.c_str());
}

std::string VersionLine(const std::string& moduleFile) {
  std::string found;
  // An empty name means this module. A file that is not found, or that has no version block, gives
  // an empty string instead of an exception.
  if (!FindFile(moduleFile.empty() ? ThisModuleFile() : moduleFile, found)) return {};
  TVersionInfo info(found);
  return info.HasInfo() ? VersionLineOf(info) : std::string();
}

TFrameAbout::TFrameAbout(QWidget* parent, const std::string& moduleFile, Lookup lookup)
    : QFrame(parent), lookup_(lookup) {
  setObjectName("FrameAbout");
  Logo = MakeLogo(this);
  LabelName = MakeLabel(this, "LabelName");
  QFont bold = LabelName->font();
  bold.setBold(true);
  LabelName->setFont(bold);
  LabelVersion = MakeLabel(this, "LabelVersion");
  LabelProductVersion = MakeLabel(this, "LabelProductVersion");
  LabelCopyright = MakeLabel(this, "LabelCopyright");
  LabelProject = MakeLabel(this, "LabelProject");
  LabelWebLink = new ui::LinkLabel(this);
  LabelWebLink->setObjectName("LabelWebLink");
  LabelWebLink->setToolTip("Go to web site");
  // The default address stays when filling fails, because the fallback clears only the four other
  // text labels.
  LabelWebLink->setText(kDefaultWebAddress);

  auto* texts = new QVBoxLayout;
  for (QLabel* l : {LabelName, LabelVersion, LabelProductVersion, LabelCopyright, LabelProject, LabelWebLink})
    texts->addWidget(l);
  texts->addStretch();
  auto* row = new QHBoxLayout(this);
  row->addWidget(Logo);
  // Stretch factor 1 gives the text column all the extra width, while the logo keeps its size.
  row->addLayout(texts, 1);

  // Runs last, once every label exists, because both Fill and the fallback write to them.
  SetProgramName(moduleFile.empty() ? ThisModuleFile() : moduleFile);
}

void TFrameAbout::SetProgramName(const std::string& fileName) {
  // Kept even when filling fails, so ProgramName always returns the last name asked for.
  programName_ = fileName;
  // Cleared first, so LastError describes only this call.
  lastError_.clear();
  try {
    Fill(fileName);
  } catch (const std::exception& e) {
    // Under SilentFallback the message is empty, so after that fallback LastError is still empty.
    lastError_ = e.what();
    // Whatever Fill had already written is overwritten here, so a failure part way through never
    // leaves a mix of old and new text in these five labels.
    LabelName->setText(ui::FromCodePage(fileName));
    for (QLabel* l : {LabelVersion, LabelProductVersion, LabelCopyright, LabelProject}) l->clear();
  }
}

void TFrameAbout::Fill(const std::string& fileName) {
  std::string found;
  if (!FindFile(fileName, found)) {
    // The empty message is what makes this fallback silent in LastError.
    if (lookup_ == Lookup::SilentFallback) throw std::runtime_error("");
    throw std::runtime_error("TFrameAbout.SetProgramName - " + fileName + " not found");
  }
  TVersionInfo info(found);
  if (!info.HasInfo()) throw std::runtime_error("TFrameAbout.SetProgramName - " + fileName + " has no versioninfo");
  // Comes before any label is changed, so a block without translations falls back with the labels
  // still untouched.
  const int lang = ChooseLanguage(info);

  LabelName->setText(ui::FromCodePage(info.StandardString(kFileDescription, lang)));
  LabelVersion->setText(ui::FromCodePage(VersionLineOf(info)));
  // The product version shows only its first three parts.
  LabelProductVersion->setText(ui::FromCodePage(FormatString(LoadString(StringId::AboutProductVersion), info.ProductVersion(0),
                                              info.ProductVersion(1), info.ProductVersion(2))));
  LabelCopyright->setText(ui::FromCodePage(info.StandardString(kLegalCopyright, lang)));
  std::string project = info.ExtraString(kProject, lang);
  // Without a project string the label is emptied rather than showing the bare AboutProject text.
  LabelProject->setText(project.empty() ? QString() : ui::FromCodePage(FormatString(LoadString(StringId::AboutProject), project.c_str())));
  std::string web = info.ExtraString(kWebAddress, lang);
  // An empty web address string falls back to the default address.
  LabelWebLink->setText(ui::FromCodePage(web.empty() ? std::string(kDefaultWebAddress) : web));
}

TFrameAboutClassic::TFrameAboutClassic(QWidget* parent, const std::string& moduleFile) : QFrame(parent) {
  setObjectName("FrameAbout");
  Logo = MakeLogo(this);
  LabelName = MakeLabel(this, "LabelName");
  LabelVersion = MakeLabel(this, "LabelVersion");
  LabelDate = MakeLabel(this, "LabelDate");
  LabelCopyright = MakeLabel(this, "LabelCopyright");
  LabelProject = MakeLabel(this, "LabelProject");
  auto* versionRow = new QHBoxLayout;
  versionRow->setSpacing(5);  // LabelDate stands 5 pixels right of LabelVersion
  versionRow->addWidget(LabelVersion);
  versionRow->addWidget(LabelDate);
  versionRow->addStretch();
  auto* texts = new QVBoxLayout;
  texts->addWidget(LabelName);
  texts->addLayout(versionRow);
  texts->addWidget(LabelCopyright);
  texts->addWidget(LabelProject);
  texts->addStretch();
  auto* row = new QHBoxLayout(this);
  row->addWidget(Logo);
  row->addLayout(texts, 1);
  // Catches every failure, so constructing the frame never throws. On failure, LabelName shows
  // moduleFile exactly as passed, not the resolved module file.
  try {
    SetProgramName(moduleFile.empty() ? ThisModuleFile() : moduleFile);
  } catch (const std::exception&) {
    LabelName->setText(ui::FromCodePage(moduleFile));
  }
}

void TFrameAboutClassic::SetProgramName(const std::string& fileName) {
  // No search: the name must name an existing regular file as written.
  if (!FileExists(fileName)) throw std::runtime_error("TFrameAbout.SetProgramName - program " + fileName + " not found");
  TVersionInfo info(fileName);
  // The file name is shown and the other labels are cleared first, so a file whose block has no
  // information or no translation shows just its name.
  LabelName->setText(ui::FromCodePage(fileName));
  for (QLabel* l : {LabelVersion, LabelDate, LabelCopyright, LabelProject}) l->clear();
  // Checking TranslationCount here keeps ChooseLanguage from reaching LocaleID(0) when nothing is
  // listed.
  if (!info.HasInfo() || info.TranslationCount() == 0) return;
  const int lang = ChooseLanguage(info);
  const bool norwegian = lang == kNorwegian || lang == kNorwegianNynorsk;
  // There are only two text sets: Norwegian for either Norwegian variant, and English for every
  // other language.
  const int texts = norwegian ? platform::kLanguageNorwegian : platform::kLanguageEnglish;
  LabelName->setText(ui::FromCodePage(info.StandardString(kFileDescription, lang)));
  std::string version = LoadString(StringId::AboutVersionWord, texts) +
                        FormatString(" %d.%d ", info.FileVersion(0), info.FileVersion(1)) +
                        LoadString(StringId::AboutUpdate, texts) + FormatString(": %d ", info.FileVersion(2)) +
                        LoadString(StringId::AboutBuild, texts) + FormatString(": %d", info.FileVersion(3));
  if (info.FileFlag(kPreRelease)) version += " Beta";
  LabelVersion->setText(ui::FromCodePage(version));
  // The date line is always set, even when the date string is empty, and then shows just the word
  // and ": ".
  const std::string date = LoadString(StringId::AboutDateWord, texts) + (": " + info.ExtraString(kDate, lang));
  LabelDate->setText(ui::FromCodePage(date));
  LabelCopyright->setText(ui::FromCodePage(info.StandardString(kLegalCopyright, lang)));
  std::string project = info.ExtraString(kProject, lang);
  LabelProject->setText(project.empty() ? QString()
                                        : ui::FromCodePage(FormatString(LoadString(StringId::AboutProject, texts),
                                                                        project.c_str())));
}

TAboutBox::TAboutBox(QWidget* parent, const QString& caption, QWidget* frame, const QString& okCaption)
    : QDialog(parent) {
  setWindowTitle(caption);
  btnOK = new QPushButton(okCaption, this);
  btnOK->setObjectName("btnOK");
  // Being the default button, OK is triggered by Enter.
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  // Adding the frame to the dialog's layout makes the dialog its parent, so the dialog deletes it.
  layout->addWidget(frame);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  layout->addLayout(buttons);
}

}  // namespace qor::support
