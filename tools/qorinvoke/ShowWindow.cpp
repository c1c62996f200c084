/*
 * Hosts a created object in a top-level window so it can be tried by hand. The constructor asks
 * the object for IControlWindow and embeds the widget it returns; when there is none, a label
 * takes its place. A read-only pane sits below in a vertical splitter. Whether the property and
 * about buttons are enabled is decided once, by querying IPropertyPages and looking up AboutBox.
 * The object is AddRef'd on construction and Released on destruction. Before that release, any
 * open sheet is deleted and the control's widget is detached so it does not go down with this
 * window.
 */
#include "ShowWindow.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/ScreenFit.h"

namespace qor::tools {

using namespace automation;

std::string ClassDescription(const std::string& classOrProgId) {
  // A class that cannot be resolved (a null Guid) is returned unchanged; otherwise the default
  // value of its CLSID key gives the name, and an empty or missing value also falls back to the
  // input.
  const com::Guid clsid = com::ResolveClass(classOrProgId);
  if (clsid == com::Guid{}) return classOrProgId;
  try {
    auto name = registry::Registry().Read().GetValue("HKEY_CLASSES_ROOT\\CLSID\\" + clsid.ToString());
    if (name && !name->text.empty()) return name->text;
  } catch (const std::exception&) {
    // A registry that cannot be read leaves the name as given.
  }
  return classOrProgId;
}

ShowWindow::ShowWindow(IDispatch& object, const QString& classOrProgId, const QString& className)
    : object_(object), className_(className) {
  // This AddRef balances the Release in the destructor, since object_ is only a reference.
  object_.AddRef();
  setObjectName("QorInvokeShow");
  setWindowTitle(className + " (" + classOrProgId + ") - qorinvoke");

  auto* top = new QWidget;
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  // window_ keeps the interface alive while the widget is shown; control_ is a QPointer, so it
  // reads null if the control deletes its widget itself.
  if (Succeeded(object_.QueryInterface(com::IID_IControlWindow, window_.PutVoid())) && window_)
    control_ = window_->Window();
  if (control_) {
    topLayout->addWidget(control_);
    control_->show();
  } else {
    auto* none = new QLabel(classOrProgId + " has no window; its events and results show below.");
    none->setObjectName("NoWindowLabel");
    none->setAlignment(Qt::AlignCenter);
    none->setWordWrap(true);
    topLayout->addWidget(none);
  }

  pane_ = new QPlainTextEdit;
  pane_->setObjectName("EventPane");
  pane_->setReadOnly(true);
  // Past 5000 lines the oldest are dropped.
  pane_->setMaximumBlockCount(5000);
  pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane_->setPlaceholderText("Events and results appear here as qorinvoke prints them.");

  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(top);
  split->addWidget(pane_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  split->setChildrenCollapsible(false);

  properties_ = new QPushButton("&Properties...");
  properties_->setObjectName("PropertiesButton");
  about_ = new QPushButton("&About...");
  about_->setObjectName("AboutButton");
  auto* close = new QPushButton("&Close");
  close->setObjectName("CloseButton");
  com::ComPtr<ui::IPropertyPages> pages;
  // Checked once here; ShowProperties queries again on each click.
  properties_->setEnabled(Succeeded(object_.QueryInterface(ui::IID_IPropertyPages, pages.PutVoid())) && pages);
  if (!properties_->isEnabled()) properties_->setToolTip(className + " has no property pages");
  DISPID aboutId = 0;
  // Only whether the name resolves matters here; the id is looked up again in ShowAbout.
  about_->setEnabled(Succeeded(object_.GetIDOfName(u"AboutBox", aboutId)));
  if (!about_->isEnabled()) about_->setToolTip(className + " has no about box");
  connect(properties_, &QPushButton::clicked, this, [this] { ShowProperties(); });
  connect(about_, &QPushButton::clicked, this, [this] { ShowAbout(); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(properties_);
  buttons->addWidget(about_);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);

  // Room for the control as it asks (a control that asks for nothing gets a strip it can be seen
  // in), and for a few lines of events below it.
  QSize wanted = control_ ? control_->sizeHint().expandedTo(control_->minimumSizeHint())
                          : QSize(360, 60);
  // With no control: 360x60 grows to 360x80, the top gets a minimum height of 80, and the window
  // becomes max(384, 480) = 480 wide by 80 + 140 + 60 = 280 high. A control with an invalid size
  // hint (-1x-1) likewise grows to 200x80.
  wanted = wanted.expandedTo(QSize(200, 80)).boundedTo(QSize(1200, 800));
  top->setMinimumHeight(std::min(wanted.height(), 120));
  split->setSizes({wanted.height(), 140});
  resize(std::max(wanted.width() + 24, 480), wanted.height() + 140 + 60);
}

ShowWindow::~ShowWindow() {
  // The sheet is deleted before the object is released; if the sheet already closed itself, the
  // QPointer is null and nothing is deleted.
  delete sheet_.data();
  // The control owns its window: hand it back before ours goes.
  if (control_) {
    control_->hide();
    // Unparenting keeps Qt's child deletion from destroying a widget the control owns.
    control_->setParent(nullptr);
  }
  // The window interface is dropped before the object reference it came from.
  window_.Reset();
  object_.Release();
}

void ShowWindow::AddLine(const QString& line) { pane_->appendPlainText(line); }

void ShowWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once framed by the window manager: the whole window on a screen, whatever the control asked for.
  ui::KeepOnScreenWhenFramed(this);
}

ui::PropertySheet* ShowWindow::ShowProperties() {
  // Only one sheet exists at a time; with WA_DeleteOnClose the QPointer goes null once the sheet
  // is closed, so the next click builds a new one.
  if (sheet_) {
    sheet_->raise();
    sheet_->activateWindow();
    return sheet_;
  }
  com::ComPtr<ui::IPropertyPages> pages;
  if (Failed(object_.QueryInterface(ui::IID_IPropertyPages, pages.PutVoid())) || !pages) return nullptr;
  sheet_ = new ui::PropertySheet(object_, pages->CreatePropertyPages(), this, className_);
  sheet_->setAttribute(Qt::WA_DeleteOnClose);
  sheet_->setModal(false);
  sheet_->show();
  return sheet_;
}

void ShowWindow::ShowAbout() {
  DISPID id = 0;
  // A failed lookup returns silently, even though the button was enabled when it was built.
  if (Failed(object_.GetIDOfName(u"AboutBox", id))) return;
  std::vector<Variant> none;
  BStr error;
  // The control shows its own box, modal, and returns when it is closed.
  if (Failed(object_.Invoke(id, kMethod, none, nullptr, &error)))
    AddLine("AboutBox failed" + (error.empty() ? QString() : ": " + QString::fromStdU16String(error)));
}

}  // namespace qor::tools
