/*
 * Runs a tabbed property dialog over a control's dispatch interface. The sheet holds a reference
 * on the control, loads every page from it, and enables Apply as soon as any page reports an edit.
 * OK and Apply write back only the modified pages, and Cancel closes without writing. Pages reach
 * the control through GetProperty and PutProperty, which look up each property by name before
 * invoking it.
 */
#include "platform/ui/PropertySheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/resources/Resources.h"
#include "platform/ui/QtText.h"

namespace qor::ui {

using namespace automation;

void PropertyPage::SetModified(bool modified) {
  modified_ = modified;
  // Only setting the flag fires `onModified`, so clearing it after a load or apply does not enable
  // Apply.
  if (modified && onModified) onModified();
}

Variant PropertyPage::GetProperty(IDispatch& control, const char16_t* name) {
  DISPID id = 0;
  Variant result;
  std::vector<Variant> none;
  // An unknown name skips the Invoke and returns a default-constructed Variant.
  if (Succeeded(control.GetIDOfName(name, id))) control.Invoke(id, kPropertyGet, none, &result, nullptr);
  return result;
}

bool PropertyPage::PutProperty(IDispatch& control, const char16_t* name, Variant value) {
  DISPID id = 0;
  if (Failed(control.GetIDOfName(name, id))) return false;
  // The value becomes the single argument of a property put; an unknown name or a failed Invoke
  // returns false.
  std::vector<Variant> args{std::move(value)};
  return Succeeded(control.Invoke(id, kPropertyPut, args, nullptr, nullptr));
}

PropertySheet::PropertySheet(IDispatch& control, std::vector<PropertyPage*> pages, QWidget* parent,
                             const QString& controlName)
    : QDialog(parent), control_(control), pages_(std::move(pages)) {
  // Balanced by the Release in the destructor.
  control_.AddRef();
  setObjectName("PropertySheet");
  // Without a title of its own a dialog shows the program's name, which says nothing of the control.
  setWindowTitle(controlName.isEmpty() ? FromResource(platform::StringId::PropertiesCaption)
                                       : FromResource(platform::StringId::PropertiesCaptionOf).arg(controlName));
  tabs_ = new QTabWidget(this);
  tabs_->setUsesScrollButtons(false);  // every page's tab in sight: the sheet grows to hold them
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
  apply_ = buttons->button(QDialogButtonBox::Apply);
  apply_->setEnabled(false);
  for (PropertyPage* page : pages_) {
    // The flag is cleared after Load and before `onModified` is attached, so filling the fields
    // does not count as an edit.
    page->Load(control_);
    page->SetModified(false);
    page->onModified = [this] { apply_->setEnabled(true); };
    // addTab reparents the page to the tab widget, so the sheet's widget tree deletes the pages.
    tabs_->addTab(page, page->Caption());
  }
  // OK writes the modified pages before closing; Cancel closes without writing, though pages
  // already applied stay applied.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    ApplyAll();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] { ApplyAll(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

PropertySheet::~PropertySheet() { control_.Release(); }

// Pages not marked modified are skipped. Each written page is cleared, and Apply is disabled until
// the next edit.
void PropertySheet::ApplyAll() {
  for (PropertyPage* page : pages_)
    if (page->IsModified()) {
      page->Apply(control_);
      page->SetModified(false);
    }
  apply_->setEnabled(false);
}

}  // namespace qor::ui
