// Property pages and the sheet that hosts them: a page loads its fields from a control through the
// control's dispatch interface (properties by name), marks itself modified when edited, and applies
// its fields back; the sheet shows the pages as tabs with OK, Cancel and Apply, titled with the
// control's name. A control offers its pages to any host through IPropertyPages.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Unknown.h"

class QPushButton;
class QTabWidget;

namespace qor::ui {

class PropertyPage : public QWidget {
 public:
  explicit PropertyPage(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual QString Caption() const = 0;
  virtual void Load(automation::IDispatch& control) = 0;
  virtual void Apply(automation::IDispatch& control) = 0;
  bool IsModified() const { return modified_; }
  void SetModified(bool modified);
  std::function<void()> onModified;

 protected:
  // Reading and writing a property by name; a failure leaves the value as it was.
  static automation::Variant GetProperty(automation::IDispatch& control, const char16_t* name);
  static bool PutProperty(automation::IDispatch& control, const char16_t* name, automation::Variant value);

 private:
  bool modified_ = false;
};

// What a control answers for IID_IPropertyPages: new pages each call, in the order to show them;
// the caller owns them (a sheet takes them as its children).
class IPropertyPages : public com::IUnknown {
 public:
  virtual std::vector<PropertyPage*> CreatePropertyPages() = 0;

 protected:
  ~IPropertyPages() = default;
};

using com::IID_IPropertyPages;

class PropertySheet : public QDialog {
 public:
  // The sheet keeps a reference to the control while it is open. Its title names the control
  // ("Postrider Control Properties"), or is "Properties" when no name is given.
  PropertySheet(automation::IDispatch& control, std::vector<PropertyPage*> pages, QWidget* parent = nullptr,
                const QString& controlName = {});
  ~PropertySheet() override;
  void ApplyAll();
  QPushButton* ApplyButton() const { return apply_; }

 private:
  automation::IDispatch& control_;
  std::vector<PropertyPage*> pages_;
  QTabWidget* tabs_;
  QPushButton* apply_;
};

}  // namespace qor::ui
