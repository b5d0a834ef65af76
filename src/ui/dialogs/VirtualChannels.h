#pragma once
// "Virtual ORC Channels" / "Virtual LTV Channels": the definitions of a
// group's virtual channels (id, name, colour and one factor per physical
// channel). "Add" appends one and holds "Ok" back until "Apply" took it;
// "Apply" stores the edited definition when it is complete; only the last
// definition can be deleted; "Delete All" clears everything and closes as
// "Ok". "Ok" checks the description and every definition.

#include <QDialog>
#include <string>
#include <vector>

#include "display/VirtualChannelRules.h"
#include "platform/NumberFormat.h"
#include "ui/dialogs/UiSeams.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orb {

struct TVirtualChannelsRequest {
  bool Ltv = false;
  int RealChannelCount = 0;  // physical channels of the group, at most 24
  std::vector<TVirtualDefinition> Definitions;
  std::string Description;  // empty: the title
  // Colour of virtual channel k (1-based) when it is added.
  std::vector<int32_t> DefaultColors;
};

class VirtualChannels : public QDialog {
  Q_OBJECT

 public:
  VirtualChannels(QWidget* parent, IPrompts* prompts, TVirtualChannelsRequest request, const NumberFormat& format);

  // ---- The result after "Ok" ----
  const std::vector<TVirtualDefinition>& Definitions() const { return FDefinitions; }
  std::string Description() const;
  bool DeletedAll() const { return FDeletedAll; }

  // ---- Controls, for the tests ----
  QTableWidget& DefinitionGrid() const { return *FDefinitionGrid; }
  QTableWidget& FactorGrid() const { return *FFactorGrid; }
  QLineEdit& IdEdit() const { return *FId; }
  QLineEdit& NameEdit() const { return *FName; }
  QLineEdit& DescriptionEdit() const { return *FDescription; }
  QPushButton& OkButton() const { return *FOk; }
  QPushButton& DeleteButton() const { return *FDelete; }
  int Selected() const { return FSelected; }

  void Select(int index);  // 0-based
  void Add();
  void Apply();
  void DeleteLast();
  void DeleteAll();
  void SetColor(int32_t color);

 public slots:
  void accept() override;

 private:
  void ShowDefinitionRow(int index);
  void UpdateButtons();
  void ChooseColor();

  IPrompts* FPrompts;
  NumberFormat FFormat;
  TVirtualChannelsRequest FRequest;
  std::vector<TVirtualDefinition> FDefinitions;
  int FSelected = -1;
  int32_t FColor = 0;
  bool FDeletedAll = false;
  bool FApplyPending = false;
  QLineEdit* FDescription;
  QTableWidget* FDefinitionGrid;
  QLineEdit* FId;
  QLineEdit* FName;
  QPushButton* FColorButton;
  QTableWidget* FFactorGrid;
  QPushButton* FApply;
  QPushButton* FAdd;
  QPushButton* FDelete;
  QPushButton* FDeleteAll;
  QPushButton* FOk;
};

}  // namespace orb
