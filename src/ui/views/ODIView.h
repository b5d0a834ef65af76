#pragma once
// The digital inputs view: per card of the session a row (or column) of 32
// lamps with the card's byte values; changes stay marked until the user
// acknowledges them, single inputs can be switched off, and inputs carry
// the session's names.

#include <array>
#include <string>

#include "ui/views/ViewBase.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace orb {

class SignalPanel;

class ODIView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kCards = 8;

  ODIView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent = nullptr);

  int BoardCount() const { return FBoardCount; }
  bool CardShown(int card) const;
  SignalPanel& Card(int card) const;
  QLabel& ValueLabel(int card, int byte) const;
  bool ShowAll() const { return FShowAllSignals; }
  bool Horizontal() const { return FHorizontal; }
  bool LowBitFirst() const { return FLowBitFirst; }
  uint32_t Inactive(int card) const;

  void ClickLamp(int card, int input);
  void ClearChanges();
  void SetShowAll(bool value);
  void ChangeOrientation();
  void SetLowBitFirst(bool value);
  // The session's names of the inputs, anew.
  void TakeNames();
  void OpenNamesDialog();

  void UpdateDisplay() override;
  void ODICount() override;
  void UpdateSession(int base) override;
  void SetActive(bool active) override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct TCard {
    QWidget* Box = nullptr;
    SignalPanel* Lamps = nullptr;
    std::array<QLabel*, 4> Values{};
    uint32_t InactiveRead = 0;  // mask from the settings, taken at the first levels
  };
  void SetBoardCount(int count);
  void UpdateLabels(int card);
  void LayOutCards();

  std::array<TCard, kCards> FCards;
  int FBoardCount = 0;
  bool FShowAllSignals = true;
  bool FHorizontal = true;
  bool FLowBitFirst = true;
  QWidget* FCardArea;
  QWidget* FBottom;
  QPushButton* FShowAllButton;
  QRadioButton* FBit0Left;
  QRadioButton* FBit0Right;
};

}  // namespace orb
