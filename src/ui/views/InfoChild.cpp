#include "ui/views/InfoChild.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "platform/NumberFormat.h"

namespace orb {
namespace {

constexpr std::array<const char*, 8> kModes = {"Phase",           "Phase Average",   "Frequency", "Frequency Avg.",
                                               "Phase Difference", "Phase Avg Diff.", "Raw Data",  "Raw Data Avg."};
constexpr std::array<const char*, 14> kRates = {"  1ms", "  2ms", "  5ms", " 10ms", " 20ms", " 50ms", "100ms",
                                                "200ms", "500ms", "   1s", "   2s", "   5s", "  10s", "  20s"};
constexpr const char* kEdited = "color: #FF0000";

}  // namespace

InfoChild::InfoChild(const TUiSeams& seams, TInfoActions actions, bool professional, int minRate, int maxRate,
                     QWidget* parent)
    : QWidget(parent),
      FSeams(seams),
      FActions(std::move(actions)),
      FRateOffset(std::clamp(minRate, 0, static_cast<int>(kRates.size()) - 1)),
      FModeLabel(new QLabel(QStringLiteral("Mode"))),
      FMode(new QComboBox),
      FRateLabel(new QLabel(QStringLiteral("Interval"))),
      FRate(new QComboBox),
      FPPI(new QCheckBox(QStringLiteral("Control PPI"))),
      FPPIOffset(new QLineEdit(QStringLiteral("0"))) {
  auto* layout = new QVBoxLayout(this);
  const int modes = professional ? 8 : 6;
  for (int mode = 0; mode < modes; ++mode) FMode->addItem(QString::fromLatin1(kModes[static_cast<size_t>(mode)]));
  const int last = std::clamp(maxRate, FRateOffset, static_cast<int>(kRates.size()) - 1);
  for (int rate = FRateOffset; rate <= last; ++rate) FRate->addItem(QString::fromLatin1(kRates[static_cast<size_t>(rate)]));
  for (auto [label, box] : {std::pair{FModeLabel, FMode}, std::pair{FRateLabel, FRate}}) {
    layout->addWidget(label);
    layout->addWidget(box);
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
    box->setCurrentIndex(-1);
    // "activated" comes from the user only, never from SetMode / SetRateIndex.
    connect(box, &QComboBox::activated, this, [this, box = box](int index) { Chosen(box, index); });
  }
  auto* ppi = new QGroupBox(QStringLiteral("PPI"));
  auto* grid = new QGridLayout(ppi);
  auto* plus = new QPushButton(QStringLiteral("+"));
  auto* minus = new QPushButton(QStringLiteral("-"));
  grid->addWidget(FPPI, 0, 0, 1, 3);
  grid->addWidget(FPPIOffset, 1, 0);
  grid->addWidget(plus, 1, 1);
  grid->addWidget(minus, 1, 2);
  layout->addWidget(ppi);
  FPPIOffset->installEventFilter(this);
  connect(FPPI, &QCheckBox::clicked, this, [this](bool checked) {
    if (!checked) {
      if (FActions.PPI) FActions.PPI(false, FPPIoffset);
    } else if (TakePPIOffset() && FActions.PPI) {
      FActions.PPI(true, FPPIoffset);
    }
  });
  connect(plus, &QPushButton::clicked, this, [this] { StepPPIOffset(1); });
  connect(minus, &QPushButton::clicked, this, [this] { StepPPIOffset(-1); });
  auto* sync = new QPushButton(QStringLiteral("Sync Enable"));
  auto* diff = new QPushButton(QStringLiteral("Diff Reset"));
  layout->addWidget(sync);
  layout->addWidget(diff);
  connect(sync, &QPushButton::clicked, this, [this] { if (FActions.SyncEnable) FActions.SyncEnable(); });
  connect(diff, &QPushButton::clicked, this, [this] { if (FActions.DiffReset) FActions.DiffReset(); });
  layout->addStretch(1);
}

void InfoChild::Chosen(QComboBox* box, int index) {
  if (box == FMode) {
    FModeLabel->setStyleSheet(QString::fromLatin1(kEdited));
    if (FActions.Mode) FActions.Mode(index);
  } else {
    FRateLabel->setStyleSheet(QString::fromLatin1(kEdited));
    if (FActions.Rate) FActions.Rate(index + FRateOffset);
  }
}

void InfoChild::SetMode(int mode) {
  FModeIndex = mode;
  FMode->setCurrentIndex(mode < FMode->count() ? mode : -1);
  FModeLabel->setStyleSheet(QString());
}

void InfoChild::SetRateIndex(int rateIndex) {
  FRateIndex = rateIndex;
  const int entry = rateIndex - FRateOffset;
  FRate->setCurrentIndex(entry >= 0 && entry < FRate->count() ? entry : -1);
  FRateLabel->setStyleSheet(QString());
}

bool InfoChild::TakePPIOffset() {
  const std::string text = FPPIOffset->text().toStdString();
  int32_t value = 0;
  if (TryTextToInt32(text, value) && value >= -kPPIOffsetLimit && value <= kPPIOffsetLimit) {
    FPPIoffset = value;
    return true;
  }
  if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(kInvalidPPIOffset + text);
  FPPIOffset->setText(QString::number(FPPIoffset));
  FPPI->setChecked(false);
  return false;
}

void InfoChild::StepPPIOffset(int delta) {
  const int next = FPPIoffset + delta;
  // The steps stay one inside the limits of typed values.
  FPPIoffset = next > -kPPIOffsetLimit && next < kPPIOffsetLimit ? next : 0;
  FPPIOffset->setText(QString::number(FPPIoffset));
  if (FPPI->isChecked() && FActions.PPI) FActions.PPI(true, FPPIoffset);
}

bool InfoChild::eventFilter(QObject* watched, QEvent* event) {
  // A wheel over a combo without the focus would change the device's state
  // while the user only scrolls past it.
  if (event->type() == QEvent::Wheel && watched != FPPIOffset) {
    return !static_cast<QWidget*>(watched)->hasFocus();
  }
  if (watched != FPPIOffset || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (TakePPIOffset() && FPPI->isChecked() && FActions.PPI) FActions.PPI(true, FPPIoffset);
    return true;
  }
  const QString text = key->text();
  if (key->key() == Qt::Key_Backspace || text.isEmpty()) return false;
  if (text.size() == 1 && (text[0].isDigit() || text[0] == QLatin1Char('-'))) return false;
  if (FSeams.Beeper != nullptr) FSeams.Beeper->Beep();
  return true;
}

}  // namespace orb
