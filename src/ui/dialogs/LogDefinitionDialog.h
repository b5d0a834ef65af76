#pragma once
// "Define Log Configuration": which sessions, value kinds, channels and
// digital-input cards go into one log file, and how the file is named.
// Each part of a session added with "Add" becomes a panel of its own; "Ok"
// needs a type and a channel or card in every panel and a folder that
// exists or can be made.

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logging/LogDefinitionRules.h"
#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orb {

class LogDefinitionDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kInvalidPath = "Invalid path ";
  static constexpr const char* kDifferentDevices = "Warning: Different ORC Devices";
  static constexpr int kCards = 4;

  LogDefinitionDialog(QWidget* parent, const TUiSeams& seams, TLogDefinitionRequest request);

  void accept() override;
  // After "Ok".
  std::unique_ptr<TLogDefinition> TakeDefinition() { return std::move(FResult); }

  // Chooses the session of the source list and the part boxes it shows.
  void SelectSource(int offer);
  QCheckBox& PartBox(TLogPanelPart part) const { return *FPartBoxes[static_cast<size_t>(part)]; }
  QPushButton& AddButton() const { return *FAdd; }
  QPushButton& RemoveButton() const { return *FRemove; }
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  QGroupBox& Panel(int panel) const { return *FPanels[static_cast<size_t>(panel)].Box; }
  // Null when the panel does not offer the type.
  QCheckBox* TypeBox(int panel, int type) const;
  QCheckBox& ChannelBox(int panel, int channel) const;
  // Null for panels without cards.
  QCheckBox* CardBox(int panel, int card) const;
  QPushButton& SelectAllButton(int panel) const { return *FPanels[static_cast<size_t>(panel)].All; }
  QPushButton& SelectNoneButton(int panel) const { return *FPanels[static_cast<size_t>(panel)].None; }
  QCheckBox& AutoName() const { return *FAutoName; }
  QLineEdit& FileName() const { return *FFileName; }
  QComboBox& NameFormat() const { return *FNameFormat; }
  QComboBox& FileSize() const { return *FFileSize; }
  QCheckBox& AddHeader() const { return *FAddHeader; }
  QCheckBox& OpenImmediately() const { return *FEnabled; }
  QCheckBox& SyncTime() const { return *FSyncTime; }
  QLabel& DifferentDevices() const { return *FDifferent; }
  QPushButton& OkButton() const { return *FOk; }

 private:
  struct TPanel {
    TLogSourceOffer Offer;
    TLogPanelPart Part{};
    QGroupBox* Box = nullptr;
    std::vector<std::pair<int, QCheckBox*>> Types;
    std::array<QCheckBox*, kLogEnabledColumns> Channels{};
    std::array<QCheckBox*, kCards> Cards{};
    QPushButton* All = nullptr;
    QPushButton* None = nullptr;
  };

  void AddPanel(const TLogSourceOffer& offer, TLogPanelPart part, const TSimpleLogDefinition* start);
  void AddChecked();
  void RemoveSelected();
  void LoadDefinition(const TLogDefinition& definition);
  std::unique_ptr<TSimpleLogDefinition> PanelSource(const TPanel& panel) const;
  // Ok, the automatic name and the device warning follow every change.
  void Refresh();
  std::string Letters() const;
  bool CounterSerialsDiffer() const;
  void Browse();

  TUiSeams FSeams;
  const TLogDefinitionRequest FRequest;
  int FSelected = -1;
  std::vector<TPanel> FPanels;
  std::unique_ptr<TLogDefinition> FResult;
  QComboBox* FSource;
  std::array<QCheckBox*, 5> FPartBoxes{};
  QPushButton* FAdd;
  QPushButton* FRemove;
  QVBoxLayout* FPanelLayout;
  QCheckBox* FAutoName;
  QLineEdit* FFileName;
  QPushButton* FBrowse;
  QComboBox* FNameFormat;
  QComboBox* FFileSize;
  QCheckBox* FAddHeader;
  QCheckBox* FEnabled;
  QCheckBox* FSyncTime;
  QLabel* FDifferent;
  QPushButton* FOk;
};

}  // namespace orb
