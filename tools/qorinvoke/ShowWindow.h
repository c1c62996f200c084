// The window of `qorinvoke --show`: a place to try a control before embedding it. The control's own
// window (IControlWindow) fills the top, a pane below lists every event and every operation's
// result as qorinvoke prints them, and two buttons open the control's property pages
// (IPropertyPages, in a sheet titled with the class's name) and its about box (its AboutBox method).
//
// Ownership: the control owns its window; this window only lays it out and hands it back (takes it
// out of its layout) when it goes, so the control may outlive it or go first. The sheet is this
// window's child and holds a reference to the control while it is open.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/automation/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/ui/ControlWindow.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qor::ui {
class PropertySheet;
}

namespace qor::tools {

// The registered name of a class ("Postrider Control"), or the text as given when it has none.
std::string ClassDescription(const std::string& classOrProgId);

class ShowWindow : public QWidget {
 public:
  // `object` stays referenced while the window lives; `className` is the registered name of the class.
  ShowWindow(automation::IDispatch& object, const QString& classOrProgId, const QString& className);
  ~ShowWindow() override;

  // A line for the pane (an event, a result, a failure); the pane keeps the newest lines.
  void AddLine(const QString& line);

  QPlainTextEdit* EventPane() const { return pane_; }
  QPushButton* PropertiesButton() const { return properties_; }
  QPushButton* AboutButton() const { return about_; }
  // The control's window, or null for a class without one.
  QWidget* ControlWindow() const { return control_; }
  // Opens the property sheet (not modal: the control stays usable beside it); the open sheet when
  // there is one. Null for a control without pages.
  ui::PropertySheet* ShowProperties();
  void ShowAbout();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  automation::IDispatch& object_;
  com::ComPtr<ui::IControlWindow> window_;  // the control's, while shown
  QString className_;
  QPointer<QWidget> control_;
  QPointer<ui::PropertySheet> sheet_;
  QPlainTextEdit* pane_;
  QPushButton* properties_;
  QPushButton* about_;
};

}  // namespace qor::tools
