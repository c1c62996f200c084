// The module view of the "About" page: one row per server file of the controls the program uses,
// with the file's version as "%d.%02d", its update and its build.
#pragma once

#include <QGroupBox>
#include <QTreeWidget>
#include <string>

namespace qor::router {

class TVersionInfoView : public QGroupBox {
 public:
  explicit TVersionInfoView(QWidget* parent = nullptr);
  // Looks the class up in the registry; a class that is not registered, or whose file is missing,
  // gets no row, and a file already listed gets no second one.
  void AddModule(const std::string& displayName, const std::string& classId);

  QTreeWidget* lv;
};

}  // namespace qor::router
