#pragma once
// The graphic view selection dialog: the source session (and a second one
// for "Double Graphic"), the graphic mode (the ADEV entries make an Allan
// deviation graphic), the channels per side, the title and the plot width
// option. "Ok" needs a mode and at least one channel. A sensor session,
// offered after the counters, has its own mode: at the left in a standard
// graphic, at the right beside a counter in a double one.

#include <QDialog>
#include <array>
#include <vector>

#include "ui/dialogs/UiSeams.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orb {

class ChannelGrid;

class GraphicViewSelection : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kNewTitle = "New Graphic Window";
  static constexpr const char* kChangeTitle = "Select Channels and Mode for Display";
  static constexpr int kModeButtons = 10;

  GraphicViewSelection(QWidget* parent, IBeeper* beeper);

  void Open(const TGraphicViewRequest& request);
  TGraphicViewChoice Choice() const;

  QPushButton& OkButton() const { return *FOk; }
  QRadioButton& DoubleGraphic() const { return *FDouble; }
  // The radio button of a mode tag (0..10 but 3); null for none.
  QRadioButton* ModeButton(int mode) const;
  ChannelGrid& Channels(int side) const { return side == 2 ? *FChannelsRight : *FChannels; }
  QComboBox& SessionBox(int side) const { return side == 2 ? *FSessionRight : *FSession; }
  QCheckBox& Adjust256() const { return *FAdjust; }

 private:
  void SessionChosen(int side);
  void UpdateOk();
  void UpdateDouble();
  TQMSessionItem* SessionAt(int side) const;
  // The sensor chosen at a side; null for a counter.
  TSessionItem* SensorChosen(int side) const;
  const std::vector<TSessionItem*>& Sensors(int side) const { return side == 2 ? FSensorsRight : FSensors; }

  std::vector<TQMSessionItem*> FSessions;
  std::vector<TSessionItem*> FSensors;
  std::vector<TSessionItem*> FSensorsRight;
  bool FChangeMode = false;
  QWidget* FStrip;
  QWidget* FStripRight;
  QComboBox* FSession;
  QComboBox* FSessionRight;
  QRadioButton* FStandard;
  QRadioButton* FDouble;
  QRadioButton* FVirtual;
  QButtonGroup* FModes;
  std::vector<QRadioButton*> FAllanButtons;
  ChannelGrid* FChannels;
  ChannelGrid* FChannelsRight;
  QGroupBox* FRightGroup;
  QLineEdit* FTitle;
  QCheckBox* FDefaultTitle;
  QCheckBox* FAdjust;
  QPushButton* FOk;
};

}  // namespace orb
