/*
 * Builds the messenger control's three widgets: a plain view that paints a centred caption, the
 * General property page that reads and writes the control through its dispatch interface, and the
 * About dialog filled from the version resource of the control's file. The page's Load copies each
 * property into a field and records the TLS fields; Apply always writes the four plain properties,
 * but writes the TLS ones only when those fields differ from what the last Load or Apply recorded.
 */
#include "messenger/PostriderWidgets.h"

#include <algorithm>
#include <vector>

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

#include "messenger/PostriderCtrl.h"
#include "platform/com/Identifiers.h"
#include "platform/resources/Resources.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/QtText.h"
#include "support/FileUtil.h"
#include "support/VersionInfo.h"

namespace qor::messenger {

using platform::StringId;
using ui::FromResource;

PostriderView::PostriderView(QWidget* parent) : QWidget(parent) { setObjectName("PostriderCtrl"); }

void PostriderView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  p.fillRect(r, palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Text));
  const QString text = "Messenger";
  QFontMetrics fm(font());
  // Centres the caption: with a right edge of 199 and a text 80 pixels wide, x = (199 - 80) / 2 =
  // 59; y is the top of the text box, so the baseline is drawn at y + ascent.
  int x = (r.right() - fm.horizontalAdvance(text)) / 2;
  int y = (r.bottom() - fm.height()) / 2;
  p.drawText(x, y + fm.ascent(), text);
}

// Every field marks the page modified through textEdited or clicked, which fire only on user
// input, so the setText and setChecked calls in Load leave the page unmodified.
CPostriderPropPage::CPostriderPropPage(QWidget* parent) : ui::PropertyPage(parent) {
  setObjectName("PostriderPropPage");
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    connect(e, &QLineEdit::textEdited, this, [this] { SetModified(true); });
    return e;
  };
  LocalEdit = edit("LocalComputerAndPortName");
  RemoteEdit = edit("RemoteComputerAndPortName");
  TimeoutEdit = edit("SendTimeout");
  QueueEdit = edit("QueueSizeThreshold");
  // The validator takes digits only, and also the empty text; an empty or oversized
  // QueueSizeThreshold reaches Apply as 0 through toInt.
  for (QLineEdit* e : {TimeoutEdit, QueueEdit})
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
  TlsCertificateEdit = edit("TlsCertificate");
  TlsKeyEdit = edit("TlsKey");
  TlsCaEdit = edit("TlsCa");
  TlsCheck = new QCheckBox(FromResource(StringId::PostriderTls), this);
  TlsCheck->setObjectName("Tls");
  connect(TlsCheck, &QCheckBox::clicked, this, [this] { SetModified(true); });

  auto* receive = new QGroupBox(FromResource(StringId::PostriderReceiveGroup), this);
  auto* rl = new QGridLayout(receive);
  rl->addWidget(new QLabel(FromResource(StringId::PostriderComputerPort)), 0, 0);
  rl->addWidget(LocalEdit, 0, 1, 1, 2);
  auto* send = new QGroupBox("Send", this);
  auto* sl = new QGridLayout(send);
  sl->addWidget(new QLabel(FromResource(StringId::PostriderComputerPort)), 0, 0);
  sl->addWidget(RemoteEdit, 0, 1, 1, 2);
  sl->addWidget(new QLabel(FromResource(StringId::PostriderTimeoutLabel)), 1, 0);
  sl->addWidget(TimeoutEdit, 1, 1);
  sl->addWidget(new QLabel(FromResource(StringId::PostriderSeconds)), 1, 2);
  sl->addWidget(new QLabel(FromResource(StringId::PostriderQueueLabel)), 2, 0);
  sl->addWidget(QueueEdit, 2, 1);
  sl->addWidget(new QLabel(FromResource(StringId::PostriderQueueHint)), 2, 2);
  auto* tls = new QGroupBox("TLS", this);
  auto* tl = new QGridLayout(tls);
  tl->addWidget(TlsCheck, 0, 0, 1, 3);
  tl->addWidget(new QLabel(FromResource(StringId::PostriderCertificateLabel)), 1, 0);
  tl->addWidget(TlsCertificateEdit, 1, 1, 1, 2);
  tl->addWidget(new QLabel(FromResource(StringId::PostriderKeyLabel)), 2, 0);
  tl->addWidget(TlsKeyEdit, 2, 1, 1, 2);
  tl->addWidget(new QLabel(FromResource(StringId::PostriderCaLabel)), 3, 0);
  tl->addWidget(TlsCaEdit, 3, 1, 1, 2);
  // The groups lay out apart; one width for their label columns lines the Receive field up with
  // the Send fields below it.
  int labels = 0;
  // The checkbox spans the label column of the TLS grid, so it is left out; counting it would
  // widen the label column of all three groups to the checkbox's width.
  for (QGridLayout* grid : {rl, sl, tl})
    for (int row = 0; row < grid->rowCount(); ++row)
      if (QLayoutItem* item = grid->itemAtPosition(row, 0); item && item->widget() && item->widget() != TlsCheck)
        labels = std::max(labels, item->widget()->sizeHint().width());
  // Each grid gets the widest label's width as its first column's minimum, since the three grids
  // are in separate group boxes and would otherwise size that column each on its own.
  for (QGridLayout* grid : {rl, sl, tl}) {
    grid->setColumnMinimumWidth(0, labels);
    grid->setColumnStretch(1, 1);  // the fields take the room to spare, the label column keeps its width
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(receive);
  layout->addWidget(send);
  layout->addWidget(tls);
  layout->addStretch();
}

// The check state is encoded as "1" or "0" so one QStringList comparison covers the checkbox and
// the three paths, in that order.
QStringList CPostriderPropPage::TlsFields() const {
  return {TlsCheck->isChecked() ? "1" : "0", TlsCertificateEdit->text(), TlsKeyEdit->text(), TlsCaEdit->text()};
}

QString CPostriderPropPage::Caption() const { return FromResource(StringId::PostriderPageCaption); }

void CPostriderPropPage::Load(automation::IDispatch& c) {
  // A property that fails the conversion to text gives an empty field rather than an error.
  auto text = [&](const char16_t* name) {
    auto v = automation::Convert(GetProperty(c, name), automation::VT_BSTR);
    return v ? ui::ToQString(v->Str()) : QString();
  };
  LocalEdit->setText(text(u"LocalComputerAndPortName"));
  RemoteEdit->setText(text(u"RemoteComputerAndPortName"));
  TimeoutEdit->setText(text(u"SendTimeout"));     // exchanged as text
  QueueEdit->setText(text(u"QueueSizeThreshold"));  // exchanged as an integer, shown as digits
  // A Tls property that cannot be converted to a boolean leaves the box unchecked.
  auto on = automation::Convert(GetProperty(c, u"Tls"), automation::VT_BOOL);
  TlsCheck->setChecked(on && on->Bool());
  TlsCertificateEdit->setText(text(u"TlsCertificate"));
  TlsKeyEdit->setText(text(u"TlsKey"));
  TlsCaEdit->setText(text(u"TlsCa"));
  // Records the TLS fields as the control now holds them, for Apply's comparison.
  loadedTls_ = TlsFields();
  SetModified(false);
}

void CPostriderPropPage::Apply(automation::IDispatch& c) {
  using ui::ToWide;
  PutProperty(c, u"LocalComputerAndPortName", automation::Variant(ToWide(LocalEdit->text())));
  PutProperty(c, u"RemoteComputerAndPortName", automation::Variant(ToWide(RemoteEdit->text())));
  PutProperty(c, u"SendTimeout", automation::Variant(ToWide(TimeoutEdit->text())));
  // Sent as an integer, unlike SendTimeout; text that toInt cannot read becomes 0.
  PutProperty(c, u"QueueSizeThreshold", automation::Variant(int32_t{QueueEdit->text().toInt()}));
  // Each TLS setter loads the files again and restarts the listener: only when something changed.
  if (TlsFields() == loadedTls_) return;
  PutProperty(c, u"TlsCertificate", automation::Variant(ToWide(TlsCertificateEdit->text())));
  PutProperty(c, u"TlsKey", automation::Variant(ToWide(TlsKeyEdit->text())));
  PutProperty(c, u"TlsCa", automation::Variant(ToWide(TlsCaEdit->text())));
  // Tls is written after the three paths, so when this call turns TLS on the files it loads are
  // already the page's values.
  PutProperty(c, u"Tls", automation::Variant(TlsCheck->isChecked()));
  // A later Apply with no further TLS edits then skips the setters and leaves the listener
  // running.
  loadedTls_ = TlsFields();
}

CPostriderAboutDlg::CPostriderAboutDlg(QWidget* parent, const std::string& versionFile, const QString& title)
    : QDialog(parent) {
  using platform::FormatString;
  using platform::LoadString;
  setObjectName("AboutPostrider");
  // A given title is used only until a translation is found in the version resource; each
  // translation below sets the title again.
  setWindowTitle(!title.isEmpty() ? title : FromResource(StringId::PostriderAbout));
  auto label = [this](const char* name, const char* placeholder) {
    auto* l = new QLabel(placeholder, this);
    l->setObjectName(name);
    return l;
  };
  // The labels start with placeholder texts, which stay when no file is found or the file has no
  // translations.
  Label269 = label("Label269", "Postrider");
  Label268 = label("Label268", "Version");
  Label267 = label("Label267", "Product version");
  Label266 = label("Label266", "Copyright");
  Label265 = label("Label265", "Project");
  Label211 = new ui::LinkLabel(this);
  Label211->setObjectName("Label211");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  for (QLabel* l : {Label269, Label268, Label267, Label266, Label265, Label211}) layout->addWidget(l);
  layout->addWidget(buttons);

  // The control's file, from the registration of its class.
  std::string file = versionFile;
  // An empty versionFile falls back to the path registered for the control's class id; when that
  // is also empty the dialog shows its placeholders.
  if (file.empty()) support::GetInprocServerPath(com::CLSID_PostriderCtrl.ToString(), file);
  if (file.empty()) return;
  support::TVersionInfo info(file);
  // Each translation fills the labels in turn and the last one stays: the UI language's goes last.
  std::vector<int> languages;
  for (int i = 0; i < info.TranslationCount(); ++i) languages.push_back(info.LocaleID(i));
  // stable_partition moves every translation that is not the UI language to the front in its own
  // order, so translations A, U, B with U the UI language run as A, B, U and U's texts remain;
  // with no match the file's last translation wins.
  std::stable_partition(languages.begin(), languages.end(), [](int l) { return l != platform::UiLanguage(); });
  for (int lang : languages) {
    std::string product = info.StandardString(6, lang), description = info.StandardString(1, lang);
    std::string date = info.ExtraString(0, lang), project = info.ExtraString(1, lang);
    Label269->setText(ui::FromCodePage(product + " - " + description));
    setWindowTitle(ui::FromCodePage(FormatString(LoadString(StringId::PostriderAboutProduct), product.c_str())));
    // Four file version parts, then the extra string read as the date, joined after a comma.
    Label268->setText(ui::FromCodePage(FormatString(LoadString(StringId::PostriderAboutVersion), info.FileVersion(0),
                                                    info.FileVersion(1), info.FileVersion(2), info.FileVersion(3)) +
                                       ", " + date));
    // Product version shows three parts, unlike the four of the file version above.
    Label267->setText(ui::FromCodePage(FormatString(LoadString(StringId::PostriderAboutProductVersion),
                                                    info.ProductVersion(0), info.ProductVersion(1),
                                                    info.ProductVersion(2))));
    Label266->setText(ui::FromCodePage(info.StandardString(4, lang)));
    Label265->setText(ui::FromCodePage(FormatString(LoadString(StringId::PostriderAboutProject), project.c_str())));
    // The link label takes the third extra string of the translation as its text.
    Label211->setText(ui::FromCodePage(info.ExtraString(2, lang)));
  }
}

}  // namespace qor::messenger
