/*
 * Lists the server files of the controls the program uses in a group box: a four-column tree with
 * one row per file, found from its class id, and the file's version read from the file. Each row
 * keeps the file's full path in column 0's user data, which is how a second add of the same file
 * is recognised and dropped.
 */
#include "router/app/VersionInfoView.h"

#include <QHeaderView>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/ui/QtText.h"
#include "support/FileUtil.h"
#include "support/VersionInfo.h"

namespace qor::router {

TVersionInfoView::TVersionInfoView(QWidget* parent) : QGroupBox("Modul information", parent) {
  setObjectName("TVersionInfoView");
  lv = new QTreeWidget(this);
  lv->setObjectName("lv");
  lv->setRootIsDecorated(false);
  lv->setColumnCount(4);
  lv->setHeaderLabels({"Module", "Version", "Update", "Build"});
  // Columns 1 to 3 hold numbers, so their headers are right-aligned like the cells AddModule sets.
  for (int c = 1; c < 4; ++c) lv->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  lv->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lv);
}

void TVersionInfoView::AddModule(const std::string& displayName, const std::string& classId) {
  std::string file;
  if (!support::GetInprocServerPath(classId, file) || file.empty()) return;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  // The stored path goes back through ToFileName, the reverse of the FromFileName used when the
  // row was made, before it is compared.
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    if (ui::ToFileName(lv->topLevelItem(i)->data(0, Qt::UserRole).toString()) == file) return;
  auto* row = new QTreeWidgetItem(lv);
  row->setText(0, ui::FromCodePage(displayName));
  row->setData(0, Qt::UserRole, ui::FromFileName(file));
  support::TVersionInfo info(file);
  if (info.HasInfo()) {
    // Parts 0 and 1 form the version, e.g. 2 and 5 show as "2.05". A file without version info
    // keeps columns 1 to 3 empty.
    row->setText(1, QString::asprintf("%d.%02d", info.FileVersion(0), info.FileVersion(1)));
    row->setText(2, QString::number(info.FileVersion(2)));
    row->setText(3, QString::number(info.FileVersion(3)));
  }
  for (int c = 1; c < 4; ++c) row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace qor::router
