/*
 * Draws a scrolling strip chart of one or two sessions' channels. Base 1 is a counter or sensor;
 * base 2 is an optional second counter or sensor on a second y-axis. Each entry of FBases keeps
 * its mode, per-channel scales, read position DataX in the store's ring, drawn count and
 * persistence images. Each UpdateDisplay reads new values under the store's lock, turns them into
 * pixels and draws them from column FPlotX, which wraps at FanzX. Base 2 is resampled onto base
 * 1's columns through FZoom, and FZoomPos records which ring position each column showed so that
 * DrawFromRing can repaint after a clear.
 */
#include "ui/views/GraphicView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QGuiApplication>
#include <QLocale>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "data/LTV_DataManagement.h"
#include "data/ORC_DataManagement.h"
#include "debuglog/LogUnit.h"
#include "sensors/SensorDataManagement.h"
#include "sensors/SensorSession.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "settings/LogOptions.h"
#include "ui/dialogs/GraphChannelDialogs.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/PlotWidget.h"

namespace orb {
namespace {

constexpr int kCaptionFontSize = 10;
constexpr int kLegendFontSize = 8;
constexpr int kLegendLine = 16;
constexpr int kGridWidth = 2 * ChannelGrid::kMinCellSize + 4;
constexpr int kDarkBackground = 0x3F3F3F;
constexpr const char* kVirtualDescription = "Virtual Channels";

// A null session logs under id 0.
int LogIdOf(const TSessionItem* session) { return session != nullptr ? session->LogId() : 0; }

// Letter A with friendly name Main gives "[A: Main]"; without a friendly name it gives "[A]".
std::string BaseCaption(const TSessionItem& session) {
  return session.FriendlyName().empty() ? "[" + session.Letter() + "]"
                                        : "[" + session.Letter() + ": " + session.FriendlyName() + "]";
}

}  // namespace

// The width of the widest screen and the height of the tallest, used to size the persistence
// images; with no screens or zero sizes, 1920 by 1080 is assumed.
GraphicView::TScreens GraphicView::DesktopScreens() {
  TScreens screens{0, 0};
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.WidestX = std::max(screens.WidestX, screen->geometry().width());
    screens.TallestY = std::max(screens.TallestY, screen->geometry().height());
  }
  if (screens.WidestX <= 0) screens.WidestX = 1920;
  if (screens.TallestY <= 0) screens.TallestY = 1080;
  return screens;
}

// Both channel grids share handlers that are parameterised by base (1 left, 2 right); the right
// grid and strip stay hidden until a second session is bound. Every scale starts at SetRange(1,
// -3) and every line memory at -1 (no previous point) before a bound session takes phase mode.
GraphicView::GraphicView(TQMSessionItem* session, const NumberFormat& windowFormat, const TScreens& screens,
                         const TUiSeams& seams, QWidget* parent)
    : ViewBase(vkGraphic, session, seams, parent),
      FWindowFormat(windowFormat),
      FScreens(screens),
      FStrip(new QWidget(this)),
      FStripRight(new QWidget(FStrip)),
      FLeftChannels(new ChannelGrid(this, seams.Beeper)),
      FPlot(new PlotWidget(screens.TallestY, this)),
      FRightChannels(new ChannelGrid(this, seams.Beeper)),
      FBottom(new QWidget(this)),
      FScaleButtons(new QButtonGroup(this)) {
  setMinimumSize(kMinWidth, kMinHeight);
  setMaximumWidth(kMaxWidth);
  FStrip->setFixedHeight(kStripHeight);
  FStrip->setAutoFillBackground(true);
  FStripRight->setAutoFillBackground(true);
  FStripRight->hide();
  FPlot->SetFormatSettings(windowFormat);
  FPlot->SetAdjustWidth(kAdjustDefault);
  // The plot calls back for a full redraw from the ring.
  FPlot->SetOnDrawMeasurement([this] { DrawFromRing(); });
  for (ChannelGrid* grid : {FLeftChannels, FRightChannels}) {
    grid->SetOrientation(coVertical);
    grid->SetCellSize(ChannelGrid::kMinCellSize);
    grid->setFixedWidth(kGridWidth);
    grid->SetClickAction(mcaToggleEnabled);
    const int base = grid == FLeftChannels ? 1 : 2;
    // Any click on a grid makes that grid's base the active one, which the range, center, signal
    // and persist controls then act on.
    connect(grid, &ChannelGrid::channelEnabled, this, [this, base](int, bool) {
      SetActiveBase(base);
      Redraw();
    });
    connect(grid, &ChannelGrid::channelSelected, this, [this, base](int channel, bool value) {
      SetActiveBase(base);
      if (value && channel > 0) SetSelectedChannel(base, channel);
    });
    connect(grid, &ChannelGrid::persistEnabled, this, [this, base](int channel, bool value) {
      SetActiveBase(base);
      PersistEnable(base, channel, value);
    });
  }
  FRightChannels->hide();
  BuildBottomPanel();

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  middle->addWidget(FLeftChannels);
  middle->addWidget(FPlot, 1);
  middle->addWidget(FRightChannels);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FStrip);
  layout->addLayout(middle, 1);
  layout->addWidget(FBottom);
  SetBaseControls(1, FStrip, FLeftChannels);
  SetBaseControls(2, FStripRight, FRightChannels);
  SetBottomPanel(FBottom);

  for (TGraphBase& base : FBases) {
    for (TScaleInfo& scale : base.Scales) scale.SetRange(1, -3);
    base.PersistOldY.fill(-1);
  }
  if (session != nullptr) {
    FIntervalMs = session->IntervalMs();
    ApplyMode(1, gmPhase);
    UpdateSession(1);
  }
  // Takes the plot's column count only after the layout exists, which also sizes FZoomPos.
  TakeColumns();
}

// Clears the plot's callback first, so the plot cannot call DrawFromRing on a view that is being
// destroyed.
GraphicView::~GraphicView() { FPlot->SetOnDrawMeasurement({}); }

void GraphicView::BuildBottomPanel() {
  FBottom->setFixedHeight(kBottomHeight);
  auto* row = new QHBoxLayout(FBottom);
  row->setContentsMargins(4, 2, 4, 2);
  const auto button = [&](const char* caption, const char* name, auto onClick) {
    auto* b = new QPushButton(QString::fromUtf8(caption), FBottom);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, onClick);
    row->addWidget(b);
    return b;
  };
  button("Clear graph", "ClearGraph", [this] { ClearGraph(); });
  button("Save Image", "SaveImage", [this] {
    if (FSeams.Dialogs == nullptr) return;
    // The proposed name carries the title and the local time; without a Dialogs seam the button
    // does nothing.
    const std::string name = ImageFileName(static_cast<int64_t>(std::time(nullptr)));
    const std::string proposal = FImageFolder.empty() ? name : FImageFolder + "/" + name;
    if (const auto file = FSeams.Dialogs->ChooseSaveFile(proposal, "JPEG (*.jpg);;Bitmap (*.bmp)")) SaveImage(*file);
  });
  const char* scales[] = {"1 : 1", "1 : 5", "1 : 100"};
  // Button ids 0..2 are cast to THorizontalScale in the handler, so their order must match that
  // enum.
  for (int k = 0; k < 3; ++k) {
    auto* radio = new QRadioButton(QString::fromLatin1(scales[k]), FBottom);
    radio->setObjectName(QStringLiteral("HScale%1").arg(k));
    FScaleButtons->addButton(radio, k);
    FScaleRadios[static_cast<size_t>(k)] = radio;
    row->addWidget(radio);
  }
  FScaleRadios[0]->setChecked(true);
  connect(FScaleButtons, &QButtonGroup::idClicked, this,
          [this](int id) { SetHorizontalScale(static_cast<THorizontalScale>(id)); });
  FSignalBox = new QComboBox(FBottom);
  FSignalBox->setObjectName(QStringLiteral("SignalType"));
  FSignalBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  FSignalBox->hide();
  connect(FSignalBox, &QComboBox::activated, this, [this](int index) {
    // Combo indexes start at 0 and signal numbers at 1; with no sensor base the choice is ignored.
    if (const int base = SensorBase(); base != 0) SetSignalIndex(base, index + 1);
  });
  row->addWidget(FSignalBox);
  row->addStretch(1);
  // DoRange(diff, faktor): the ++ and -- buttons step the factor, + and - step the mantissa, and
  // StepRange computes the result.
  button("Range ++", "RangePlusPlus", [this] { DoRange(0, 1); });
  button("Range +", "RangePlus", [this] { DoRange(1, 0); });
  button("Range -", "RangeMinus", [this] { DoRange(-1, 0); });
  button("Range - -", "RangeMinusMinus", [this] { DoRange(0, -1); });
  button("Center", "Center", [this] { CenterAtLatest(); });
  button("Persist...", "Persist", [this] { OpenPersistDialog(); });
}

// ---- Stores and series --------------------------------------------------------------------

TDataManagement* GraphicView::Store(int base) const {
  // Sensor mode reads the sensor session's store, LTV difference reads the session's LTV store,
  // and every other mode reads the ORC store. The result is null when the base has no matching
  // session.
  if (Base(base).Mode == gmSensor) return SensorSession(base) != nullptr ? SensorSession(base)->DataManagement() : nullptr;
  TQMSessionItem* session = Session(base);
  if (session == nullptr) return nullptr;
  if (Base(base).Mode == gmLTVdiff) return &session->LTV_DM();
  return &session->ORC_DM();
}

THorizontalScale GraphicView::ScaleOf(int base) const {
  const int mode = Base(base).Mode;
  // Only the LTV difference and theoretical phase modes use the horizontal scale; every other mode
  // reads at hsNone.
  return mode == gmLTVdiff || mode == gmPhaseTheo ? FHorizontalScale : hsNone;
}

int GraphicView::ChannelCountOf(int base) const {
  const TDataManagement* store = Store(base);
  if (store == nullptr) return 0;
  if (Base(base).Mode == gmSensor) {
    // Never more channels than the device has.
    const TORB_BaseSensorDevice* device = SensorSession(base)->Device();
    // Without a device yet, the store's own count stands.
    return device != nullptr ? std::min(store->ChannelCount(), device->ChannelCount()) : store->ChannelCount();
  }
  return VirtualChannels() ? store->VirtualChannelCount() : store->ChannelCount();
}

bool GraphicView::ReadSeries(int base, int channel, int count, int startX, int plotX,
                             std::vector<double>& out) const {
  // Returns true only when exactly count values came back; out is cleared first, so a failed read
  // never leaves old values behind.
  out.clear();
  if (count <= 0) return false;
  if (Base(base).Mode == gmSensor) {
    // A store that is not a sensor store leaves out empty and yields false.
    if (const auto* sensor = dynamic_cast<const TORB_SensorDM*>(Store(base))) out = sensor->GetValues(channel, startX, count);
    return static_cast<int>(out.size()) == count;
  }
  TQMSessionItem* session = Session(base);
  if (session == nullptr) return false;
  const bool virtualChannel = VirtualChannels();
  const THorizontalScale scale = ScaleOf(base);
  const TORC_DataManagement& orc = session->ORC_DM();
  switch (Base(base).Mode) {
    case gmPhase:
      orc.ReadSeries(TSeriesKind::PhaDiffPs, virtualChannel, channel, count, startX, out);
      break;
    case gmFreqAbs:
      orc.ReadSeries(TSeriesKind::FrequDiff, virtualChannel, channel, count, startX, out);
      break;
    case gmFreqRel:
      orc.ReadSeries(TSeriesKind::FrequDiffRelative, virtualChannel, channel, count, startX, out);
      break;
    case gmPhaseTrim:
      out = orc.GetPhaseTrim(channel, startX, count, plotX);
      break;
    case gmPhaseTheo:
      // The short and long horizontal scales read the averaged series instead of the theoretical
      // phase difference.
      orc.ReadSeries(scale == hsShort  ? TSeriesKind::AvgShort
                     : scale == hsLong ? TSeriesKind::AvgLong
                                       : TSeriesKind::TheoPhaseDiffPs,
                     virtualChannel, channel, count, startX, out);
      break;
    case gmPhasePredecessor:
      orc.ReadSeries(TSeriesKind::PhaPredecessorPs, virtualChannel, channel, count, startX, out);
      break;
    case gmLTVdiff: {
      const TLTV_DataManagement& ltv = session->LTV_DM();
      out = scale == hsShort  ? ltv.GetAvgShort(virtualChannel, channel, count, startX)
            : scale == hsLong ? ltv.GetAvgLong(virtualChannel, channel, count, startX)
                              : ltv.GetLTVDiff(virtualChannel, channel, count, startX);
      break;
    }
    default:
      break;
  }
  return static_cast<int>(out.size()) == count;
}

std::vector<double> GraphicView::LatestValues(int base) const {
  if (Base(base).Mode == gmSensor) {
    const auto* sensor = dynamic_cast<const TORB_SensorDM*>(Store(base));
    if (sensor == nullptr) return {};
    const auto values = sensor->GetTextValues();
    // The sensor's text values are cut to its channel count, clamped to 0..kChannels.
    return {values.begin(), values.begin() + std::clamp(sensor->ChannelCount(), 0, kChannels)};
  }
  TQMSessionItem* session = Session(base);
  if (session == nullptr) return {};
  const bool v = VirtualChannels();
  const TORC_DataManagement& orc = session->ORC_DM();
  const THorizontalScale scale = ScaleOf(base);
  switch (Base(base).Mode) {
    case gmPhase:
      return orc.GetLastPhaDiffPs(v);
    case gmFreqAbs:
      return orc.GetLastFrequDiff(v);
    case gmFreqRel:
      return orc.GetLastFrequDiffRelative(v);
    case gmPhaseTrim:
      // Phase trim is read for the current plot column rather than by the virtual flag.
      return orc.GetLastPhaseTrim(FPlotX);
    case gmPhaseTheo:
      return scale == hsShort  ? orc.GetLastAvgShort(v)
             : scale == hsLong ? orc.GetLastAvgLong(v)
                               : orc.GetLastTheoPhaseDiffPs(v);
    case gmPhasePredecessor:
      return orc.GetLastPhaPredecessorPs(v);
    case gmLTVdiff: {
      const TLTV_DataManagement& ltv = session->LTV_DM();
      return scale == hsShort  ? ltv.GetLastAvgShort(v)
             : scale == hsLong ? ltv.GetLastAvgLong(v)
                               : ltv.GetLastLTVDiff(v);
    }
    default:
      return {};
  }
}

std::string GraphicView::NoDataText(int base) const {
  TQMSessionItem* session = Session(base);
  if (session == nullptr) return {};
  const TORC_DataManagement& orc = session->ORC_DM();
  // Only the ORC modes have a no-data text; sensor and LTV modes give empty, which suppresses the
  // error text.
  switch (Base(base).Mode) {
    case gmFreqAbs:
    case gmFreqRel:
      return orc.GetFrequDiffNoData();
    case gmPhaseTheo:
      return orc.GetTheoPhaseDiffPsNoData(1);
    case gmPhase:
    case gmPhaseTrim:
    case gmPhasePredecessor:
      return orc.GetPhaDiffPsNoData(1);
    default:
      return {};
  }
}

// ---- Modes, scales and axes ---------------------------------------------------------------

std::string GraphicView::ModeCaption(int base) const {
  const TGraphicModeInfo& info = GraphicModeInfo(Base(base).Mode);
  const TQMSessionItem* session = Session(base);
  // Sessions in average mode show the mode's average caption.
  return session != nullptr && session->IsModeAverage() ? info.AvgCaption : info.Caption;
}

void GraphicView::SetGraphicMode(int mode) { ApplyMode(1, mode); }
void GraphicView::SetGraphicModeRight(int mode) { ApplyMode(2, mode); }

void GraphicView::ApplyMode(int base, int mode) {
  // Sensor values only for a sensor session, and a sensor session only for them.
  if (!ValidGraphicMode(mode) || (mode == gmSensor) != (SensorSession(base) != nullptr)) return;
  TGraphBase& info = Base(base);
  LogDebug(LogIdOf(AnySession(base)), "TGraphicChild.SetGraphicMode: " + IntToText(mode));
  info.Mode = mode;
  const TGraphicModeInfo& modeInfo = GraphicModeInfo(mode);
  // With default settings, the mode's mantissa and exponent reset every channel's range and
  // centre, and LTV difference also turns channel 1 off.
  if (DefaultSettings()) {
    LogDebug(LogIdOf(AnySession(base)), "TGraphicChild.SetGraphicMode: Default Scale(" + IntToText(modeInfo.Mantissa) +
                                          "," + IntToText(modeInfo.Exponent) + ")");
    for (TScaleInfo& scale : info.Scales) {
      scale.SetRange(modeInfo.Mantissa, modeInfo.Exponent);
      scale.CenterVal = 0;
    }
    if (mode == gmLTVdiff) ChannelSelection(base).SetChannelEnabled(1, false);
  }
  // The unit always comes from the mode, with or without default settings.
  for (TScaleInfo& scale : info.Scales) scale.UnitName = modeInfo.Unit;
  if (mode == gmSensor) ReadDeviceDefaults(base);
  // DataX -1 and a false FStartFound make the next update search for a new common start.
  info.DataX = -1;
  FStartFound = false;
  if (AnySession(base) != nullptr) UpdateSession(base);
}

void GraphicView::ApplyAxis(int base) {
  const TGraphBase& info = Base(base);
  // The selected channel, clamped to 1..kChannels, supplies the axis's colour, unit and divisions.
  const int channel = std::clamp(info.Selected, 1, kChannels);
  const TScaleInfo& scale = info.Scales[static_cast<size_t>(channel)];
  FPlot->SetUnitColor(base, ChannelSelection(base).Data().ChannelColor(channel));
  FPlot->SetUnitText(base, scale.UnitName);
  // Relative frequency is shown in E notation; sensor values are shown absolutely, around the
  // scale's average value.
  FPlot->SetENotation(base, info.Mode == gmFreqRel);
  FPlot->SetAbsNotation(base, info.Mode == gmSensor, scale.AvgValue);
  const PlotWidget::TYInfo* axis = FPlot->Axis(base);
  // Only a real change of units per division rescales the plot, discards the persistence drawn at
  // the old scale and redraws.
  if (axis != nullptr && axis->UnitsPerDiv != scale.UnitsPerDiv) {
    LogDebug(LogIdOf(Session(base)), "TGraphicChild.SetUnitsPerDiv(" + IntToText(base) +
                                         "): " + FloatToText(scale.UnitsPerDiv));
    FPlot->SetUnitsPerDiv(base, scale.UnitsPerDiv);
    ClearPersistBuffer(base, -1);
    Redraw();
  }
}

const TScaleInfo& GraphicView::Scale(int base, int channel) const {
  return Base(base).Scales[static_cast<size_t>(std::clamp(channel, 0, kChannels))];
}

void GraphicView::SetSelectedChannel(int base, int channel) {
  if (channel < 1 || channel > kChannels) return;
  Base(base).Selected = channel;
  ApplyAxis(base);
}

void GraphicView::SetRangeTo(int base, const TScaleRange& range) {
  TGraphBase& info = Base(base);
  for (int channel = 0; channel <= kChannels; ++channel) {
    // Sensor channels of another signal type keep their own scale.
    if (channel > 0 && !SameSignal(base, channel, info.Selected)) continue;
    TScaleInfo& scale = info.Scales[static_cast<size_t>(channel)];
    scale.SetRange(range.Diff, range.Faktor);
    scale.UpdateAvgValue();
  }
  ApplyAxis(base);
}

bool GraphicView::SameSignal(int base, int channel, int other) const {
  if (Base(base).Mode != gmSensor) return true;
  const TSensorSessionItem* sensor = SensorSession(base);
  const TORB_BaseSensorDevice* device = sensor != nullptr ? sensor->Device() : nullptr;
  // Non-sensor bases, and sensors without a device, treat every channel as the same signal.
  return device == nullptr || device->ChannelToSignal(channel) == device->ChannelToSignal(other);
}

TSensorSessionItem* GraphicView::SensorSession(int base) const {
  return dynamic_cast<TSensorSessionItem*>(AnySession(base));
}

void GraphicView::SetSensorSession(TSensorSessionItem* session) {
  BindSession(1, session);
  // A null session unbinds base 1 and leaves its mode as it was.
  if (session == nullptr) return;
  FIntervalMs = session->IntervalMs();
  ApplyMode(1, gmSensor);
}

void GraphicView::SetSecondSession(TSessionItem* session) {
  auto* sensor = dynamic_cast<TSensorSessionItem*>(session);
  if (sensor == nullptr) {
    // Sessions that are not sensors go through the base class.
    ViewBase::SetSecondSession(session);
    return;
  }
  // Sensor values only beside a counter; the base takes sensor mode before
  // it is shown.
  if (Session(1) == nullptr) return;
  BindSession(2, sensor);
  ApplyMode(2, gmSensor);
}

void GraphicView::SetActiveBase(int base) {
  // Base 2 can be active only while it has a session; anything else falls back to 1.
  FActiveBase = base == 2 && AnySession(2) != nullptr ? 2 : 1;
  UpdateSignalBox();
}

int GraphicView::SensorBase() const {
  // Prefers the active base when it shows a sensor, otherwise the other base; 0 means neither
  // does.
  if (Base(FActiveBase).Mode == gmSensor && SensorSession(FActiveBase) != nullptr) return FActiveBase;
  const int other = FActiveBase == 1 ? 2 : 1;
  return Base(other).Mode == gmSensor && SensorSession(other) != nullptr ? other : 0;
}

void GraphicView::UpdateSignalBox() {
  const int base = SensorBase();
  const TSensorSessionItem* sensor = base != 0 ? SensorSession(base) : nullptr;
  const TORB_BaseSensorDevice* device = sensor != nullptr ? sensor->Device() : nullptr;
  FSignalBox->setVisible(device != nullptr);
  if (device == nullptr) return;
  QStringList names;
  for (int signal = 1; signal <= device->SignalTypeCount(); ++signal) {
    names << QString::fromStdString(device->GetSignalName(signal));
  }
  // The items are rebuilt only when the device's names differ from those already listed, so an
  // unchanged list keeps its items.
  if (names != [this] {
        QStringList shown;
        for (int k = 0; k < FSignalBox->count(); ++k) shown << FSignalBox->itemText(k);
        return shown;
      }()) {
    FSignalBox->clear();
    FSignalBox->addItems(names);
  }
  const TGraphBase& info = Base(base);
  // An explicit signal choice wins; otherwise the selected channel's signal is shown, at index
  // signal - 1.
  const int signal = info.SignalIndex != 0 ? info.SignalIndex : device->ChannelToSignal(info.Selected);
  FSignalBox->setCurrentIndex(signal - 1);
}

void GraphicView::SetSignalIndex(int base, int signal) {
  TGraphBase& info = Base(base);
  const TSensorSessionItem* sensor = SensorSession(base);
  const TORB_BaseSensorDevice* device = sensor != nullptr ? sensor->Device() : nullptr;
  // Only a sensor base with a device and a signal in 1..SignalTypeCount is changed.
  if (info.Mode != gmSensor || device == nullptr || signal < 1 || signal > device->SignalTypeCount()) return;
  LogDebug(LogIdOf(sensor), "TGraphicChild.SetSignalIndex: base=" + IntToText(base) + ", signal=" + IntToText(signal));
  info.SignalIndex = signal;
  info.SignalName = device->GetSignalName(signal);
  ChannelGrid& grid = ChannelSelection(base);
  int first = 0;
  // Enables exactly the channels of this signal and selects the first of them; when there are
  // none, the selection stays.
  for (int channel = 1; channel <= kChannels; ++channel) {
    const bool shown = device->ChannelToSignal(channel) == signal;
    if (shown && first == 0) first = channel;
    grid.SetChannelEnabled(channel, shown);
  }
  if (first != 0) {
    grid.SetSelectedChannel(first);
    info.Selected = first;
  }
  UpdateSignalBox();
  ApplyAxis(base);
  Redraw();
}

void GraphicView::ReadDeviceDefaults(int base) {
  const TSensorSessionItem* sensor = SensorSession(base);
  const TORB_BaseSensorDevice* device = sensor != nullptr ? sensor->Device() : nullptr;
  if (device == nullptr) {
    LogDebug(LogIdOf(sensor), "TGraphicChild.ReadDeviceDefaults base=" + IntToText(base) + " Device missing");
    return;
  }
  LogDebug(LogIdOf(sensor), "TGraphicChild.ReadDeviceDefaults base=" + IntToText(base));
  TGraphBase& info = Base(base);
  for (int channel = 1; channel <= kChannels; ++channel) {
    TScaleInfo& scale = info.Scales[static_cast<size_t>(channel)];
    const int signal = device->ChannelToSignal(channel);
    // Channels mapped to signal 0 have no signal and keep their scales.
    if (signal == 0) continue;
    const TSensorSignalInfo signalInfo = device->GetSignalInfo(signal);
    scale.UnitName = signalInfo.UnitName;
    // Scales read from the settings, or taken once, stay as the user left them.
    if (info.ScalesTaken) continue;
    // Only the mantissas 1, 2 and 5 are taken from the device; any other value keeps the existing
    // range, while the centre and offset still reset.
    if (signalInfo.RangeDiff == 1 || signalInfo.RangeDiff == 2 || signalInfo.RangeDiff == 5) {
      scale.SetRange(signalInfo.RangeDiff, signalInfo.RangeFaktor);
    }
    scale.AvgDisplay = signalInfo.NullValue;
    scale.OffsetDiv = 0;
    scale.UpdateAvgValue();
  }
  // ScalesTaken makes later calls refresh only the units, and DeviceRead stops UpdateDisplay from
  // calling this again.
  info.ScalesTaken = true;
  info.DeviceRead = true;
}

void GraphicView::DoRange(int diff, int faktor) {
  const int base = FActiveBase;
  TGraphBase& info = Base(base);
  // Steps from the active base's selected channel; SetRangeTo then applies the result to every
  // channel of the same signal.
  const TScaleInfo& scale = info.Scales[static_cast<size_t>(std::clamp(info.Selected, 1, kChannels))];
  LogDebug(LogIdOf(Session(base)), "TGraphicChild.DoRange(" + IntToText(base) + "): Diff=" + IntToText(diff) +
                                       ", Faktor=" + IntToText(faktor));
  const TScaleRange range = StepRange({scale.RangeDiff, scale.RangeFaktor}, diff, faktor, info.Mode);
  LogDebug(LogIdOf(Session(base)), "TGraphicChild.DoRange(" + IntToText(base) + "): RangeDiff=" +
                                       IntToText(range.Diff) + ", RangeFaktor=" + IntToText(range.Faktor));
  SetRangeTo(base, range);
}

void GraphicView::SetCenterValues(int base, const std::vector<double>& values) {
  TGraphBase& info = Base(base);
  // values[k] belongs to channel k + 1, and NaN entries keep that channel's centre.
  for (size_t k = 0; k < values.size() && k < kChannels; ++k) {
    if (!std::isnan(values[k])) info.Scales[k + 1].CenterVal = values[k];
  }
  ClearPersistBuffer(base, -1);
  Redraw();
}

void GraphicView::CenterAtLatest() {
  // A sensor base opens the sensor dialog; otherwise each bound counter base is centred on its
  // latest values.
  if (Base(FActiveBase).Mode == gmSensor) {
    DoSensorCenter(FActiveBase);
    return;
  }
  for (int base = 1; base <= 2; ++base) {
    if (Session(base) != nullptr) SetCenterValues(base, LatestValues(base));
  }
}

void GraphicView::SetHorizontalScale(THorizontalScale scale) {
  // Choosing the current scale again changes nothing; a new scale restarts both bases' reading and
  // clears the graph.
  if (scale == FHorizontalScale) return;
  LogDebug(LogIdOf(Session(1)), "TGraphicChild.HorizontalScaleClick: old=" + IntToText(FHorizontalScale) +
                                    ", new=" + IntToText(scale));
  FHorizontalScale = scale;
  if (QRadioButton* radio = FScaleRadios[static_cast<size_t>(scale)]) radio->setChecked(true);
  for (TGraphBase& base : FBases) base.DataX = -1;
  FStartFound = false;
  UpdateIntervals();
  ClearGraph();
}

void GraphicView::SetIntervalMs(int ms) {
  // LTV difference has its own time axis, so the interval is ignored there.
  if (Base(1).Mode == gmLTVdiff || ms == FIntervalMs) return;
  LogDebug(LogIdOf(Session(1)), "TGraphicChild.SetIntervalMs changed: old=" + IntToText(FIntervalMs) +
                                    " new=" + IntToText(ms) + " -> clear persist");
  FIntervalMs = ms;
  ClearPersistBuffer(1, -1);
  ClearPersistBuffer(2, -1);
  UpdateIntervals();
}

void GraphicView::UpdateIntervals() {
  const TDataManagement* store = Store(1);
  // The scale radios are visible only for base 1's scaled modes, and their labels show the store's
  // short and long factors.
  const bool scaled = Base(1).Mode == gmLTVdiff || Base(1).Mode == gmPhaseTheo;
  for (QRadioButton* radio : FScaleRadios) radio->setVisible(scaled);
  if (store != nullptr && scaled) {
    FScaleRadios[1]->setText(QStringLiteral("1 : %1").arg(store->ScaleFactor(hsShort)));
    FScaleRadios[2]->setText(QStringLiteral("1 : %1").arg(store->ScaleFactor(hsLong)));
  }
  if (Base(1).Mode == gmLTVdiff) {
    // The plot gets interval 0 for LTV difference; otherwise it gets the interval times the scale
    // factor, for example 1000 ms at factor 5 gives 5000 ms.
    FPlot->SetIntervalMs(0);
    return;
  }
  const int factor = store != nullptr ? store->ScaleFactor(ScaleOf(1)) : 1;
  FPlot->SetIntervalMs(factor * FIntervalMs);
}

void GraphicView::SetAdjustWidth256(bool value) {
  FAdjust256 = value;
  // The adjust width changes the number of columns, so the columns are taken again and the graph
  // is cleared.
  FPlot->SetAdjustWidth(value ? kAdjust256 : kAdjustDefault);
  TakeColumns();
  ClearGraph();
}

// ---- Channels and persistence -------------------------------------------------------------

void GraphicView::ChannelEnable(int base, int channel, bool value) {
  ChannelSelection(base).SetChannelEnabled(channel, value);
  Redraw();
}

void GraphicView::PersistEnable(int base, int channel, bool value) {
  if (channel < 1 || channel > kChannels) return;
  ChannelSelection(base).SetPersistEnabled(channel, value);
  TGraphBase& info = Base(base);
  if (value) {
    LogDebug(LogIdOf(Session(base)), "TGraphicChild.CheckPersistBuffer");
    // Images are at least as wide as the widest screen and as tall as the tallest, so a later,
    // wider plot still fits; turning persistence off frees the image.
    info.Persist[static_cast<size_t>(channel)].Allocate(std::max(FScreens.WidestX, FanzX), FScreens.TallestY);
  } else {
    info.Persist[static_cast<size_t>(channel)].Release();
  }
  // The next point starts a new run instead of joining the last one.
  info.PersistOldY[static_cast<size_t>(channel)] = -1;
  Redraw();
}

void GraphicView::ClearPersistBuffer(int base, int channel) {
  TGraphBase& info = Base(base);
  LogDebug(LogIdOf(Session(base)), "TGraphicChild.ClearPersistIntern(base=" + IntToText(base) +
                                       ", channel=" + IntToText(channel) + ")");
  for (int k = 1; k <= kChannels; ++k) {
    // Channel -1 clears every channel.
    if (channel != -1 && k != channel) continue;
    info.Persist[static_cast<size_t>(k)].Clear();
    info.PersistOldY[static_cast<size_t>(k)] = -1;
  }
}

void GraphicView::ApplyPersistChoice(const TPersistChoice& choice) {
  const int base = FActiveBase;
  ChannelGrid& grid = ChannelSelection(base);
  for (int k = 1; k <= kChannels; ++k) {
    const size_t i = static_cast<size_t>(k);
    if (choice.Clear[i]) ClearPersistBuffer(base, k);
    // Persistence is applied only when it changes, with the grid's signals blocked so its handler
    // does not call PersistEnable a second time.
    if (choice.Persist[i] != grid.Data().PersistEnabled(k)) {
      const QSignalBlocker blocker(grid);
      PersistEnable(base, k, choice.Persist[i]);
    }
    const QSignalBlocker blocker(grid);
    grid.SetChannelEnabled(k, choice.Enabled[i]);
  }
  Redraw();
}

void GraphicView::OpenPersistDialog() {
  const TSessionItem* session = AnySession(FActiveBase);
  if (session == nullptr) return;
  PersistSelection dialog(this, FSeams.Beeper);
  dialog.SetLtvLayout(Base(FActiveBase).Mode == gmLTVdiff);
  // The dialog always sees at least one channel.
  dialog.SetTransmittedChannels(std::max(1, ChannelCountOf(FActiveBase)));
  dialog.InitChannels(ChannelSelection(FActiveBase).Data(), session->Color(), windowTitle().toStdString());
  if (dialog.exec() == QDialog::Accepted) ApplyPersistChoice(dialog.Choice());
}

void GraphicView::DoSensorCenter(int base) {
  const TSessionItem* sensor = AnySession(base);
  if (sensor == nullptr) return;
  TGraphBase& info = Base(base);
  const int selected = std::clamp(info.Selected, 1, kChannels);
  const TScaleInfo current = info.Scales[static_cast<size_t>(selected)];
  // This dialog takes the platform's decimal separator, not the window's.
  const QString point = QLocale::system().decimalPoint();
  SensorCenter dialog(this, sensor->Color(), windowTitle().toStdString(),
                      NumberFormat::WithDecimalSeparator(point.isEmpty() ? '.' : point[0].toLatin1()));
  dialog.SetCenterValue(current.AvgDisplay);
  dialog.SetOffset(current.OffsetDiv);
  if (dialog.exec() != QDialog::Accepted) return;
  const double center = dialog.GetCenterValue();
  const int offset = dialog.GetOffset();
  // An unchanged centre and offset leave the scales and the persistence untouched.
  if (center == current.AvgDisplay && offset == current.OffsetDiv) return;
  SetSensorCenter(center, offset, base);
}

void GraphicView::SetSensorCenter(double center, int offsetDiv, int base) {
  TGraphBase& info = Base(base);
  for (int channel = 1; channel <= kChannels; ++channel) {
    if (!SameSignal(base, channel, info.Selected)) continue;
    TScaleInfo& scale = info.Scales[static_cast<size_t>(channel)];
    scale.AvgDisplay = center;
    scale.OffsetDiv = offsetDiv;
    scale.UpdateAvgValue();
  }
  ClearPersistBuffer(base, -1);
  ApplyAxis(base);
  Redraw();
}

void GraphicView::DoCenterValues() {
  if (Base(FActiveBase).Mode == gmSensor) {
    DoSensorCenter(FActiveBase);
    return;
  }
  const TQMSessionItem* session = Session(FActiveBase);
  if (session == nullptr) return;
  const TGraphBase& info = Base(FActiveBase);
  // Holds at least one value. Each starts at the channel's stored centre and is replaced by the
  // latest value wherever that is not NaN.
  std::vector<double> values(static_cast<size_t>(std::max(1, ChannelCountOf(FActiveBase))), 0.0);
  for (size_t k = 0; k < values.size() && k < kChannels; ++k) values[k] = info.Scales[k + 1].CenterVal;
  const std::vector<double> latest = LatestValues(FActiveBase);
  for (size_t k = 0; k < latest.size() && k < values.size(); ++k) {
    if (!std::isnan(latest[k])) values[k] = latest[k];
  }
  GraphCenter dialog(this, FSeams.Prompts);
  dialog.InitSessionChannels(session->Color(), ChannelSelection(FActiveBase).Data());
  dialog.InitCenterValues(values, CenterFloatFormat(info.Mode), FWindowFormat);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<double> chosen;
  // Only the channels the dialog transmits are passed back; the others keep their centres.
  for (int k = 1; k <= dialog.TransmittedChannels(); ++k) chosen.push_back(dialog.GetCenterValue(k));
  SetCenterValues(FActiveBase, chosen);
}

void GraphicView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("Center values..."), this, &GraphicView::DoCenterValues);
  // Whoever receives selectionRequested opens the channel and mode choice.
  menu.addAction(QStringLiteral("Select Channels and Mode..."), this, [this] { emit selectionRequested(this); });
  menu.exec(event->globalPos());
}

const TPersistImage& GraphicView::Persist(int base, int channel) const {
  return Base(base).Persist[static_cast<size_t>(std::clamp(channel, 0, kChannels))];
}

void GraphicView::PersistValues(int base, int channel, int plotX) {
  TGraphBase& info = Base(base);
  TPersistImage& image = info.Persist[static_cast<size_t>(channel)];
  int& oldY = info.PersistOldY[static_cast<size_t>(channel)];
  if (!image.Allocated() || FanzX <= 0) return;
  const int mitte = FScreens.TallestY / 2;
  // Clamping to ±(mitte - channel) keeps y between channel and 2·mitte - channel; for example,
  // with TallestY 1080 and channel 3, y stays within 3..1077.
  const double limit = mitte - channel;
  // The image is addressed modulo the column count, so x follows the plot's wrap.
  int x = plotX % FanzX;
  for (const double pixels : info.Pixels) {
    if (std::isnan(pixels)) {
      // A NaN breaks the line, and the next point starts a new run.
      oldY = -1;
    } else {
      const int y = static_cast<int>(std::lround(mitte - std::clamp(pixels, -limit, limit)));
      // The first column after the wrap starts a new run, as the line does.
      image.SetRun(x, oldY < 0 || x == 0 ? y : oldY, y);
      oldY = y;
    }
    x = x + 1 >= FanzX ? 0 : x + 1;
  }
}

// ---- Drawing ------------------------------------------------------------------------------

void GraphicView::TakeColumns() {
  const int columns = FPlot->MeasCount();
  // Nothing changes while the column count stays the same.
  if (columns == FanzX) return;
  FanzX = std::max(0, columns);
  if (FPlotX >= FanzX) {
    LogDebug(LogIdOf(Session(1)), "TGraphicChild.FormResize: Fenster wird schmaler als FPlotX=" + IntToText(FPlotX));
  }
  // ColumnAfterResize keeps FPlotX inside the new width. FZoomPos starts empty again, so base 2
  // cannot be redrawn from the ring until new values arrive.
  FPlotX = ColumnAfterResize(FPlotX, FanzX);
  FZoomPos.assign(static_cast<size_t>(FanzX), -1);
  // The persistence images cover every column of the plot, also when it is
  // wider than the widest screen.
  for (TGraphBase& base : FBases) {
    for (TPersistImage& image : base.Persist) {
      // Images only grow; a narrower plot keeps its wider image.
      if (image.Allocated() && image.Columns() < FanzX) image.Allocate(FanzX, FScreens.TallestY);
    }
    base.PersistOldY.fill(-1);
  }
}

void GraphicView::resizeEvent(QResizeEvent* event) {
  ViewBase::resizeEvent(event);
  // The right strip covers the right half of the colour strip, matching base 2.
  FStripRight->setGeometry(FStrip->width() / 2, 0, FStrip->width() - FStrip->width() / 2, kStripHeight);
  // Activating the layout first gives the plot its new size before its columns are read.
  layout()->activate();
  const int before = FanzX;
  TakeColumns();
  if (before != FanzX) Redraw();
}

void GraphicView::ClearGraph() {
  ClearPersistBuffer(1, -1);
  ClearPersistBuffer(2, -1);
  FPlotX = 0;
  FWrapped = false;
  std::fill(FZoomPos.begin(), FZoomPos.end(), -1);
  // ResetYOld makes the next points start new lines instead of joining old ones.
  FPlot->ResetYOld();
  // Drawing starts afresh at the newest values.
  for (TGraphBase& base : FBases) base.DataX = -1;
  FStartFound = false;
  // FInRedraw makes the plot's redraw callback do nothing while the bitmaps are cleared, so the
  // cleared graph is not repainted from the ring.
  FInRedraw = true;
  FPlot->ClearBitmaps();
  FInRedraw = false;
  FPlot->DrawCursor(FPlotX);
  FPlot->DrawBitmaps();
  LogDebug(LogIdOf(Session(1)), "TGraphicChild.ClearGraph END FDataX=" + IntToText(Base(1).DataX));
}

void GraphicView::Redraw() {
  // Guards against re-entry, since ClearBitmaps calls back into DrawFromRing.
  if (FInRedraw) return;
  FPlot->ClearBitmaps();  // asks for DrawFromRing
  FPlot->DrawBitmaps();
}

void GraphicView::DrawFromRing() {
  if (FInRedraw) return;
  FInRedraw = true;
  FPlot->ResetYOld();
  // Resetting the old y values keeps the full repaint from joining lines to earlier points.
  for (TGraphBase& base : FBases) base.PersistOldY.fill(-1);
  // Persistence of both bases first, as a tick draws it.
  for (int base = 1; base <= 2; ++base) {
    // Persistence is drawn across all FanzX columns, from column 0.
    if (AnySession(base) != nullptr) DrawPersistRange(base, FanzX, 0);
  }
  for (int base = 1; base <= 2; ++base) {
    // A base whose DataX is below 0 has no start yet and is skipped.
    if (AnySession(base) != nullptr && Base(base).DataX >= 0) DrawBaseFromRing(base);
  }
  FPlot->DrawCursor(FPlotX);
  FInRedraw = false;
}

void GraphicView::DrawPersistRange(int base, int count, int startX) {
  const TQM_ChannelData& channelData = ChannelSelection(base).Data();
  for (int channel = 1; channel <= kChannels; ++channel) {
    const TPersistImage& image = Base(base).Persist[static_cast<size_t>(channel)];
    if (!image.Allocated() || !channelData.ChannelEnabled(channel)) continue;
    const int32_t color = channelData.ChannelColor(channel);
    // Channels coloured kDarkBackground draw their persistence in the light variant; all others
    // use the dark one.
    FPlot->DrawPersist(base, image.Data(),
                       color == kDarkBackground ? channelData.ChannelLightColor(channel) : channelData.ChannelDarkColor(channel),
                       count, startX);
  }
}

void GraphicView::DrawBaseFromRing(int base) {
  TGraphBase& info = Base(base);
  const TQM_ChannelData& channelData = ChannelSelection(base).Data();
  TDataManagement* store = Store(base);
  if (store == nullptr || FanzX <= 0) return;
  const THorizontalScale scale = ScaleOf(base);
  const int channels = std::min(ChannelCountOf(base), kChannels);
  if (base == 2) {
    // Base 2 through the ring positions its columns showed.
    const TRedrawSpan span = RedrawSpan(FPlotX, FWrapped, FanzX, FanzX);
    FZoomScratch.clear();
    for (int i = 0; i < span.Count; ++i) {
      FZoomScratch.push_back(FZoomPos[static_cast<size_t>((span.StartColumn + i) % FanzX)]);
    }
    const auto first = std::find_if(FZoomScratch.begin(), FZoomScratch.end(), [](int p) { return p >= 0; });
    // No column holds a base 2 value, so there is nothing to redraw.
    if (first == FZoomScratch.end()) return;
    const int skipped = static_cast<int>(first - FZoomScratch.begin());
    const int from = *first;
    // Positions are ring indexes, so the distance from the first shown position to the last is
    // masked with kRingMask, which counts a span across the ring's end correctly.
    const int count = ((FZoomScratch.back() - from) & kRingMask) + 1;
    {
      const auto lock = store->Lock();
      // The store holding fewer values than the span needs means they were overwritten, and
      // nothing is drawn.
      if (store->GetNewCount(from, scale) < count) return;
      for (int channel = 1; channel <= channels; ++channel) {
        std::vector<double>& values = info.Values[static_cast<size_t>(channel)];
        values.clear();
        if (channelData.ChannelEnabled(channel)) ReadSeries(base, channel, count, from, 0, values);
      }
    }
    for (int channel = 1; channel <= channels; ++channel) {
      const std::vector<double>& values = info.Values[static_cast<size_t>(channel)];
      if (!channelData.ChannelEnabled(channel) || values.empty()) continue;
      info.Pixels.clear();
      for (size_t i = static_cast<size_t>(skipped); i < FZoomScratch.size(); ++i) {
        const int position = FZoomScratch[i];
        const size_t at = static_cast<size_t>((position - from) & kRingMask);
        // Columns without a position, or past the values read, become NaN gaps.
        const double value = position >= 0 && at < values.size() ? values[at] : std::nan("");
        info.Pixels.push_back(ValueToPixels(info.Mode, value, info.Scales[static_cast<size_t>(channel)]));
      }
      FPlot->DrawMeasurement(base, info.Pixels, channelData.ChannelColor(channel), channel, span.StartColumn + skipped);
    }
    return;
  }
  int count = 0;
  int start = 0;
  {
    const auto lock = store->Lock();
    int held = FanzX;
    // held goes in as the column count and may be changed by GetNewX; RedrawSpan then yields how
    // many columns to repaint and the first of them.
    store->GetNewX(held, info.DataX, scale);
    const TRedrawSpan span = RedrawSpan(FPlotX, FWrapped, FanzX, held);
    count = span.Count;
    start = span.StartColumn;
    // Reading starts count values back from DataX, so the newest value lands in the column before
    // FPlotX.
    const int from = TDataManagement::GetNextX(info.DataX, -count);
    for (int channel = 1; channel <= channels; ++channel) {
      std::vector<double>& values = info.Values[static_cast<size_t>(channel)];
      values.clear();
      if (channelData.ChannelEnabled(channel) && count > 0) ReadSeries(base, channel, count, from, start, values);
    }
  }
  // persistWrite is false because a repaint must not add its points to the persistence images a
  // second time.
  if (count > 0) DrawBase(base, count, start, false);
}

int GraphicView::DrawBase(int base, int count, int plotX, bool persistWrite) {
  TGraphBase& info = Base(base);
  const ChannelGrid& grid = ChannelSelection(base);
  const int channels = ChannelCountOf(base);
  int delivered = 0;
  // Returns the number of channels that had values; UpdateDisplay shows the no-data text when it
  // is 0.
  for (int channel = 1; channel <= std::min(channels, kChannels); ++channel) {
    const std::vector<double>& values = info.Values[static_cast<size_t>(channel)];
    if (!grid.Data().ChannelEnabled(channel) || values.empty()) continue;
    ++delivered;
    // Never more pixels than count, even when more values were read.
    info.Pixels.resize(std::min(values.size(), static_cast<size_t>(count)));
    const TScaleInfo& scale = info.Scales[static_cast<size_t>(channel)];
    std::transform(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(info.Pixels.size()),
                   info.Pixels.begin(), [&](double v) { return ValueToPixels(info.Mode, v, scale); });
    if (persistWrite) PersistValues(base, channel, plotX);
    FPlot->DrawMeasurement(base, info.Pixels, grid.Data().ChannelColor(channel), channel, plotX);
  }
  return delivered;
}

int GraphicView::ZoomIntervalMs(int base) const {
  const TDataManagement* store = Store(base);
  const int factor = store != nullptr ? store->ScaleFactor(ScaleOf(base)) : 1;
  const TSessionItem* session = AnySession(base);
  // Base 1 uses the view's interval and base 2 its own session's, each times its scale factor; a
  // missing session gives 0.
  return factor * (base == 1 ? FIntervalMs : session != nullptr ? session->IntervalMs() : 0);
}

bool GraphicView::FindStart() {
  TQMSessionItem* first = Session(1);
  TQMSessionItem* second = Session(2);
  TDataManagement* store1 = Store(1);
  TDataManagement* store2 = Store(2);
  if (store1 == nullptr) return false;
  // A null Session(2) with a non-null Store(2) means base 2 is a sensor beside the counter.
  if (first != nullptr && second == nullptr && store2 != nullptr) {
    // A sensor beside the counter: no serial numbers or time stamps to match.
    const TSensorStart start = FindSensorStart(store1->GetNewCount(-1, ScaleOf(1)), ZoomIntervalMs(1),
                                               store2->GetNewCount(-1, ScaleOf(2)), ZoomIntervalMs(2), FanzX);
    int back1 = start.Back1;
    int back2 = start.Back2;
    LogDebug(LogIdOf(first), "TGraphicChild.SetCommonStartPosition Sensor: back=" + IntToText(back1) + "/" +
                                 IntToText(back2));
    Base(1).DataX = store1->GetNewX(back1, ScaleOf(1));
    Base(2).DataX = store2->GetNewX(back2, ScaleOf(2));
  } else if (second == nullptr || first == nullptr) {
    // A single base starts at the store's write position, so only new values are drawn and no zoom
    // state is needed.
    Base(1).DataX = store1->GetWriteX(ScaleOf(1));
    Base(1).Drawn = 0;
    FStartFound = true;
    return true;
  } else if (!FindCounterStart(*first, *second)) {
    return false;
  }
  // Both bases restart their drawn counts and column mapping, and the zoom takes the current
  // intervals.
  FZoomPos.assign(FZoomPos.size(), -1);
  Base(1).Drawn = 0;
  Base(2).Drawn = 0;
  FZoom.Reset(ZoomIntervalMs(1), ZoomIntervalMs(2));
  FStartFound = true;
  return true;
}

bool GraphicView::FindCounterStart(TQMSessionItem& first, TQMSessionItem& second) {
  TDataManagement* store1 = Store(1);
  TDataManagement* store2 = Store(2);
  TStartSide a;
  TStartSide b;
  a.SerialKnown = first.SerialNumberOk();
  b.SerialKnown = second.SerialNumberOk();
  a.Held = store1->GetNewCount(-1, ScaleOf(1));
  b.Held = store2->GetNewCount(-1, ScaleOf(2));
  a.Count = first.ORC_DM().TimeCount() + Base(1).TimeCountOffset;
  b.Count = second.ORC_DM().TimeCount() + Base(2).TimeCountOffset;
  a.NewestTime = first.ORC_DM().LastORCTime();
  b.NewestTime = second.ORC_DM().LastORCTime();
  // Count offsets are set only when both serial numbers are known, the timestamps need not match,
  // no offset is fixed yet and at least one side has data.
  if (!FSameTimestampsNeeded && a.SerialKnown && b.SerialKnown && !FCountOffsetSet && (a.Held > 0 || b.Held > 0)) {
    // Two devices count their reports from their own starts: the counts are
    // matched from the first search on, also when both have data already.
    // A session without data starts counting where the other one is.
    if (b.Held > 0) {
      // Shifts base 1's count onto base 2's; for example, base 2 at 500 and base 1 at 20 gives an
      // offset of 480.
      Base(1).TimeCountOffset = b.Count - first.ORC_DM().TimeCount();
    } else {
      Base(2).TimeCountOffset = a.Count - second.ORC_DM().TimeCount();
    }
    a.Count = first.ORC_DM().TimeCount() + Base(1).TimeCountOffset;
    b.Count = second.ORC_DM().TimeCount() + Base(2).TimeCountOffset;
    // The offset is fixed only once both sides have data; until then it is worked out again on
    // each search.
    FCountOffsetSet = a.Held > 0 && b.Held > 0;
  }
  const TCommonStart start = FindCommonStart(FSameTimestampsNeeded, a, b);
  if (!start.Found) {
    // The same abort reason is logged once, not on every tick.
    if (start.Abort != FLastAbort) LogDebug(LogIdOf(&first), "TGraphicChild.SetCommonStartPosition" + start.Abort);
    FLastAbort = start.Abort;
    return false;
  }
  FLastAbort.clear();
  // Never goes back more than one sweep of columns, and at least 1.
  const int back = std::min(start.Back, std::max(FanzX, 1));
  int back1 = back;
  int back2 = back;
  Base(1).DataX = store1->GetNewX(back1, ScaleOf(1));
  Base(2).DataX = store2->GetNewX(back2, ScaleOf(2));
  return true;
}

void GraphicView::UpdateDisplay() {
  TSessionItem* session = AnySession(1);
  // Nothing happens during a session change, without a session, or before the plot has columns.
  if (InSessionChange(1) || session == nullptr || FanzX <= 0) return;
  // A view made before its sensor's device opened takes the device's
  // units and signals (and scales, unless saved ones came) once there is one.
  for (int base = 1; base <= 2; ++base) {
    const TSensorSessionItem* sensor = Base(base).Mode == gmSensor ? SensorSession(base) : nullptr;
    if (sensor == nullptr || Base(base).DeviceRead || sensor->Device() == nullptr) continue;
    ReadDeviceDefaults(base);
    ApplyAxis(base);
    UpdateSignalBox();
    Redraw();
  }
  TQMSessionItem* counter = Session(1);
  // Base 2 beside a counter: a counter or a sensor.
  TSessionItem* second = counter != nullptr ? AnySession(2) : nullptr;
  TQMSessionItem* secondCounter = counter != nullptr ? Session(2) : nullptr;
  // When both counters report serial numbers, equal numbers mean one device whose timestamps must
  // match; a change of this restarts the start search.
  if (secondCounter != nullptr && counter->SerialNumberOk() && secondCounter->SerialNumberOk()) {
    const bool same = counter->GetSerialNumber() == secondCounter->GetSerialNumber();
    if (same != FSameTimestampsNeeded) {
      LogDebug(session->LogId(), "TGraphicChild.UpdateDisplay SerialNumber=" + IntToHex(counter->GetSerialNumber(), 8) +
                                     "/" + IntToHex(secondCounter->GetSerialNumber(), 8) +
                                     ", SameTimestampsNeeded=" + (same ? "True" : "False"));
      FSameTimestampsNeeded = same;
      FStartFound = false;
    }
  }
  // The session's interval is known once its device reported.
  if (session->IntervalMs() > 0 && session->IntervalMs() != FIntervalMs) SetIntervalMs(session->IntervalMs());
  // Base 2's columns were mapped for other intervals: both start afresh.
  if (second != nullptr && FStartFound && !FZoom.SameIntervals(ZoomIntervalMs(1), ZoomIntervalMs(2))) {
    LogDebug(session->LogId(), "TGraphicChild.UpdateDisplay: interval changed -> ClearGraph");
    ClearGraph();
  }
  const int count1 = ChannelCountOf(1);
  if (count1 <= 0) {
    LogDebug(session->LogId(), "TGraphicChild.UpdateDisplay: no channels");
    if (session->OpenString() == "none") {
      FPlot->DrawErrorText(1, kNoConnection);
      FPlot->DrawBitmaps();
    }
    return;
  }
  ApplyChannelCount(1, count1);
  // A sensor without values yet keeps the grid of its device's channels.
  if (second != nullptr && (ChannelCountOf(2) > 0 || Base(2).Mode != gmSensor)) ApplyChannelCount(2, ChannelCountOf(2));
  // Nothing is drawn until a common start is found, and FindStart is retried on each tick.
  if (!FStartFound && !FindStart()) return;

  TGraphBase& info1 = Base(1);
  TDataManagement* store1 = Store(1);
  int n = 0;
  // Base 1: everything new, under one hold of the store.
  bool emptied = false;
  {
    const auto lock = store1->Lock();
    // A store that was emptied since the last tick holds fewer values than
    // were drawn: the positions drawn are gone, drawing starts afresh.
    emptied = store1->GetNewCount(-1, ScaleOf(1)) < std::min<int64_t>(info1.Drawn, kRingSize);
    n = emptied ? 0 : store1->GetNewCount(info1.DataX, ScaleOf(1));
    if (n > FanzX) {
      // More than a sweep: only the last one is drawn, at the columns its
      // values would have had.
      const int skip = n - FanzX;
      info1.Drawn += skip;
      info1.DataX = TDataManagement::GetNextX(info1.DataX, skip);
      FPlotX = (FPlotX + skip) % FanzX;
      FWrapped = true;
      n = FanzX;
    }
    if (n > 0) {
      for (int channel = 1; channel <= std::min(count1, kChannels); ++channel) {
        std::vector<double>& values = info1.Values[static_cast<size_t>(channel)];
        values.clear();
        if (ChannelSelection(1).Data().ChannelEnabled(channel)) {
          ReadSeries(1, channel, n, info1.DataX, FPlotX, values);
        }
      }
    }
  }
  if (emptied) {
    LogDebug(session->LogId(), "TGraphicChild.UpdateDisplay: store emptied -> ClearGraph");
    ClearGraph();
    return;
  }
  if (n <= 0) return;
  info1.Drawn += n;
  // Base 2 on base 1's time grid.
  int advance2 = 0;
  // Base 2's values are read from one before its next one once it has drawn:
  // a column it has nothing new for shows the newest value reached.
  int back2 = 0;
  if (second != nullptr) {
    TGraphBase& info2 = Base(2);
    TDataManagement* store2 = Store(2);
    const auto lock = store2->Lock();
    const int available = store2->GetNewCount(info2.DataX, ScaleOf(2));
    back2 = info2.Drawn > 0 ? 1 : 0;
    FZoomScratch.clear();
    int pos = 0;
    // Each column advances by FZoom.Step(), capped at the values available, and stores pos - 1 +
    // back2. For example, with back2 1 and steps of 2 the columns show indexes 2, 4, 6 of the
    // read, counted from the value before DataX.
    for (int i = 0; i < n; ++i) {
      pos = std::min(pos + FZoom.Step(), available);
      FZoomScratch.push_back(pos - 1 + back2);  // index of the value shown; -1: none
    }
    advance2 = pos;
    for (int channel = 1; channel <= std::min(ChannelCountOf(2), kChannels); ++channel) {
      std::vector<double>& values = info2.Values[static_cast<size_t>(channel)];
      values.clear();
      // Reads advance2 + back2 values starting back2 before DataX; with nothing new and no earlier
      // value, nothing is read.
      if (ChannelSelection(2).Data().ChannelEnabled(channel) && advance2 + back2 > 0) {
        ReadSeries(2, channel, advance2 + back2, TDataManagement::GetNextX(info2.DataX, -back2), FPlotX, values);
      }
    }
  }

  // Erase the columns written now and draw their persistence images.
  FPlot->ClearRange(FPlotX, n);
  // Both bases' persistence images for these columns, drawn before the measurements.
  for (int base = 1; base <= (second != nullptr ? 2 : 1); ++base) DrawPersistRange(base, n, FPlotX);
  // Base 1 is drawn and also written into its persistence images.
  const int delivered = DrawBase(1, n, FPlotX, true);
  // When no channel delivered values, the mode's no-data text, if it has one, is shown.
  if (delivered == 0) {
    const std::string text = NoDataText(1);
    if (!text.empty()) {
      LogDebug(session->LogId(), "TGraphicChild.DrawChannels base=1, no data for GraphicMode=" +
                                     IntToText(info1.Mode) + ": " + text);
      FPlot->DrawErrorText(1, text);
    }
  }
  if (second != nullptr) {
    TGraphBase& info2 = Base(2);
    // The values per column through the zoom positions; columns before
    // base 2's first value stay empty.
    const int skip = static_cast<int>(
        std::find_if(FZoomScratch.begin(), FZoomScratch.end(), [](int at) { return at >= 0; }) - FZoomScratch.begin());
    for (int channel = 1; channel <= kChannels; ++channel) {
      std::vector<double>& values = info2.Values[static_cast<size_t>(channel)];
      if (values.empty()) continue;
      std::vector<double> mapped;
      // Indexes past the values read become NaN gaps.
      for (int i = skip; i < n; ++i) {
        const int at = FZoomScratch[static_cast<size_t>(i)];
        mapped.push_back(at < static_cast<int>(values.size()) ? values[static_cast<size_t>(at)] : std::nan(""));
      }
      values.swap(mapped);
    }
    for (int i = 0; i < n; ++i) {
      const int at = FZoomScratch[static_cast<size_t>(i)];
      // Records for each column the ring position it showed, or -1 for none, so DrawBaseFromRing
      // can repaint base 2.
      FZoomPos[static_cast<size_t>((FPlotX + i) % FanzX)] =
          at >= 0 ? TDataManagement::GetNextX(info2.DataX, at - back2) : -1;
    }
    info2.Drawn += advance2;
    // Base 2 starts drawing at the first column that has a value.
    if (skip < n) DrawBase(2, n - skip, FPlotX + skip, true);
    // DataX advances only by what was consumed, so the value one back is read again on the next
    // tick.
    info2.DataX = TDataManagement::GetNextX(info2.DataX, advance2);
  }
  // FPlotX wraps at FanzX, and FWrapped then marks the whole width as drawn.
  info1.DataX = TDataManagement::GetNextX(info1.DataX, n);
  FPlotX += n;
  if (FPlotX >= FanzX) {
    FPlotX %= FanzX;
    FWrapped = true;
  }
  FPlot->DrawCursor(FPlotX);
  FPlot->DrawBitmaps();
}

void GraphicView::ApplyChannelCount(int base, int count) {
  TGraphBase& info = Base(base);
  ChannelGrid& grid = ChannelSelection(base);
  if (count != info.ScaleChannelCount) {
    LogDebug(LogIdOf(Session(base)), "TGraphicChild.UpdateDisplay: base=" + IntToText(base) +
                                         " ScaleChannelCount old=" + IntToText(info.ScaleChannelCount) +
                                         " new=" + IntToText(count));
    // When a counter base's channel count changes, every channel takes channel 1's range, provided
    // a count was seen before or defaults are in use; sensor bases keep their per-channel scales.
    if (info.Mode != gmSensor && (info.ScaleChannelCount > 0 || DefaultSettings())) {
      const TScaleInfo first = info.Scales[1];
      LogDebug(LogIdOf(Session(base)), "TGraphicChild.UpdateDisplay ORC: same scale for all channels: base=" +
                                           IntToText(base) + " SetRange(" + IntToText(first.RangeDiff) + "," +
                                           IntToText(first.RangeFaktor) + ")");
      for (TScaleInfo& scale : info.Scales) scale.SetRange(first.RangeDiff, first.RangeFaktor);
    }
    info.ScaleChannelCount = count;
  }
  if (grid.Data().MaxChannels() != count) grid.SetMaxChannels(count);
}

void GraphicView::ChannelCount() { Redraw(); }
void GraphicView::ChannelCount2nd() { Redraw(); }

void GraphicView::DataReset() {
  // A data reset forgets the count offsets and the zoom, so the next start search matches the
  // counts afresh.
  FCountOffsetSet = false;
  for (TGraphBase& base : FBases) base.TimeCountOffset = 0;
  FPlotX = 0;
  FWrapped = false;
  FZoom.Reset(1, 1);
  ClearGraph();
}

void GraphicView::PhaseDiffReset() {
  ClearPersistBuffer(1, -1);
  ClearPersistBuffer(2, -1);
  // Only the persistence and the line joins reset; the read positions stay.
  FPlot->ResetYOld();
}

void GraphicView::UpdateOptions(int what) {
  // Only a change of the window's decimal separator needs a redraw.
  if ((what & ocDecSepWin) != 0) Redraw();
}

void GraphicView::SetActive(bool active) {
  // Acts only on a change of state; the bottom panel is shown only while the view is active.
  if (active == !FBottom->isHidden()) return;
  QWidget* frame = Frame();
  const int delta = active ? kBottomHeight : -kBottomHeight;
  FBottom->setVisible(active);
  if (frame != this) {
    // Never below the view's least height: the frame's title above and its
    // border below (as wide as the side one) come on top.
    const int decoration = y() + frame->width() - x() - width();
    frame->resize(frame->width(), std::max(frame->height() + delta, decoration + minimumHeight()));
  }
}

std::string GraphicView::MismatchReason(int base) const {
  const TQMSessionItem* session = Session(base);
  const int mode = Base(base).Mode;
  // Sensor mode needs a sensor session. Other modes need a counter session that allows the mode
  // and, with virtual channels, still has some.
  if (mode == gmSensor) return SensorSession(base) == nullptr ? "not a Sensor -> close graphic window" : "";
  if (session == nullptr) return "not a QMSession -> close graphic window";
  if (mode == gmLTVdiff && session->ORConly()) return "ORC only -> close LTV window";
  if (mode != gmLTVdiff && session->LTVonly()) return "LTV only -> close ORC window";
  if (VirtualChannels() && Store(base)->VirtualChannelCount() == 0) {
    return "no more virtual channels -> close ORC window";
  }
  return {};
}

void GraphicView::UpdateSession(int base) {
  TQMSessionItem* session = Session(base);
  const int mode = Base(base).Mode;
  // A base that had a session and no longer fits it closes the view.
  if (AnySession(base) != nullptr || base == 1) {
    const std::string reason = MismatchReason(base);
    if (!reason.empty()) {
      LogDebug(LogIdOf(AnySession(1)), "TGraphicChild.UpdateSession: " + reason);
      // The close is queued, so the frame closes after this call returns, while closeRequested
      // tells listeners at once.
      QMetaObject::invokeMethod(Frame(), &QWidget::close, Qt::QueuedConnection);
      emit closeRequested(this);
      return;
    }
  }
  if (session != nullptr) {
    // ValidData follows the session's option for the mode's data family.
    Base(base).ValidData = mode == gmFreqAbs || mode == gmFreqRel ? session->IsModeFrequencyEnabled()
                           : mode == gmLTVdiff                    ? session->IsModeLTVdiffEnabled()
                           : mode == gmPhaseTheo                  ? session->IsModePhaseEnabled()
                                                                  : session->IsModePhaseDiffEnabled();
  }
  if (mode == gmSensor) Base(base).ValidData = Store(base) != nullptr;
  ViewBase::UpdateSession(base);
  TSessionItem* any = AnySession(base);
  if (any == nullptr) return;
  if (mode == gmSensor) ReadDeviceDefaults(base);
  if (mode == gmLTVdiff) {
    TQM_ChannelData& group = VirtualChannels() ? session->VirtualLTVChannelData() : session->LTVChannelData();
    ChannelSelection(base).InitChannels(group);
  }
  // Binding base 2 shows the right grid and strip, turns on the second y-axis, switches both grids
  // to select-then-toggle clicks, and takes the columns again because the plot has narrowed.
  if (base == 2) {
    FRightChannels->show();
    FStripRight->show();
    FPlot->SetUseY2(true);
    for (ChannelGrid* grid : {FLeftChannels, FRightChannels}) grid->SetClickAction(mcaSelectedToggleEnabled);
    TakeColumns();
  }
  // The plot gets the selected channel's divisions directly, so the ApplyAxis that follows finds
  // them unchanged and keeps the persistence.
  FPlot->SetUnitsPerDiv(base, Base(base).Scales[static_cast<size_t>(std::clamp(Base(base).Selected, 1, kChannels))].UnitsPerDiv);
  ApplyAxis(base);
  UpdateIntervals();
  UpdateSignalBox();
  UpdateCaption();
  if (any->OpenString() == "none") FPlot->DrawErrorText(base, kNoConnection);
  Redraw();
}

void GraphicView::UpdateCaption() {
  if (AnySession(1) == nullptr) return;
  std::string title = "Graph";
  // For example: "Graph: <mode caption> + [B] <mode caption>".
  if (VirtualChannels()) title += " " + std::string(kVirtualDescription);
  title += ": " + ModeCaption(1);
  if (const TSessionItem* second = AnySession(2)) title += " + " + BaseCaption(*second) + " " + ModeCaption(2);
  SetDefaultTitle(title);
  ViewBase::UpdateCaption();
}

// ---- Export -------------------------------------------------------------------------------

QImage GraphicView::ExportImage() const {
  const int width = FPlot->width();
  // The image is the caption, then the plot, then a legend as tall as the longer base's list: its
  // name line plus one line per enabled channel.
  const int captionHeight = 20;
  int legendLines = 1;
  for (int base = 1; base <= 2; ++base) {
    if (AnySession(base) == nullptr) continue;
    int shown = 1;
    const TQM_ChannelData& channelData = ChannelSelection(base).Data();
    for (int k = 1; k <= channelData.MaxChannels(); ++k) shown += channelData.ChannelEnabled(k) ? 1 : 0;
    legendLines = std::max(legendLines, shown);
  }
  QImage image(width, captionHeight + FPlot->height() + legendLines * kLegendLine + 4, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font = painter.font();
  font.setPointSize(kCaptionFontSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(0, 0, width, captionHeight), Qt::AlignCenter, QString::fromStdString(ModeCaption(1)));
  // The painter ends before DrawToImage paints the plot into the same image, and begins again for
  // the legend.
  painter.end();
  FPlot->DrawToImage(image, captionHeight);
  painter.begin(&image);
  font.setPointSize(kLegendFontSize);
  painter.setFont(font);
  for (int base = 1; base <= 2; ++base) {
    const TSessionItem* session = AnySession(base);
    if (session == nullptr) continue;
    // Base 1's legend goes in the left half and base 2's in the right half.
    const int left = base == 1 ? 8 : width / 2 + 8;
    int y = captionHeight + FPlot->height() + 2;
    painter.setPen(Qt::black);
    painter.drawText(QRect(left, y, width / 2 - 16, kLegendLine), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(BaseCaption(*session)));
    const TQM_ChannelData& channelData = ChannelSelection(base).Data();
    for (int k = 1; k <= channelData.MaxChannels(); ++k) {
      if (!channelData.ChannelEnabled(k)) continue;
      y += kLegendLine;
      painter.fillRect(QRect(left, y + 3, 10, 10), ToQColor(channelData.ChannelColor(k)));
      painter.drawText(QRect(left + 16, y, width / 2 - 32, kLegendLine), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(channelData.ChannelName(k)));
    }
  }
  return image;
}

bool GraphicView::SaveImage(const std::string& path) const {
  const QString name = QString::fromStdString(path);
  // Any name not ending in .jpg, in any letter case, is written as a bitmap.
  const bool jpeg = name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
  QImageWriter writer(name, jpeg ? "jpg" : "bmp");
  if (jpeg) writer.setQuality(95);
  const bool written = writer.write(ExportImage());
  if (!written) {
    LogDebug(LogIdOf(Session(1)), "TGraphicChild.SaveImage failed: " + writer.errorString().toStdString());
  }
  return written;
}

std::string GraphicView::ImageFileName(int64_t unixSeconds) const {
  std::string title;
  if (!Title().empty()) {
    title = Title();
    // Colons in the title become underscores in the file name.
    std::replace(title.begin(), title.end(), ':', '_');
  } else if (const TSessionItem* session = AnySession(1)) {
    title = session->Letter();
    if (!session->FriendlyName().empty()) title += "_" + session->FriendlyName();
    title += "_" + ModeCaption(1);
  }
  const std::time_t when = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  // A title "Graph" gives Graph_yymmdd_HHMMSS.jpg in local time.
  std::strftime(stamp, sizeof stamp, "%y%m%d_%H%M%S", &local);
  return title + "_" + stamp + ".jpg";
}

// ---- Settings -----------------------------------------------------------------------------

void GraphicView::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  ViewBase::ReadSettings(settings, prefix);
  const bool adjust = settings.GetValue(prefix + "Adjust256", FAdjust256);
  // The adjust width is applied first, since it changes the columns and clears the graph.
  if (adjust != FAdjust256) SetAdjustWidth256(adjust);
  const int version = settings.GetVersionFormat();
  const NumberFormat& format = settings.FormatSettings();
  for (int base = 1; base <= 2; ++base) {
    const std::string b = IntToText(base);
    const int mode = settings.GetValue(prefix + "GraphicMode" + b, int32_t{Base(base).Mode});
    // Base 2's mode is applied only when base 2 has a session.
    if (mode != Base(base).Mode && (base == 1 || AnySession(2) != nullptr)) ApplyMode(base, mode);
    TGraphBase& info = Base(base);
    const int count = std::clamp(settings.GetValue(prefix + "RangeChannels" + b, int32_t{0}), 0, kChannels);
    for (int c = 1; c <= count; ++c) {
      const std::string bc = b + "_" + IntToText(c);
      TScaleInfo& scale = info.Scales[static_cast<size_t>(c)];
      const std::string text = settings.GetValue(prefix + "Scale_" + bc, "");
      // A Scale_ entry takes precedence; settings older than version 3, or a missing entry, fall
      // back to the separate keys.
      if (const std::optional<TScaleInfo> read = ScaleFromText(text, format)) {
        scale.SetRange(read->RangeDiff, read->RangeFaktor);
        scale.AvgDisplay = read->AvgDisplay;
        scale.OffsetDiv = read->OffsetDiv;
      } else if (version < 3 || text.empty()) {
        const int faktor = settings.GetValue(prefix + "RangeFaktor" + bc, int32_t{scale.RangeFaktor});
        const int diff = settings.GetValue(prefix + "RangeDiff" + bc, int32_t{scale.RangeDiff});
        // Only the mantissas 1, 2 and 5 are accepted, with the factor clamped to -20..20.
        if (diff == 1 || diff == 2 || diff == 5) scale.SetRange(diff, std::clamp(faktor, -20, 20));
        scale.AvgDisplay = settings.GetValue(prefix + "AvgValue" + bc, scale.AvgDisplay);
        scale.OffsetDiv = settings.GetValue(prefix + "OffsetDiv" + bc, int32_t{scale.OffsetDiv});
      }
      scale.UpdateAvgValue();
    }
    info.ScaleChannelCount = std::max(info.ScaleChannelCount, count);
    // Scales read from the settings mark the base as taken, so device defaults do not override
    // them.
    if (count > 0) info.ScalesTaken = true;
    info.Selected = std::clamp(settings.GetValue(prefix + "Selected" + b, int32_t{info.Selected}), 1, kChannels);
    const TScaleInfo& selected = info.Scales[static_cast<size_t>(info.Selected)];
    LogDebug(LogIdOf(Session(base)), "TGraphicChild.ReadSettings(" + b + "): Selected=" + IntToText(info.Selected) +
                                         ", UnitsPerDiv=" + FloatToText(selected.UnitsPerDiv));
    if (AnySession(base) != nullptr) ApplyAxis(base);
  }
  const int hscale = std::clamp(settings.GetValue(prefix + "HScale", int32_t{0}), 0, 2);
  // SetHorizontalScale clears the graph when the stored scale differs from the current one.
  SetHorizontalScale(static_cast<THorizontalScale>(hscale));
  for (int base = 1; base <= 2; ++base) {
    const TQM_ChannelData& channelData = ChannelSelection(base).Data();
    for (int k = 1; k <= kChannels; ++k) {
      // Persistence flags restored with the grid get their images here.
      if (channelData.PersistEnabled(k) && !Base(base).Persist[static_cast<size_t>(k)].Allocated()) {
        Base(base).Persist[static_cast<size_t>(k)].Allocate(std::max(FScreens.WidestX, FanzX), FScreens.TallestY);
      }
    }
  }
  Redraw();
}

void GraphicView::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  ViewBase::SaveSettings(settings, prefix);
  const NumberFormat& format = settings.FormatSettings();
  for (int base = 1; base <= 2; ++base) {
    const std::string b = IntToText(base);
    const TGraphBase& info = Base(base);
    settings.SetValue(prefix + "GraphicMode" + b, int32_t{info.Mode});
    // At least one channel's scale is always written.
    const int count = std::max(1, info.ScaleChannelCount);
    settings.SetValue(prefix + "RangeChannels" + b, int32_t{count});
    for (int c = 1; c <= count; ++c) {
      settings.SetValue(prefix + "Scale_" + b + "_" + IntToText(c),
                        ScaleToText(info.Scales[static_cast<size_t>(c)], format));
    }
    settings.SetValue(prefix + "Selected" + b, int32_t{info.Selected});
  }
  settings.SetValue(prefix + "Adjust256", FAdjust256);
  settings.SetValue(prefix + "HScale", int32_t{FHorizontalScale});
}

}  // namespace orb
