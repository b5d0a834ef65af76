#pragma once
// The message window: the user messages of all sessions, newest last,
// grouped by date, each row in the colour of its session. It holds its own
// references to the items it shows, so nothing it draws can go away under it.

#include <memory>
#include <vector>

#include "session/ORB_MessageItem.h"
#include "ui/views/ViewBase.h"

class QPushButton;
class QTableView;

namespace orb {

class MessageModel;

class MessageView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kDefaultLimit = 100;
  static constexpr int kMinWidth = 350;
  static constexpr int kLetterWidth = 20;
  static constexpr int kTimeWidth = 60;
  static constexpr int kBottomHeight = 34;
  static constexpr const char* kCaption = "Q+M  ORB : Messages";
  static constexpr const char* kSaveCaption = "Save Messages";
  static constexpr const char* kClearCaption = "Clear Messages";

  explicit MessageView(const TUiSeams& seams, QWidget* parent = nullptr);

  // Rebuilds the rows; asks to be shown when a shown error or warning is new.
  void ShowMessages(const std::vector<std::shared_ptr<const TMessageItem>>& items);
  void SetLimit(int limit);
  int Limit() const { return FLimit; }
  void SetFilterType(int filter) { FFilterType = filter; }
  void JumpToLastMessage();
  const MessageModel& Model() const { return *FModel; }
  QTableView& Table() const { return *FTable; }
  // The panel with "Save Messages" and "Clear Messages", shown while the
  // window is the active one.
  QWidget& ButtonPanel() const { return *FButtons; }
  QPushButton& SaveButton() const { return *FSave; }
  QPushButton& ClearButton() const { return *FClear; }

  void UpdateCaption() override;
  // The window grows by the button panel while active and shrinks again.
  void SetActive(bool active) override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 signals:
  void showRequested();
  void saveRequested();
  void clearRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rebuild();
  void StretchTextColumn();

  QTableView* FTable;
  MessageModel* FModel;
  QWidget* FButtons;
  QPushButton* FSave;
  QPushButton* FClear;
  std::vector<std::shared_ptr<const TMessageItem>> FItems;
  int FLimit = kDefaultLimit;
  int FFilterType = 7;
  std::string FSaveFileName;
  bool FAutoSave = false;
};

}  // namespace orb
