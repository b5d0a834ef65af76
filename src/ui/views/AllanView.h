#pragma once
// The graphic Allan view: the Allan deviation of a counter session's
// channels against the averaging time on log-log axes, with min/max bands,
// an automatic or manual scale, restart of the estimates and a saved JPEG
// with its table.

#include <string>
#include <vector>

#include "data/App_CommonTypes.h"
#include "platform/NumberFormat.h"
#include "ui/views/ViewBase.h"

class QPushButton;
class QRadioButton;
class QSpinBox;
class QGroupBox;

namespace orb {

class AllanPlot;
class ChannelGrid;

class AllanView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kChannels = 24;

  AllanView(TQMSessionItem* session, const NumberFormat& windowFormat, const NumberFormat& logFormat,
            const TUiSeams& seams, QWidget* parent = nullptr);

  void SetAllanMode(TAllanMode mode);
  TAllanMode AllanMode() const { return FAllanMode; }
  void SetIntervalMs(int ms);
  void SetPersistOn(bool value);
  bool PersistOn() const { return FPersistOn; }
  void ClearPersist();
  void Restart();
  // "Auto" (false) or "Manual" (true).
  void SetManual(bool manual);
  // The up-downs; a move that would cross the other one is refused.
  bool SetTop(int power);
  bool SetBottom(int power);
  // Writes folder/ADEV_<letter>_<stamp>.jpg and, with values, the .txt
  // beside it; a name already taken gets "_2", "_3" ... Returns the path
  // without extension, empty when nothing was written.
  std::string Save(const std::string& folder, const std::string& stamp);
  void SetImageFolder(const std::string& folder) { FImageFolder = folder; }

  AllanPlot& Plot() const { return *FPlot; }
  ChannelGrid& ChannelSelection() const { return *FChannels; }
  // log10 of the deviations drawn last, per channel 1..24 (empty: none).
  const std::vector<double>& Plotted(int channel) const;

  void UpdateDisplay() override;
  void DataReset() override;
  void UpdateSession(int base) override;
  void UpdateCaption() override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 private:
  void Redraw();
  void DrawChannels();
  int ChannelCountOf() const;

  const NumberFormat& FWindowFormat;
  const NumberFormat& FLogFormat;
  TAllanMode FAllanMode = amFreq;
  std::string FAllanModeError;
  std::string FLastTauCountString;
  bool FPersistOn = false;
  std::string FImageFolder;
  std::vector<std::vector<double>> FPlotted;
  QWidget* FStrip;
  AllanPlot* FPlot;
  ChannelGrid* FChannels;
  QRadioButton* FAuto;
  QRadioButton* FManual;
  QSpinBox* FMaxUpDown;
  QSpinBox* FMinUpDown;
  bool FInternalCall = false;
};

}  // namespace orb
