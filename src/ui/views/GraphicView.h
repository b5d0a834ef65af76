#pragma once
// The graphic view: the recent history of one session's channels, or of two
// sessions side by side, as a sweeping strip chart. Each display tick reads
// what arrived since the last one (all channels of a base under one hold of
// its store), converts it with the channel's scale and draws it at the write
// position; a change of scale, centre, channels or persistence redraws the
// plot from the ring. Persistence images keep the envelope of past sweeps.

#include <QString>
#include <array>
#include <string>
#include <vector>

#include "data/App_CommonTypes.h"
#include "display/GraphicRules.h"
#include "display/PersistImage.h"
#include "platform/NumberFormat.h"
#include "ui/views/ViewBase.h"

class QButtonGroup;
class QComboBox;
class QImage;
class QPushButton;
class QRadioButton;

namespace orb {

class ChannelGrid;
class PlotWidget;
class TDataManagement;
class TSensorSessionItem;

class GraphicView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kChannels = 24;
  static constexpr int kMinWidth = 647;
  static constexpr int kMinHeight = 284;
  static constexpr int kMaxWidth = 2144;
  static constexpr int kStripHeight = 8;
  static constexpr int kBottomHeight = 34;
  static constexpr int kAdjust256 = 256;
  static constexpr int kAdjustDefault = 20;
  static constexpr const char* kNoConnection = "no connection";

  struct TScreens {
    int WidestX = 1920;
    int TallestY = 1080;
  };
  // The widest and tallest monitor of this desktop.
  static TScreens DesktopScreens();

  // `windowFormat` (labels) outlives the view.
  GraphicView(TQMSessionItem* session, const NumberFormat& windowFormat, const TScreens& screens,
              const TUiSeams& seams, QWidget* parent = nullptr);
  ~GraphicView() override;

  // Base 1 on a sensor session, in sensor mode: each channel's scale from
  // its signal type, centred on a value the user sets.
  void SetSensorSession(TSensorSessionItem* session);
  TSensorSessionItem* SensorSession(int base = 1) const;
  // Base 2 on a counter session, or on a sensor session beside a counter
  // (drawn in sensor mode on the counter's time grid).
  void SetSecondSession(TSessionItem* session) override;
  // Sensor mode: the centre value and its shift in divisions for the
  // channels of the selected channel's signal type.
  void SetSensorCenter(double center, int offsetDiv, int base = 1);
  // Sensor mode: shows exactly the channels of signal type 1..5 and selects
  // the first of them (the bottom panel's signal chooser does this).
  void SetSignalIndex(int base, int signal);
  // The signal type chosen last; 0 before any.
  int SignalIndex(int base = 1) const { return Base(base).SignalIndex; }

  // ---- Modes and scales ----
  void SetGraphicMode(int mode);
  void SetGraphicModeRight(int mode);
  int GraphicMode(int base = 1) const { return Base(base).Mode; }
  std::string ModeCaption(int base = 1) const;
  const TScaleInfo& Scale(int base, int channel) const;
  int SelectedChannel(int base = 1) const { return Base(base).Selected; }
  void SetSelectedChannel(int base, int channel);
  int ActiveBase() const { return FActiveBase; }
  void SetActiveBase(int base);
  // One range button on the active base's selected channel.
  void DoRange(int diff, int faktor);
  // Every channel's centre becomes its latest value.
  void CenterAtLatest();
  void SetCenterValues(int base, const std::vector<double>& values);
  // The latest values of the channels 1..count of a base (NaN: none).
  std::vector<double> LatestValues(int base) const;
  void SetHorizontalScale(THorizontalScale scale);
  THorizontalScale HorizontalScale() const { return FHorizontalScale; }
  void SetIntervalMs(int ms);
  bool AdjustWidth256() const { return FAdjust256; }
  void SetAdjustWidth256(bool value);

  // ---- Channels and persistence ----
  void ChannelEnable(int base, int channel, bool value);
  void PersistEnable(int base, int channel, bool value);
  void ClearPersistBuffer(int base, int channel);  // channel -1: all
  // The result of the channel selection dialog for the active base.
  void ApplyPersistChoice(const struct TPersistChoice& choice);
  // The channel selection and centre dialogs ("Persist...", "Center values...").
  void OpenPersistDialog();
  void DoCenterValues();
  const TPersistImage& Persist(int base, int channel) const;

  // ---- Drawing ----
  void ClearGraph();
  // Clears the plot and draws what the ring holds for the columns written.
  void Redraw();
  int PlotX() const { return FPlotX; }
  int Columns() const { return FanzX; }
  PlotWidget& Plot() const { return *FPlot; }
  ChannelGrid& ChannelSelection(int base = 1) const { return base == 2 ? *FRightChannels : *FLeftChannels; }

  // ---- Export ----
  // The image export: caption, plot and legend, as wide as the plot.
  QImage ExportImage() const;
  // ".jpg" (any case) as JPEG at quality 95, any other name as bitmap.
  bool SaveImage(const std::string& path) const;
  void SetImageFolder(const std::string& folder) { FImageFolder = folder; }
  // The proposed file name: title + "_" + "YYMMDD_HHNNSS" + ".jpg".
  std::string ImageFileName(int64_t unixSeconds) const;

  // ---- View base ----
  void UpdateDisplay() override;
  void DataReset() override;
  void ChannelCount() override;
  void ChannelCount2nd() override;
  void PhaseDiffReset() override;
  bool IsLTVView(int base) const override { return Base(base).Mode == gmLTVdiff; }
  void UpdateSession(int base) override;
  void UpdateCaption() override;
  void SetActive(bool active) override;
  void UpdateOptions(int what) override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 signals:
  // The view cannot show its sessions any more; the reason went to the log.
  void closeRequested(GraphicView* view);
  // The title strip's menu asks for the selection dialog of this view.
  void selectionRequested(GraphicView* view);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct TGraphBase {
    int Mode = gmPhase;
    std::array<TScaleInfo, kChannels + 1> Scales{};
    int ScaleChannelCount = 0;
    // Sensor mode: the scales came from the device or the settings.
    bool ScalesTaken = false;
    // Sensor mode: the device's units and signals were taken.
    bool DeviceRead = false;
    int SignalIndex = 0;
    std::string SignalName;
    int Selected = 1;
    bool ValidData = false;
    int DataX = -1;  // ring position of the next value to draw; -1: not started
    int64_t TimeCountOffset = 0;
    int64_t Drawn = 0;  // values drawn from the ring since the start

    std::array<TPersistImage, kChannels + 1> Persist{};
    std::array<int, kChannels + 1> PersistOldY{};
    // Per channel the values read under the store's hold, kept for their
    // capacity; Pixels the same converted.
    std::array<std::vector<double>, kChannels + 1> Values{};
    std::vector<double> Pixels;
  };
  TGraphBase& Base(int base) { return FBases[base == 2 ? 1 : 0]; }
  const TGraphBase& Base(int base) const { return FBases[base == 2 ? 1 : 0]; }

  TDataManagement* Store(int base) const;
  // Sensor mode: the channels' scales and units from the device's signals.
  void ReadDeviceDefaults(int base);
  // Both channels have the same signal type (always true outside sensor mode).
  bool SameSignal(int base, int channel, int other) const;
  void DoSensorCenter(int base);
  // The base the signal chooser works on: the active base when it shows a
  // sensor, else the other one that does; 0 without one.
  int SensorBase() const;
  void UpdateSignalBox();
  // Why the base's session no longer fits the view; empty when it does.
  std::string MismatchReason(int base) const;
  THorizontalScale ScaleOf(int base) const;
  int ChannelCountOf(int base) const;
  bool ReadSeries(int base, int channel, int count, int startX, int plotX, std::vector<double>& out) const;
  std::string NoDataText(int base) const;
  void ApplyMode(int base, int mode);
  void ApplyAxis(int base);
  void ApplyChannelCount(int base, int count);
  bool FindStart();
  // Two counters: equal report counts (two devices) or equal newest time
  // stamps (one device seen twice); false while they do not match.
  bool FindCounterStart(TQMSessionItem& first, TQMSessionItem& second);
  // The time of one value of a base as the two-session drawing counts it.
  int ZoomIntervalMs(int base) const;
  int DrawBase(int base, int count, int plotX, bool persistWrite);
  void DrawBaseFromRing(int base);
  void DrawPersistRange(int base, int count, int startX);
  void DrawFromRing();
  void PersistValues(int base, int channel, int plotX);
  void SetRangeTo(int base, const TScaleRange& range);
  void TakeColumns();
  void UpdateIntervals();
  void BuildBottomPanel();

  const NumberFormat& FWindowFormat;
  TScreens FScreens;
  std::array<TGraphBase, 2> FBases;
  int FActiveBase = 1;
  int FPlotX = 0;
  bool FWrapped = false;
  int FanzX = 0;
  bool FAdjust256 = false;
  THorizontalScale FHorizontalScale = hsNone;
  int FIntervalMs = 1000;
  bool FSameTimestampsNeeded = false;
  bool FStartFound = false;
  bool FCountOffsetSet = false;
  std::string FLastAbort;
  TZoomMapper FZoom;
  // Base 2's ring position shown per plot column (-1: none).
  std::vector<int> FZoomPos;
  std::vector<int> FZoomScratch;
  std::string FImageFolder;
  bool FInRedraw = false;

  QWidget* FStrip;
  QWidget* FStripRight;
  ChannelGrid* FLeftChannels;
  PlotWidget* FPlot;
  ChannelGrid* FRightChannels;
  QWidget* FBottom;
  QButtonGroup* FScaleButtons;
  std::array<QRadioButton*, 3> FScaleRadios{};
  QComboBox* FSignalBox = nullptr;
};

}  // namespace orb
