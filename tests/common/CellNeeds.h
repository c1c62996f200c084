// What a cell of a table view needs to show its text whole, as the view's delegate and style measure
// it in the view's own font: what a column's width is checked against, so no test carries a number
// that one set of fonts gives.
#pragma once

#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace qor::testing {

inline int CellNeeds(QTableView* v, int row, int column) {
  QStyleOptionViewItem option;
  option.initFrom(v);
  option.font = v->font();
  option.fontMetrics = v->fontMetrics();
  option.widget = v;
  option.features |= QStyleOptionViewItem::HasDisplay;
  const QModelIndex index = v->model()->index(row, column);
  return v->itemDelegateForIndex(index)->sizeHint(option, index).width();
}

}  // namespace qor::testing
