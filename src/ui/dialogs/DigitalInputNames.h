#pragma once
// "Digital Input Names": the names of the 32 inputs of cards 1..4 in four
// grids of eight rows; switching cards keeps the edits, "Ok" stores all
// four cards into the session.

#include <QDialog>
#include <array>
#include <string>

class QTableWidget;
class QGroupBox;

namespace orb {

class TQMSessionItem;

class DigitalInputNames : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCards = 4;
  static constexpr int kInputs = 32;

  explicit DigitalInputNames(QWidget* parent = nullptr);

  void Load(const TQMSessionItem& session);
  void Store(TQMSessionItem& session) const;
  void SelectCard(int card);
  int Card() const { return FCard; }
  // Bit 0..31 of the card shown.
  QTableWidget& Grid(int bit) const;
  std::string Name(int card, int bit) const;

 private:
  void KeepEdits();
  void ShowCard();

  std::array<std::array<std::string, kInputs>, kCards> FNames;
  std::array<QTableWidget*, 4> FGrids{};
  QGroupBox* FCardGroup;
  int FCard = 1;
};

}  // namespace orb
