/*
 * Edits a copy of TOHRSettings in a table with one row per channel. Only the nominal and LO
 * frequency cells are editable; the channel and factor cells are read-only. ShowRow rebuilds a row
 * from FSettings, CellChanged writes an edited frequency back and redraws its row, and
 * ToggleChannel flips a channel from its row header. Each cell editor's keys pass through the
 * dialog's eventFilter, installed by FrequencyDelegate. accept commits only a copy that
 * CheckOHRSettings passes, and reject clears FSettings.
 */
#include "ui/dialogs/HighResolutionChannels.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "debuglog/LogUnit.h"
#include "display/HighResolutionRules.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

// Background of a row's channel cell when the channel is on, and when it is off.
constexpr int32_t kEnabledColor = 0x80FF80;
constexpr int32_t kDisabledColor = 0xF0F0F0;

// The cell editor takes digits, "-" and the decimal separator; "." and ","
// become the window's one.
class FrequencyDelegate final : public QStyledItemDelegate {
 public:
  // `filter` is the dialog. Each editor the delegate creates gets it, so eventFilter sees the
  // editor's keystrokes.
  FrequencyDelegate(QObject* parent, QObject* filter) : QStyledItemDelegate(parent), FFilter(filter) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor->installEventFilter(FFilter);
    return editor;
  }

 private:
  QObject* FFilter;
};

}  // namespace

HighResolutionChannels::HighResolutionChannels(QWidget* parent, IPrompts* prompts, const std::string& caption,
                                               int32_t sessionColor, int channelCount, const TOHRSettings& settings,
                                               const NumberFormat& format, int logId)
    : QDialog(parent),
      FPrompts(prompts),
      FFormat(format),
      FLogId(logId),
      FSettings(settings),
      FGrid(new QTableWidget(std::clamp(channelCount, 1, kMaxChannels), 4, this)) {
  setWindowTitle(QString::fromStdString(caption + " ORC High Resolution Channels"));
  auto* layout = new QVBoxLayout(this);
  AddColorBar(*layout, sessionColor);
  FGrid->setHorizontalHeaderLabels({QStringLiteral("Ch"), QStringLiteral("Nominal Frequency [Hz]"),
                                    QStringLiteral("LO Frequency [Hz]"), QStringLiteral("Factor")});
  FGrid->setItemDelegate(new FrequencyDelegate(FGrid, this));
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  for (int row = 0; row < FGrid->rowCount(); ++row) {
    FGrid->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(row + 1)));
    ShowRow(row);
  }
  FGrid->setColumnWidth(0, 40);
  FGrid->setColumnWidth(kNominalColumn, 220);
  FGrid->setColumnWidth(kLOColumn, 220);
  FGrid->setColumnWidth(kFactorColumn, 160);
  // Wide enough for every column plus the row header and a margin.
  FGrid->setMinimumWidth(FGrid->horizontalHeader()->length() + FGrid->verticalHeader()->sizeHint().width() + 24);
  layout->addWidget(FGrid, 1);
  connect(FGrid->verticalHeader(), &QHeaderView::sectionClicked, this, &HighResolutionChannels::ToggleChannel);
  connect(FGrid, &QTableWidget::cellChanged, this, &HighResolutionChannels::CellChanged);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  resize(FGrid->minimumWidth() + 30, 520);
}

void HighResolutionChannels::ShowRow(int row) {
  // setItem emits cellChanged; CellChanged returns while this is set, or each redraw would call
  // ShowRow again.
  FShowing = true;
  const TOHRSetting& setting = FSettings.OHRChannels[static_cast<size_t>(row)];
  const QColor background = ToQColor(setting.enabled ? kEnabledColor : kDisabledColor);
  auto* channel = new QTableWidgetItem(QString::number(row + 1));
  channel->setFlags(Qt::ItemIsEnabled);
  channel->setBackground(background);
  FGrid->setItem(row, 0, channel);
  const auto frequency = [&](int column, double value) {
    auto* item = new QTableWidgetItem(QString::fromStdString(OHRValueText(value, FFormat)));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FGrid->setItem(row, column, item);
  };
  frequency(kNominalColumn, setting.NomFreq);
  frequency(kLOColumn, setting.LOFreq);
  auto* factor = new QTableWidgetItem(QString::fromStdString(OHRFactorText(setting, FFormat)));
  factor->setFlags(Qt::ItemIsEnabled);
  factor->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FGrid->setItem(row, kFactorColumn, factor);
  FShowing = false;
}

void HighResolutionChannels::CellChanged(int row, int column) {
  if (FShowing || (column != kNominalColumn && column != kLOColumn)) return;
  TOHRSetting& setting = FSettings.OHRChannels[static_cast<size_t>(row)];
  // Text that does not parse leaves the setting as it was, and ShowRow puts its old text back.
  // Factors are recomputed only when both frequencies are nonzero.
  if (const std::optional<double> value = ReadOHRValueText(FGrid->item(row, column)->text().toStdString(), FFormat)) {
    (column == kNominalColumn ? setting.NomFreq : setting.LOFreq) = *value;
    if (setting.NomFreq != 0 && setting.LOFreq != 0) FSettings.UpdateFactors();
  }
  ShowRow(row);
}

void HighResolutionChannels::ToggleChannel(int row) {
  // Ignores a header click outside the table's rows.
  if (row < 0 || row >= FGrid->rowCount()) return;
  TOHRSetting& setting = FSettings.OHRChannels[static_cast<size_t>(row)];
  setting.enabled = !setting.enabled;
  ShowRow(row);
}

bool HighResolutionChannels::eventFilter(QObject* watched, QEvent* event) {
  auto* editor = qobject_cast<QLineEdit*>(watched);
  if (editor != nullptr && event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Either separator key inserts the format's separator and is consumed.
    if (text == QStringLiteral(".") || text == QStringLiteral(",")) {
      editor->insert(QString(QChar::fromLatin1(FFormat.DecimalSeparator)));
      return true;
    }
    const QChar c = text.isEmpty() ? QChar() : text[0];
    // Digits, "-", and the keys without text (arrows, Enter, Escape, Backspace, copy, paste).
    if (!text.isEmpty() && c.isPrint() && !c.isDigit() && c != QLatin1Char('-')) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void HighResolutionChannels::accept() {
  // Checks a copy, so a refusal leaves FSettings as edited; on success the copy, as
  // CheckOHRSettings left it, replaces them.
  TOHRSettings checked = FSettings;
  const TOHRCheck check = CheckOHRSettings(checked);
  if (!check.Error.empty()) {
    LogErrorText(FLogId, "TFormOHR.OkBtnClick failed " + check.Error);
    // check.Channel is 1-based; this selects the nominal cell of the refused channel's row.
    FGrid->setCurrentCell(check.Channel - 1, kNominalColumn);
    if (FPrompts != nullptr) FPrompts->Inform(check.Error);
    return;
  }
  FSettings = checked;
  QDialog::accept();
}

void HighResolutionChannels::reject() {
  FSettings.Clear();
  QDialog::reject();
}

}  // namespace orb
