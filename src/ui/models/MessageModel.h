#pragma once
// The rows of the message window for a table view: letter, time and text,
// in the session's colour with the type's text colour.

#include <QAbstractTableModel>
#include <vector>

#include "display/MessageRows.h"

namespace orb {

class MessageModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kCompatibilityCode = 151;  // shown bold
  static constexpr int32_t kErrorColor = 0x0000FF;
  static constexpr int32_t kWarningColor = 0xFF0000;

  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<TMessageRow> rows);
  const std::vector<TMessageRow>& Rows() const { return FRows; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TMessageRow> FRows;
};

}  // namespace orb
