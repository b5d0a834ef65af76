#pragma once
// The text view selection dialog: in new mode it chooses the session, the
// type (standard or virtual channels), the value columns, the channels and
// the title of a new text view; in change mode the columns, channels and
// title of an existing one. "Ok" is enabled only while at least one column
// and one channel are chosen.

#include <QDialog>
#include <array>
#include <vector>

#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orb {

class ChannelGrid;

class TextViewSelection : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kColumns = 6;
  static constexpr int kLtvColumns = 4;
  static constexpr const char* kNewTitle = "New Text Window";
  static constexpr const char* kChangeTitle = "Select Columns and Channels for Display";

  TextViewSelection(QWidget* parent, IBeeper* beeper);

  void Open(const TTextViewRequest& request);
  TTextViewChoice Choice() const;

  QPushButton& OkButton() const { return *FOk; }
  QCheckBox& ColumnBox(int kind) const { return *FColumnBoxes[static_cast<size_t>(kind)]; }
  QCheckBox& LtvColumnBox(int kind) const { return *FLtvBoxes[static_cast<size_t>(kind)]; }
  QRadioButton& OrcSource() const { return *FOrcSource; }
  QRadioButton& LtvSource() const { return *FLtvSource; }
  QRadioButton& VirtualType() const { return *FVirtual; }
  ChannelGrid& Channels() const { return *FChannels; }
  QCheckBox& DefaultTitle() const { return *FDefaultTitle; }
  QLineEdit& TitleEdit() const { return *FTitle; }
  QComboBox& SessionBox() const { return *FSessionBox; }

 private:
  void SessionChosen(int index);
  void TypeChosen();
  // "Interval LTV" chosen: the LTV type, columns and channels.
  bool LtvChosen() const;
  void SourceChosen();
  void SetAllChannels(bool value);
  void UpdateOk();
  TQMSessionItem* CurrentSession() const;
  // The chosen entry when it is a sensor session.
  TSessionItem* CurrentSensor() const;

  std::vector<TQMSessionItem*> FSessions;
  std::vector<TSessionItem*> FSensors;
  TQMSessionItem* FChangeSession = nullptr;
  bool FChangeMode = false;
  QWidget* FStrip;
  QLabel* FCaption;
  QGroupBox* FSourceGroup;
  QComboBox* FSessionBox;
  QRadioButton* FStandard;
  QRadioButton* FVirtual;
  // What a sensor's view does not ask for.
  std::array<QGroupBox*, 3> FCounterGroups{};
  std::array<QCheckBox*, kColumns> FColumnBoxes{};

  ChannelGrid* FChannels;
  QLineEdit* FTitle;
  QCheckBox* FDefaultTitle;
  QPushButton* FOk;
  QRadioButton* FOrcSource;
  QRadioButton* FLtvSource;
  QRadioButton* FLtvStandard;
  QRadioButton* FLtvVirtual;
  QGroupBox* FOrcType = nullptr;
  QGroupBox* FOrcColumns = nullptr;
  QGroupBox* FLtvType = nullptr;
  QGroupBox* FLtvColumns = nullptr;
  std::array<QCheckBox*, kLtvColumns> FLtvBoxes{};
};

}  // namespace orb
