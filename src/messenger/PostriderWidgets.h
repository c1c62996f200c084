// The visible parts of the messenger control: its face, its property page and its about box.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <string>

#include "platform/ui/PropertySheet.h"

namespace qor::messenger {

class CPostriderCtrl;

// The control's window: white, with the word "Messenger" in the middle.
class PostriderView : public QWidget {
 public:
  explicit PostriderView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The property page "General": the fields of the persisted properties, bound to them by name.
class CPostriderPropPage : public ui::PropertyPage {
 public:
  explicit CPostriderPropPage(QWidget* parent = nullptr);
  void Load(automation::IDispatch& control) override;
  void Apply(automation::IDispatch& control) override;
  QString Caption() const override;

  QLineEdit* LocalEdit;    // 245
  QLineEdit* RemoteEdit;   // 246
  QLineEdit* TimeoutEdit;  // 236, digits only
  QLineEdit* QueueEdit;    // 247, digits only
  // TLS: applied only when one of them changed, the files before the switch.
  QCheckBox* TlsCheck;
  QLineEdit* TlsCertificateEdit;
  QLineEdit* TlsKeyEdit;
  QLineEdit* TlsCaEdit;

 private:
  QStringList loadedTls_;
  QStringList TlsFields() const;
};

// The about box, filled from the version block of the library registered for the control's class,
// or of `file` when one is given (a host program's about box that is filled the same way; `title`
// is its caption until the file's product name replaces it).
class CPostriderAboutDlg : public QDialog {
 public:
  explicit CPostriderAboutDlg(QWidget* parent = nullptr, const std::string& file = {}, const QString& title = {});
  QLabel* Label269;  // product - description
  QLabel* Label268;  // version and date
  QLabel* Label267;  // product version
  QLabel* Label266;  // copyright
  QLabel* Label265;  // project
  QLabel* Label211;  // web address, a link
};

}  // namespace qor::messenger
