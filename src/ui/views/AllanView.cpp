/*
 * Builds the Allan deviation window: a colour strip, an AllanPlot, a channel grid, and controls
 * for the scale, min/max persistence, restart and save. Redraw clears the cached tau-count string
 * and calls UpdateDisplay, which draws only when the counts reported by the session's store
 * change. DrawChannels copies every enabled channel's values under one store lock, then feeds the
 * min/max bounds, the persistence and the measurements to the plot. The radio buttons and up-downs
 * go through SetManual, SetTop and SetBottom, and FInternalCall suppresses the echo of changes the
 * code makes itself.
 */
#include "ui/views/AllanView.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>

#include "data/ORC_DataManagement.h"
#include "debuglog/LogUnit.h"
#include "display/AllanRules.h"
#include "platform/Files.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "ui/widgets/AllanPlot.h"
#include "ui/widgets/ChannelGrid.h"

namespace orb {
namespace {

constexpr int kStripHeight = 8;
constexpr int kTopStart = -10;
constexpr const char* kNoConnection = "no connection";

std::string CurrentStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // Local time as yymmdd_HHMMSS, so file names sort by time; two saves within the same second get
  // the same stamp.
  std::strftime(stamp, sizeof stamp, "%y%m%d_%H%M%S", &local);
  return stamp;
}

}  // namespace

// FPlotted holds kChannels + 1 vectors so that channels 1..kChannels index it directly. With a
// non-null session the plot takes its interval and base 1 is bound at once.
AllanView::AllanView(TQMSessionItem* session, const NumberFormat& windowFormat, const NumberFormat& logFormat,
                     const TUiSeams& seams, QWidget* parent)
    : ViewBase(vkAllan, session, seams, parent),
      FWindowFormat(windowFormat),
      FLogFormat(logFormat),
      FPlotted(kChannels + 1),
      FStrip(new QWidget(this)),
      FPlot(new AllanPlot(this)),
      FChannels(new ChannelGrid(this, seams.Beeper)),
      FAuto(new QRadioButton(QStringLiteral("Auto"))),
      FManual(new QRadioButton(QStringLiteral("Manual"))),
      FMaxUpDown(new QSpinBox),
      FMinUpDown(new QSpinBox) {
  setMinimumSize(400, 300);
  FStrip->setFixedHeight(kStripHeight);
  FStrip->setAutoFillBackground(true);
  FPlot->SetFormatSettings(windowFormat);
  FChannels->SetFixedShape(12, 2);
  FChannels->SetClickAction(mcaToggleEnabled);
  // Both boxes are exponents; the top may not go below -19 and the bottom not above 4. Both start
  // at kTopStart and stay disabled until Manual is chosen.
  FMaxUpDown->setRange(-19, 3);
  FMinUpDown->setRange(-20, 4);
  FMaxUpDown->setValue(kTopStart);
  FMinUpDown->setValue(kTopStart);
  FMaxUpDown->setObjectName(QStringLiteral("MaxUpDown"));
  FMinUpDown->setObjectName(QStringLiteral("MinUpDown"));

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(FChannels);
  auto* scale = new QGroupBox(QStringLiteral("Scale"));
  auto* scaleRow = new QHBoxLayout(scale);
  scaleRow->addWidget(FAuto);
  scaleRow->addWidget(FManual);
  scaleRow->addWidget(new QLabel(QStringLiteral("Top")));
  scaleRow->addWidget(FMaxUpDown);
  scaleRow->addWidget(new QLabel(QStringLiteral("Bottom")));
  scaleRow->addWidget(FMinUpDown);
  FAuto->setChecked(true);
  FMaxUpDown->setEnabled(false);
  FMinUpDown->setEnabled(false);
  bottom->addWidget(scale);
  auto* minMax = new QGroupBox(QStringLiteral("Min/Max"));
  auto* minMaxRow = new QHBoxLayout(minMax);
  auto* onOff = new QPushButton(QStringLiteral("On/Off"));
  auto* clear = new QPushButton(QStringLiteral("Clear"));
  minMaxRow->addWidget(onOff);
  minMaxRow->addWidget(clear);
  bottom->addWidget(minMax);
  auto* restart = new QPushButton(QStringLiteral("Restart"));
  auto* save = new QPushButton(QStringLiteral("Save"));
  bottom->addWidget(restart);
  bottom->addWidget(save);
  bottom->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FStrip);
  layout->addWidget(FPlot, 1);
  layout->addLayout(bottom);
  SetBaseControls(1, FStrip, FChannels);

  connect(onOff, &QPushButton::clicked, this, [this] { SetPersistOn(!FPersistOn); });
  connect(clear, &QPushButton::clicked, this, [this] { ClearPersist(); });
  connect(restart, &QPushButton::clicked, this, [this] { Restart(); });
  // Save uses the folder given by SetImageFolder (the current directory when that is empty) and
  // the present local time.
  connect(save, &QPushButton::clicked, this, [this] { Save(FImageFolder, CurrentStamp()); });
  // SetManual itself checks the radio buttons, and FInternalCall keeps that toggle from calling
  // SetManual again.
  connect(FAuto, &QRadioButton::toggled, this, [this](bool on) {
    if (!FInternalCall) SetManual(!on);
  });
  connect(FMaxUpDown, &QSpinBox::valueChanged, this, [this](int value) {
    // A refused value is put back to the plot's current manual exponent; the blocker stops that
    // reset from firing this handler again.
    if (!FInternalCall && !SetTop(value)) {
      const QSignalBlocker blocker(FMaxUpDown);
      FMaxUpDown->setValue(FPlot->Manual().PowerMax);
    }
  });
  connect(FMinUpDown, &QSpinBox::valueChanged, this, [this](int value) {
    if (!FInternalCall && !SetBottom(value)) {
      const QSignalBlocker blocker(FMinUpDown);
      FMinUpDown->setValue(FPlot->Manual().PowerMin);
    }
  });
  connect(FChannels, &ChannelGrid::channelEnabled, this, [this] { Redraw(); });
  connect(FChannels, &ChannelGrid::persistEnabled, this, [this] { Redraw(); });
  // The plot asks for its curves through this signal, and DrawChannels draws them afresh.
  connect(FPlot, &AllanPlot::drawMeasurement, this, [this] { DrawChannels(); });
  if (session != nullptr) {
    FPlot->SetIntervalMs(session->IntervalMs());
    UpdateSession(1);
  }
}

const std::vector<double>& AllanView::Plotted(int channel) const {
  // Channels out of range are clamped to 0 or kChannels; index 0 is never filled and stays empty.
  return FPlotted[static_cast<size_t>(std::clamp(channel, 0, kChannels))];
}

int AllanView::ChannelCountOf() const {
  const TQMSessionItem* session = Session(1);
  if (session == nullptr) return 0;
  // No session means no channels, which makes UpdateDisplay and Save skip drawing and the table.
  return VirtualChannels() ? session->ORC_DM().VirtualChannelCount() : session->ORC_DM().ChannelCount();
}

void AllanView::SetAllanMode(TAllanMode mode) {
  LogDebug(Session(1) != nullptr ? Session(1)->LogId() : 0,
           "TAllanChild.SetAllanMode " + std::string(AllanModeName(mode)));
  FAllanMode = mode;
  UpdateCaption();
  Redraw();
}

void AllanView::SetIntervalMs(int ms) {
  FPlot->SetIntervalMs(ms);
  Redraw();
}

void AllanView::SetPersistOn(bool value) {
  FPersistOn = value;
  // Sets the same flag on every channel's persist box, enabled or not.
  for (int k = 1; k <= kChannels; ++k) FChannels->SetPersistEnabled(k, value);
  Redraw();
}

void AllanView::ClearPersist() {
  TQMSessionItem* session = Session(1);
  if (session == nullptr) return;
  for (int k = 1; k <= kChannels; ++k) {
    // Only channels that are both enabled and persisting have their persistence reset in the
    // store.
    if (FChannels->Data().ChannelEnabled(k) && FChannels->Data().PersistEnabled(k)) {
      session->ORC_DM().ResetAllanPersist(k);
    }
  }
  Redraw();
}

void AllanView::Restart() {
  if (TQMSessionItem* session = Session(1)) session->ORC_DM().ResetAllan();
  Redraw();
}

void AllanView::SetManual(bool manual) {
  // FInternalCall is set while the radio buttons and up-downs change, so their handlers do not
  // call back into SetManual, SetTop or SetBottom.
  FInternalCall = true;
  FPlot->SetScaleType(manual ? AllanPlot::stManual : AllanPlot::stAuto);
  FManual->setChecked(manual);
  FAuto->setChecked(!manual);
  FMaxUpDown->setEnabled(manual);
  FMinUpDown->setEnabled(manual);
  // Switching to manual shows the plot's stored decades only when it has any; otherwise the boxes
  // keep their values.
  if (manual && FPlot->Manual().HasDecades()) {
    FMaxUpDown->setValue(FPlot->Manual().PowerMax);
    FMinUpDown->setValue(FPlot->Manual().PowerMin);
  }
  FInternalCall = false;
  Redraw();
}

bool AllanView::SetTop(int power) {
  // TopAllowed checks against the bottom box's current value. A refusal beeps and leaves both the
  // scale and the box unchanged, and the caller then restores the box.
  if (!TopAllowed(power, FMinUpDown->value())) {
    Beep();
    return false;
  }
  FInternalCall = true;
  FMaxUpDown->setValue(power);
  FInternalCall = false;
  // The plot's manual scale takes the arguments as (min, max): the bottom box's value, then the
  // new top.
  FPlot->SetManualScale(FMinUpDown->value(), power);
  Redraw();
  return true;
}

bool AllanView::SetBottom(int power) {
  if (!BottomAllowed(power, FMaxUpDown->value())) {
    Beep();
    return false;
  }
  FInternalCall = true;
  FMinUpDown->setValue(power);
  FInternalCall = false;
  FPlot->SetManualScale(power, FMaxUpDown->value());
  Redraw();
  return true;
}

void AllanView::Redraw() {
  // Clearing the cached count string makes the next UpdateDisplay draw even when the counts have
  // not changed.
  FLastTauCountString.clear();
  UpdateDisplay();
}

void AllanView::UpdateDisplay() {
  TQMSessionItem* session = Session(1);
  // Nothing is drawn while base 1's session is being changed.
  if (session == nullptr || InSessionChange(1)) return;
  const int count = ChannelCountOf();
  if (count <= 0) {
    // With no channels, the only output is the no-connection text, and only when the session's
    // open string is "none".
    if (session->OpenString() == "none") FPlot->DrawErrorText(kNoConnection);
    return;
  }
  if (FChannels->Data().MaxChannels() != count) FChannels->SetMaxChannels(count);
  // The session's interval is known once its device reported.
  if (session->IntervalMs() > 0 && session->IntervalMs() != FPlot->IntervalMs()) {
    FPlot->SetIntervalMs(session->IntervalMs());
    FLastTauCountString.clear();
  }
  // The counts per tau are joined into one string such as "120 60 30", and an empty list becomes
  // "-". A draw happens only when this string differs from the last one, so ticks without new
  // estimates draw nothing.
  const TInt64Array counts = session->ORC_DM().GetADEVCounts(FAllanMode);
  std::string text;
  for (const int64_t n : counts) {
    if (!text.empty()) text += ' ';
    text += IntToText(n);
  }
  if (text.empty()) text = "-";
  if (text == FLastTauCountString) return;
  FLastTauCountString = text;
  // An empty count list is recorded but not drawn, so a later non-empty list still counts as a
  // change.
  if (counts.empty()) return;
  DrawChannels();
}

void AllanView::DrawChannels() {
  TQMSessionItem* session = Session(1);
  if (session == nullptr) return;
  const TORC_DataManagement& dm = session->ORC_DM();
  const TQM_ChannelData& channelData = FChannels->Data();
  // Channels above kChannels are never drawn, even when the store has more.
  const int count = std::min(ChannelCountOf(), kChannels);
  // All channels' values under one hold of the store; drawing after it.
  std::vector<TPersistArray> persist(static_cast<size_t>(count + 1));
  std::vector<TAllanMinMax> minMax(static_cast<size_t>(count + 1));
  {
    const auto lock = dm.Lock();
    // FPlotted is cleared for every channel up to count, so disabled channels report empty through
    // Plotted.
    for (int k = 1; k <= count; ++k) {
      FPlotted[static_cast<size_t>(k)].clear();
      if (!channelData.ChannelEnabled(k)) continue;
      const bool persistOn = channelData.PersistEnabled(k);
      // With persistence on, the min/max over the persisted history sets the bounds; without it,
      // the min/max of the current values.
      minMax[static_cast<size_t>(k)] =
          persistOn ? dm.GetAllanYPowerMinMax(FAllanMode, k) : dm.GetAllanActualYPowerMinMax(FAllanMode, k);
      FPlotted[static_cast<size_t>(k)] = dm.GetAllanGraphicValues(FAllanMode, k);
      if (persistOn) persist[static_cast<size_t>(k)] = dm.GetAllanPersistValues(FAllanMode, k);
    }
  }
  // The bounds of all enabled channels go in between BeginMinMax and EndMinMax before BeginDraw,
  // so the scale is fixed before any curve is drawn.
  FPlot->BeginMinMax();
  for (int k = 1; k <= count; ++k) {
    if (channelData.ChannelEnabled(k)) FPlot->SetMinMax(minMax[static_cast<size_t>(k)]);
  }
  FPlot->EndMinMax();
  FPlot->BeginDraw();
  for (int k = 1; k <= count; ++k) {
    const std::vector<double>& values = FPlotted[static_cast<size_t>(k)];
    if (!channelData.ChannelEnabled(k) || values.empty()) continue;
    // Persistence is drawn before the measurement, so the measurement lies on top of it.
    if (channelData.PersistEnabled(k)) {
      FPlot->DrawPersist(persist[static_cast<size_t>(k)], k == 1 ? channelData.ChannelLightColor(k) : channelData.ChannelDarkColor(k));
    }
    FPlot->DrawMeasurement(values, channelData.ChannelColor(k));
  }
  FPlot->EndDraw();
}

void AllanView::DataReset() {
  // An empty BeginDraw/EndDraw pair blanks the plot, and the cleared string makes the next update
  // draw again.
  FPlot->BeginDraw();
  FPlot->EndDraw();
  FLastTauCountString.clear();
}

void AllanView::UpdateSession(int base) {
  // The base class binds the session before the plot takes its interval and, where it applies, the
  // no-connection text.
  ViewBase::UpdateSession(base);
  if (TQMSessionItem* session = Session(1)) {
    FPlot->SetIntervalMs(session->IntervalMs());
    if (session->OpenString() == "none") FPlot->DrawErrorText(kNoConnection);
  }
  Redraw();
}

void AllanView::UpdateCaption() {
  // The base class builds the window title from this default.
  SetDefaultTitle("ADEV[" + std::string(AllanModeName(FAllanMode)) + "]");
  ViewBase::UpdateCaption();
  if (const TQMSessionItem* session = Session(1)) {
    // A mode the store cannot compute gives a non-empty error. The plot text is rewritten only
    // when the error changes, so an empty error is passed on once the problem clears.
    const std::string error = session->ORC_DM().CheckAllanMode(FAllanMode);
    if (error != FAllanModeError) {
      FAllanModeError = error;
      FPlot->DrawErrorText(error);
    }
  }
}

std::string AllanView::Save(const std::string& folder, const std::string& stamp) {
  const TQMSessionItem* session = Session(1);
  if (session == nullptr) return {};
  namespace fs = std::filesystem;
  // An empty folder saves into the process's current directory.
  const fs::path root = folder.empty() ? fs::current_path() : fs::path(folder);
  // A second save within the same second must not overwrite the first.
  const std::string name = AllanSaveName(session->Letter(), stamp, [&](const std::string& candidate) {
    // A candidate counts as taken when either its image or its table exists, so the pair always
    // shares one base name.
    return fs::exists(root / (candidate + ".jpg")) || fs::exists(root / (candidate + ".txt"));
  });
  const fs::path base = root / name;
  QImageWriter writer(QString::fromStdString((base.string() + ".jpg")), "jpg");
  writer.setQuality(95);
  // The plot's own image is preferred; before it has one, a grab of the widget is saved. A failed
  // write returns empty, and no table is written.
  if (!writer.write(FPlot->Image().isNull() ? FPlot->grab().toImage() : FPlot->Image())) return {};
  const TORC_DataManagement& dm = session->ORC_DM();
  const int lastTau = dm.GetAllanLastTau(FAllanMode);
  // The table is written only when there are channels and a last tau at or above zero; without it,
  // the saved image alone still returns its path.
  if (ChannelCountOf() > 0 && lastTau >= 0) {
    std::string text = "Channel/Tau" + dm.GetAllanTauCaption(FAllanMode, 11, FPlot->IntervalMs()) + "\n";
    for (int k = 1; k <= std::min(ChannelCountOf(), kChannels); ++k) {
      if (!FChannels->Data().ChannelEnabled(k)) continue;
      std::vector<double> values = dm.GetAllanTextValues(FAllanMode, k);
      if (values.empty()) continue;
      // Each channel's row is cut to lastTau + 1 values; for example, lastTau 4 keeps the first
      // five.
      values.resize(std::min(values.size(), static_cast<size_t>(lastTau + 1)));
      text += AllanSaveLine(k, values, FLogFormat) + "\n";
    }
    std::string error;
    // A failed table write is only logged; the path is still returned.
    if (!WriteFileAtomic(base.string() + ".txt", text, error)) {
      LogDebug(session->LogId(), "TAllanChild.Save failed: " + error);
    }
  }
  return base.string();
}

void AllanView::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  ViewBase::ReadSettings(settings, prefix);
  const int mode = settings.GetValue(prefix + "AllanMode", int32_t{FAllanMode});
  // A stored mode outside amFreq..amPhaseDiff is ignored and the current mode stays.
  if (mode >= amFreq && mode <= amPhaseDiff) SetAllanMode(static_cast<TAllanMode>(mode));
  const int scaleMin = settings.GetValue(prefix + "ScaleMin", int32_t{0});
  const int scaleMax = settings.GetValue(prefix + "ScaleMax", int32_t{0});
  // A manual scale is taken only when both exponents are non-zero and max exceeds min;
  // SaveSettings writes zeros when the plot has no decades.
  if (scaleMin != 0 && scaleMax != 0 && scaleMax > scaleMin) {
    FInternalCall = true;
    FMaxUpDown->setValue(scaleMax);
    FMinUpDown->setValue(scaleMin);
    FInternalCall = false;
    FPlot->SetManualScale(scaleMin, scaleMax);
  }
  // Runs last, so the boxes' enabled state and the plot's scale type match the stored choice; a
  // stored 1 means manual.
  SetManual(settings.GetValue(prefix + "Scale", int32_t{0}) == 1);
}

void AllanView::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  ViewBase::SaveSettings(settings, prefix);
  settings.SetValue(prefix + "ScaleMin", int32_t{FPlot->Manual().HasDecades() ? FPlot->Manual().PowerMin : 0});
  settings.SetValue(prefix + "ScaleMax", int32_t{FPlot->Manual().HasDecades() ? FPlot->Manual().PowerMax : 0});
  settings.SetValue(prefix + "Scale", int32_t{FPlot->ScaleType() == AllanPlot::stManual ? 1 : 0});
  settings.SetValue(prefix + "AllanMode", int32_t{FAllanMode});
}

}  // namespace orb
