#include "ui/views/SensorTextView.h"

#include <QPainter>
#include <algorithm>

#include "debuglog/LogUnit.h"
#include "display/TextFitting.h"
#include "sensors/SensorDataManagement.h"
#include "sensors/SensorDevice.h"
#include "sensors/SensorSession.h"
#include "ui/views/TextGridParts.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"

namespace orb {
namespace {

constexpr int kCellMargin = 3;
constexpr const char* kValueCaption = "Value";
constexpr const char* kUnitCaption = "Unit";
constexpr const char* kNoConnection = "no connection";
constexpr const char* kNoData = "no data";
constexpr const char* kDefaultTitle = "Text: Sensor";

}  // namespace

SensorTextView::SensorTextView(TSensorSessionItem* session, const NumberFormat& windowFormat,
                               const TUiSeams& seams, QWidget* parent)
    : ViewBase(vkSensorText, nullptr, seams, parent),
      FWindowFormat(windowFormat),
      FColorPanel(new QWidget(this)),
      FGrid(new StringGrid(this)),
      FBottom(new QWidget(this)),
      FChannelSelection(new ChannelGrid(FBottom, seams.Beeper)),
      FMeasurer(FGrid->font()) {
  setMinimumSize(kMinWidth, kMinHeight);
  LayOutTextView(*this, *FColorPanel, *FGrid, *FBottom, *FChannelSelection);
  SetBaseControls(1, FColorPanel, FChannelSelection);
  SetBottomPanel(FBottom);
  SetDefaultTitle(kDefaultTitle);

  FGrid->SetCellPainter([this](QPainter& painter, const QRect& rect, int column, int row) {
    PaintCell(painter, rect, column, row);
  });
  connect(FGrid, &StringGrid::cellClicked, this, &SensorTextView::CellClicked);
  FGrid->SetHintProvider([this](int column, int row) {
    if (column != 0 || row <= 0 || static_cast<size_t>(row) >= FChannelRows.RowChannel.size()) return QString();
    const int channel = FChannelRows.RowChannel[static_cast<size_t>(row)];
    return QString::fromStdString(FChannelSelection->Data().ChannelName(channel));
  });
  connect(FGrid, &StringGrid::resized, this, [this] { FSizeChanged = true; });
  connect(FChannelSelection, &ChannelGrid::channelEnabled, this, [this] {
    FRowsInitialized = false;
    UpdateRows(FChannelSelection->Data().MaxChannels());
  });

  FGrid->SetColumnCount(3);
  FGrid->SetRowCount(2);
  FGrid->SetCell(0, 0, QStringLiteral("+"));
  FGrid->SetCell(1, 0, QString::fromLatin1(kValueCaption));
  FGrid->SetCell(2, 0, QString::fromLatin1(kUnitCaption));
  FGrid->SetCell(0, 1, QStringLiteral("1"));
  FGrid->SetColumnWidth(0, TextHeaderWidth(0));
  SetOtherSession(session);
  if (session != nullptr) {
    FLogId = session->LogId();
    FNoConnection = session->OpenString() == "none";
    FGrid->SetCell(1, 1, QString::fromLatin1(FNoConnection ? kNoConnection : kNoData));
    UpdateSession(1);
  }
}

TSensorSessionItem* SensorTextView::SensorSession() const {
  return dynamic_cast<TSensorSessionItem*>(AnySession(1));
}

void SensorTextView::UpdateRows(int count) {
  if (count < 1 || count > TQM_ChannelData::kChannels) return;
  FChannelSelection->SetMaxChannels(count);
  const TQM_ChannelData& channels = FChannelSelection->Data();
  const int shown = TChannelRows::Shown(channels, count);
  if (FGrid->RowCount() == shown + 1 && FRowsInitialized) return;
  FRowsInitialized = true;
  FSizeChanged = true;
  // A row may now show another channel: its old texts must not stay.
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    FGrid->SetCell(1, row, {});
    FGrid->SetCell(2, row, {});
  }
  FGrid->SetRowCount(std::max(shown, 1) + 1);
  FChannelRows.Map(*FGrid, channels, count, kFixedColor);
  if (shown == 0) FGrid->SetCell(0, 1, {});
  WriteUnits();
}

void SensorTextView::WriteUnits() {
  const TSensorSessionItem* session = SensorSession();
  const TORB_BaseSensorDevice* device = session != nullptr ? session->Device() : nullptr;
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    const int channel = FChannelRows.RowChannel[static_cast<size_t>(row)];
    if (channel < 1) continue;
    const std::string unit = device != nullptr ? device->GetChannelUnitName(channel) : std::string();
    if (FGrid->SetCell(2, row, QString::fromStdString(unit))) FGrid->update();
  }
}

void SensorTextView::UpdateDisplay() {
  TSensorSessionItem* session = SensorSession();
  if (InSessionChange(1) || session == nullptr || FNoConnection) return;
  const TORB_SensorDM& dm = session->SensorDM();
  const int count = std::min(dm.ChannelCount(), TQM_ChannelData::kChannels);
  if (count < 1) return;
  UpdateRows(count);
  // The device may switch a unit (temperature scale) at any time.
  WriteUnits();
  const std::array<double, kMaxDataChannels> values = dm.GetTextValues();
  std::vector<int> shown;
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    const int channel = FChannelRows.RowChannel[static_cast<size_t>(row)];
    if (channel >= 1) shown.push_back(channel);
  }
  const std::vector<TSensorTextRow> rows =
      FRows.Rows(std::span<const double>(values.data(), static_cast<size_t>(count)), shown, {}, FWindowFormat);
  bool changed = false;
  for (size_t i = 0; i < rows.size() && i < shown.size(); ++i) {
    changed = FGrid->SetCell(1, RowOf(shown[i]), QString::fromStdString(rows[i].Value)) || changed;
  }
  // The integer part, the separator and two decimals.
  const size_t length = FRows.IntegerWidth() + 3;
  if (length > FMaxTextLength) {
    FMaxTextLength = length;
    FSizeChanged = true;
  }
  if (changed) FGrid->update();
  DoSizeChanged();
}

void SensorTextView::DoSizeChanged() {
  if (!FSizeChanged) return;
  FSizeChanged = false;
  TTextFitInput input = TextFitInput(*FGrid, FFontSize);
  input.Samples = {std::string(FMaxTextLength + 1, '0'), kUnitCaption};
  input.Captions = {kValueCaption, kUnitCaption};
  const TTextFit fit = FitTextColumns(input, FMeasurer);
  if (!fit.Fitted) return;
  FFontSize = fit.FontSize;
  FCaptionFontSize = fit.CaptionFontSize;
  ApplyTextFit(*FGrid, fit);
}

void SensorTextView::PaintCell(QPainter& painter, const QRect& rect, int column, int row) const {
  const QString& text = FGrid->Cell(column, row);
  QFont font = FGrid->font();
  if (row == 0) {
    PaintCaptionCell(painter, rect, text, font, FCaptionFontSize);
    return;
  }
  const size_t r = static_cast<size_t>(row);
  if (column == 0 && r < FChannelRows.RowChannel.size() && FChannelRows.RowChannel[r] >= 1) {
    PaintChannelBox(painter, rect, text, FChannelRows.RowColor[r], font, FFontSize, 0.75);
    return;
  }
  painter.fillRect(rect, Qt::white);
  if (column == 0) return;
  if (text.isEmpty()) return;
  font.setPixelSize(FFontSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  if (column == 2) {
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
  } else {
    painter.drawText(rect.adjusted(0, 0, -kCellMargin, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     text);
  }
}

void SensorTextView::CellClicked(int column, int row) {
  if (column == 0 && row == 0) {
    const bool show = FBottom->isHidden();
    FBottom->setVisible(show);
    FGrid->SetCell(0, 0, show ? QStringLiteral("-") : QStringLiteral("+"));
    FGrid->update();
  } else if (column == 0 && row > 0 && static_cast<size_t>(row) < FChannelRows.RowChannel.size() &&
             FChannelRows.RowChannel[static_cast<size_t>(row)] >= 1) {
    FChannelSelection->SetChannelEnabled(FChannelRows.RowChannel[static_cast<size_t>(row)], false);
  }
}

void SensorTextView::ShowNoConnection(bool value) {
  FNoConnection = value;
  if (!value) return;
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    FGrid->SetCell(1, row, {});
    FGrid->SetCell(2, row, {});
  }
  FGrid->SetCell(1, 1, QString::fromLatin1(kNoConnection));
  FGrid->update();
}

void SensorTextView::DataReset() {
  FRows.Reset();
  FMaxTextLength = 0;
  FSizeChanged = true;
}

void SensorTextView::UpdateSession(int base) {
  if (base != 1) {
    ViewBase::UpdateSession(base);
    return;
  }
  TSensorSessionItem* session = SensorSession();
  if (session == nullptr) {
    LogDebug(FLogId, "TTextSensorChild.UpdateSession: not a Sensor -> close text window");
    QMetaObject::invokeMethod(Frame(), &QWidget::close, Qt::QueuedConnection);
    return;
  }
  ShowNoConnection(session->OpenString() == "none");
  ViewBase::UpdateSession(1);
  FRows.Reset();
  FMaxTextLength = 0;
  FRowsInitialized = false;
  UpdateRows(session->SensorDM().ChannelCount());
  FGrid->update();
}

void SensorTextView::UpdateCaption() {
  SetDefaultTitle(kDefaultTitle);
  ViewBase::UpdateCaption();
}

void SensorTextView::resizeEvent(QResizeEvent* event) {
  ViewBase::resizeEvent(event);
  FSizeChanged = true;
}

}  // namespace orb
