#pragma once
// The graphic view's channel dialogs: "Channel Selection" (channels on and
// off, persistence on and off, persistence images to clear, one tab each)
// and "Center Graphic Channels" (a centre value per channel); "Set center
// value" of a sensor graph (one centre value and its shift in divisions).

#include <QDialog>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/NumberFormat.h"
#include "session/ORB_ChannelData.h"
#include "ui/dialogs/UiSeams.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;

namespace orb {

class ChannelGrid;

struct TPersistChoice {
  std::array<bool, TQM_ChannelData::kChannels + 1> Enabled{};
  std::array<bool, TQM_ChannelData::kChannels + 1> Persist{};
  std::array<bool, TQM_ChannelData::kChannels + 1> Clear{};
};

class PersistSelection : public QDialog {
  Q_OBJECT

 public:
  enum TTab { tabChannels, tabPersist, tabClear };

  PersistSelection(QWidget* parent, IBeeper* beeper);

  // LTV layout: 12 x 2 small cells; otherwise 6 x 4 large ones.
  void SetLtvLayout(bool value);
  void SetTransmittedChannels(int count);
  void InitChannels(const TQM_ChannelData& channels, int32_t sessionColor, const std::string& caption);
  TPersistChoice Choice() const;

  ChannelGrid& Grid(TTab tab) const { return *FGrids[tab]; }
  QTabWidget& Tabs() const { return *FTabs; }
  QPushButton& OkButton() const { return *FOk; }
  int EnabledCount() const { return FEnabledCount; }
  // "All" or "None" on the active tab.
  void SetAll(bool value);

 public slots:
  void done(int result) override;

 private:
  void Count();

  IBeeper* FBeeper;
  QWidget* FStrip;
  QLabel* FCaption;
  QTabWidget* FTabs;
  std::array<ChannelGrid*, 3> FGrids{};
  QPushButton* FOk;
  int FEnabledCount = 0;
  int FTransmitted = TQM_ChannelData::kChannels;
};

class GraphCenter : public QDialog {
  Q_OBJECT

 public:
  GraphCenter(QWidget* parent, IPrompts* prompts);

  void InitSessionChannels(int32_t sessionColor, const TQM_ChannelData& channels);
  void InitCenterValues(const std::vector<double>& values, int floatFormat, const NumberFormat& format);
  // 0 outside 1..count.
  double GetCenterValue(int channel) const;
  int TransmittedChannels() const { return static_cast<int>(FCenter.size()); }
  QTableWidget& Table() const { return *FTable; }
  // "Clear": every value 0.
  void ClearValues();

 public slots:
  void accept() override;

 private:
  IPrompts* FPrompts;
  NumberFormat FFormat;
  QWidget* FStrip;
  QTableWidget* FTable;
  TQM_ChannelData FChannels;
  std::vector<double> FCenter;
};

// "Set center value": the centre of a sensor graph and the divisions it is
// moved by (-4..4). A centre that is no number falls back to the value the
// dialog was given.
class SensorCenter : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxOffset = 4;

  // `format`: the platform's decimal separator.
  SensorCenter(QWidget* parent, int32_t sessionColor, const std::string& caption, const NumberFormat& format);

  void SetCenterValue(double value);
  // 0 outside -4..4.
  void SetOffset(int divisions);
  // The edit's value; the initial one (also put back into the edit) when it is no number.
  double GetCenterValue();
  int GetOffset() const;
  QLineEdit& CenterEdit() const { return *FEdit; }
  QSlider& OffsetSlider() const { return *FSlider; }

 private:
  NumberFormat FFormat;
  double FInitValue = 0;
  QLineEdit* FEdit;
  QSlider* FSlider;
};

}  // namespace orb
