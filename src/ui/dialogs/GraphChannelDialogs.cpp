/*
 * Three channel dialogs in a session's colour. PersistSelection shows the same channels in three
 * ChannelGrid tabs, for channel on/off, persist on/off and clear persist, and keeps Ok enabled
 * only while at least one channel is on; Choice reads the three grids back. GraphCenter lists a
 * center value per channel in a table and parses all of them on accept. SensorCenter edits one
 * center value plus a slider offset of up to kMaxOffset divisions either way. Both center dialogs
 * parse with the given NumberFormat after normalising the decimal separator.
 */
#include "ui/dialogs/GraphChannelDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "display/ContrastColor.h"
#include "display/GraphicRules.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

constexpr int kStripHeight = 8;
constexpr int kRowHeight = 22;
constexpr int kValueWidth = 220;
// Captions of the three tabs in the order they are added.
constexpr const char* kTabCaptions[] = {"Channel On/Off", "Persist On/Off", "Clear Persist"};

}  // namespace

PersistSelection::PersistSelection(QWidget* parent, IBeeper* beeper)
    : QDialog(parent),
      FBeeper(beeper),
      FStrip(new QWidget(this)),
      FCaption(new QLabel(this)),
      FTabs(new QTabWidget(this)),
      FOk(new QPushButton(QStringLiteral("Ok"))) {
  setWindowTitle(QStringLiteral("Channel Selection"));
  FStrip->setFixedHeight(kStripHeight);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FStrip);
  layout->addWidget(FCaption);
  // The clear tab reuses the enable toggle: a channel switched on in that grid is read by Choice
  // as one to clear.
  const TChannelClickAction actions[] = {mcaToggleEnabled, mcaTogglePersist, mcaToggleEnabled};
  for (int tab = 0; tab < 3; ++tab) {
    auto* grid = new ChannelGrid(nullptr, beeper);
    grid->SetClickAction(actions[tab]);
    FGrids[static_cast<size_t>(tab)] = grid;
    FTabs->addTab(grid, QString::fromLatin1(kTabCaptions[tab]));
  }
  // Only the channel tab's changes decide Ok, so only it triggers a recount.
  connect(FGrids[tabChannels], &ChannelGrid::channelEnabled, this, &PersistSelection::Count);
  layout->addWidget(FTabs, 1);
  auto* row = new QHBoxLayout;
  auto* all = new QPushButton(QStringLiteral("All"));
  auto* none = new QPushButton(QStringLiteral("None"));
  row->addWidget(all);
  row->addWidget(none);
  row->addStretch(1);
  layout->addLayout(row);
  connect(all, &QPushButton::clicked, this, [this] { SetAll(true); });
  connect(none, &QPushButton::clicked, this, [this] { SetAll(false); });
  AddOkCancelRow(*this, *layout, FOk);
  SetLtvLayout(false);
}

void PersistSelection::SetLtvLayout(bool value) {
  for (ChannelGrid* grid : FGrids) {
    // LTV layout: shape 12 by 2 with 19-pixel cells and 8-point numbers; otherwise 6 by 4 with
    // 40-pixel cells and 14-point numbers. The minimum size follows the new size hint so the tab
    // cannot shrink below the grid.
    grid->SetFixedShape(value ? 12 : 6, value ? 2 : 4);
    grid->SetCellSize(value ? 19 : 40);
    grid->SetChannelFontSize(value ? 8 : 14);
    grid->setMinimumSize(grid->sizeHint());
  }
}

void PersistSelection::SetTransmittedChannels(int count) {
  // Clamped to 1..kChannels, so 0 or a negative count still allows one channel; InitChannels
  // applies the value again after loading the grids.
  FTransmitted = std::clamp(count, 1, TQM_ChannelData::kChannels);
  for (ChannelGrid* grid : FGrids) grid->SetMaxChannels(FTransmitted);
}

void PersistSelection::InitChannels(const TQM_ChannelData& channels, int32_t sessionColor, const std::string& caption) {
  PaintStrip(FStrip, sessionColor);
  FCaption->setText(QString::fromStdString(caption));
  for (ChannelGrid* grid : FGrids) {
    grid->InitChannels(channels);
    // FTransmitted is set again after each grid is loaded.
    grid->SetMaxChannels(FTransmitted);
  }
  // The channel tab shows the on flags with persist off, the persist tab shows every channel on
  // with its persist flag, and the clear tab starts with nothing marked.
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
    FGrids[tabChannels]->SetChannelEnabled(k, channels.ChannelEnabled(k));
    FGrids[tabChannels]->SetPersistEnabled(k, false);
    FGrids[tabPersist]->SetChannelEnabled(k, true);
    FGrids[tabPersist]->SetPersistEnabled(k, channels.PersistEnabled(k));
    FGrids[tabClear]->SetChannelEnabled(k, false);
    FGrids[tabClear]->SetPersistEnabled(k, false);
  }
  // Opens on the persist tab; Count then sets Ok from the channel flags.
  FTabs->setCurrentIndex(tabPersist);
  Count();
}

void PersistSelection::SetAll(bool value) {
  const int tab = FTabs->currentIndex();
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
    // On the persist tab All and None set persist flags; on the other two tabs they set that
    // grid's on flags.
    if (tab == tabPersist) {
      FGrids[tabPersist]->SetPersistEnabled(k, value);
    } else {
      FGrids[static_cast<size_t>(tab)]->SetChannelEnabled(k, value);
    }
  }
  // Recount, since the channel tab may have changed.
  Count();
}

void PersistSelection::Count() {
  FEnabledCount = 0;
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
    FEnabledCount += FGrids[tabChannels]->Data().ChannelEnabled(k) ? 1 : 0;
  }
  // done tests this state, so every way of closing the dialog needs a channel on.
  FOk->setEnabled(FEnabledCount > 0);
}

void PersistSelection::done(int result) {
  // Without a channel the dialog stays, whatever button closes it.
  if (!FOk->isEnabled()) {
    if (FBeeper != nullptr) FBeeper->Beep();
    return;
  }
  QDialog::done(result);
}

TPersistChoice PersistSelection::Choice() const {
  TPersistChoice choice;
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
    // The choice arrays are indexed by channel number directly, so index 0 is never written here.
    const size_t i = static_cast<size_t>(k);
    choice.Enabled[i] = FGrids[tabChannels]->Data().ChannelEnabled(k);
    choice.Persist[i] = FGrids[tabPersist]->Data().PersistEnabled(k);
    choice.Clear[i] = FGrids[tabClear]->Data().ChannelEnabled(k);
  }
  return choice;
}

GraphCenter::GraphCenter(QWidget* parent, IPrompts* prompts)
    : QDialog(parent), FPrompts(prompts), FStrip(new QWidget(this)), FTable(new QTableWidget(this)) {
  setWindowTitle(QStringLiteral("Center Graphic Channels"));
  FStrip->setFixedHeight(kStripHeight);
  FTable->setColumnCount(2);
  FTable->setHorizontalHeaderLabels({QStringLiteral("Ch"), QStringLiteral("Center Value")});
  FTable->verticalHeader()->hide();
  FTable->verticalHeader()->setDefaultSectionSize(kRowHeight);
  FTable->setColumnWidth(0, kRowHeight);
  FTable->setColumnWidth(1, kValueWidth);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FStrip);
  layout->addWidget(FTable, 1);
  auto* clear = new QPushButton(QStringLiteral("Clear"));
  connect(clear, &QPushButton::clicked, this, &GraphCenter::ClearValues);
  layout->addWidget(clear);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
}

void GraphCenter::InitSessionChannels(int32_t sessionColor, const TQM_ChannelData& channels) {
  PaintStrip(FStrip, sessionColor);
  // The channel colours are needed for the number column, so this should run before
  // InitCenterValues.
  FChannels = channels;
}

void GraphCenter::InitCenterValues(const std::vector<double>& values, int floatFormat, const NumberFormat& format) {
  FFormat = format;
  FCenter = values;
  // One row per value; row r is channel r + 1.
  FTable->setRowCount(static_cast<int>(values.size()));
  for (int row = 0; row < FTable->rowCount(); ++row) {
    const int channel = row + 1;
    auto* number = new QTableWidgetItem(QString::number(channel));
    number->setFlags(Qt::ItemIsEnabled);
    number->setTextAlignment(Qt::AlignCenter);
    number->setBackground(ToQColor(FChannels.ChannelColor(channel)));
    // The number is drawn in a contrasting text colour on the channel's own colour.
    number->setForeground(ToQColor(ContrastTextColor(FChannels.ChannelColor(channel))));
    FTable->setItem(row, 0, number);
    auto* value = new QTableWidgetItem(
        QString::fromStdString(CenterValueText(values[static_cast<size_t>(row)], floatFormat, format)));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FTable->setItem(row, 1, value);
  }
}

double GraphCenter::GetCenterValue(int channel) const {
  // Outside 1..TransmittedChannels() the result is 0; inside, it is the value in FCenter, which
  // accept updates.
  return channel >= 1 && channel <= TransmittedChannels() ? FCenter[static_cast<size_t>(channel - 1)] : 0;
}

void GraphCenter::ClearValues() {
  // Only the texts change; FCenter takes the zeros when accept parses them.
  for (int row = 0; row < FTable->rowCount(); ++row) FTable->item(row, 1)->setText(QStringLiteral("0"));
}

void GraphCenter::accept() {
  for (int row = 0; row < FTable->rowCount(); ++row) {
    const std::string text = FTable->item(row, 1)->text().trimmed().toStdString();
    double value = 0;
    // The text is converted to the format's decimal separator before parsing.
    if (!TryTextToFloat(NormalizeDecimalSeparator(text, FFormat.DecimalSeparator), value, FFormat)) {
      // The values before it keep their new values; the dialog stays open.
      if (FPrompts != nullptr) FPrompts->Inform("'" + text + "' is not a valid floating point value");
      FTable->setCurrentCell(row, 1);
      return;
    }
    FCenter[static_cast<size_t>(row)] = value;
  }
  QDialog::accept();
}

SensorCenter::SensorCenter(QWidget* parent, int32_t sessionColor, const std::string& caption,
                           const NumberFormat& format)
    : QDialog(parent), FFormat(format), FEdit(new QLineEdit), FSlider(new QSlider(Qt::Horizontal)) {
  setWindowTitle(QStringLiteral("Set center value"));
  auto* layout = new QVBoxLayout(this);
  auto* strip = new QWidget;
  strip->setFixedHeight(kStripHeight);
  PaintStrip(strip, sessionColor);
  layout->addWidget(strip);
  layout->addWidget(new QLabel(QString::fromStdString(caption)));
  auto* center = new QHBoxLayout;
  center->addWidget(new QLabel(QStringLiteral("Center value: ")));
  center->addWidget(FEdit, 1);
  layout->addLayout(center);
  // The slider runs in whole steps from -kMaxOffset to kMaxOffset with a tick at each step; the
  // labels added below read -4, 0 and 4.
  FSlider->setRange(-kMaxOffset, kMaxOffset);
  FSlider->setTickPosition(QSlider::TicksBelow);
  FSlider->setTickInterval(1);
  FSlider->setPageStep(1);
  auto* move = new QGridLayout;
  move->addWidget(new QLabel(QStringLiteral("move Center:")), 0, 0);
  move->addWidget(new QLabel(QStringLiteral("down")), 0, 1);
  // The slider spans grid columns 2..4, so the three labels in row 1 sit under its left end,
  // middle and right end.
  move->addWidget(FSlider, 0, 2, 1, 3);
  move->addWidget(new QLabel(QStringLiteral("up")), 0, 5);
  move->addWidget(new QLabel(QStringLiteral("-4")), 1, 2, Qt::AlignLeft);
  move->addWidget(new QLabel(QStringLiteral("0")), 1, 3, Qt::AlignHCenter);
  move->addWidget(new QLabel(QStringLiteral("4")), 1, 4, Qt::AlignRight);
  move->setColumnStretch(3, 1);
  layout->addLayout(move);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  setMinimumWidth(320);
}

void SensorCenter::SetCenterValue(double value) {
  FInitValue = value;
  // The shortest text for the value is shown and the value kept, so GetCenterValue can fall back
  // to it; the slider returns to zero.
  FEdit->setText(QString::fromStdString(FloatToShortestText(value, FFormat)));
  FSlider->setValue(0);
  FEdit->setFocus();
}

void SensorCenter::SetOffset(int divisions) {
  // An offset out of range sets 0, e.g. 9 gives 0.
  FSlider->setValue(divisions >= -kMaxOffset && divisions <= kMaxOffset ? divisions : 0);
}

double SensorCenter::GetCenterValue() {
  double value = 0;
  const std::string text = NormalizeDecimalSeparator(FEdit->text().trimmed().toStdString(), FFormat.DecimalSeparator);
  // A value that parses but is not finite is rejected as well.
  if (TryTextToFloat(text, value, FFormat) && std::isfinite(value)) return value;
  // On bad text the field is reset to the initial value, which is returned; this is why
  // GetCenterValue is not const.
  FEdit->setText(QString::fromStdString(FloatToShortestText(FInitValue, FFormat)));
  return FInitValue;
}

int SensorCenter::GetOffset() const { return FSlider->value(); }

}  // namespace orb
