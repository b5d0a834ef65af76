#pragma once
// "Channel Color and Name" of a session: the names of its channels, edited
// in place, and their colours, picked from the 24 default colours for the
// selected channel. A counter with both counter and LTV channels gets a
// second grid for the LTV channels and "Like ORC", which gives them the
// counter channels' names.

#include <QDialog>
#include <optional>
#include <string>

#include "session/ORB_ChannelData.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace orb {

struct TChannelNameRequest {
  std::string Letter;
  int32_t SessionColor = 0;
  TQM_ChannelData First;
  int FirstRows = TQM_ChannelData::kChannels;
  // The first grid shows the LTV channels of an LTV-only counter.
  bool FirstIsLTV = false;
  // The LTV channels beside the counter channels.
  std::optional<TQM_ChannelData> Second;
  int SecondRows = 0;
};

class ChannelColorName : public QDialog {
  Q_OBJECT

 public:
  explicit ChannelColorName(QWidget* parent, TChannelNameRequest request);

  void accept() override;

  // After "Ok".
  const TQM_ChannelData& First() const { return FRequest.First; }
  const std::optional<TQM_ChannelData>& Second() const { return FRequest.Second; }
  bool ChannelNameChanged() const { return FNameChanged; }
  bool FirstIsLTV() const { return FRequest.FirstIsLTV; }

  // grid 1 or 2.
  QTableWidget& Grid(int grid) const { return grid == 2 ? *FGrid2 : *FGrid1; }
  QTableWidget& ColorBox() const { return *FColors; }
  QLabel& ColorLabel() const { return *FColorLabel; }
  QCheckBox* LikeORC() const { return FLikeORC; }
  void SelectChannel(int grid, int channel);

 private:
  QTableWidget* NewGrid(int rows);
  void ShowRows(int grid);
  TQM_ChannelData& Data(int grid) { return grid == 2 ? *FRequest.Second : FRequest.First; }
  void PickColor(int row, int column);

  TChannelNameRequest FRequest;
  // The counter channels' names when the dialog opened, for "Like ORC".
  TQM_ChannelData FOpenedFirst;
  int FSelectedGrid = 1;
  int FSelectedRow = 1;
  bool FNameChanged = false;
  QTableWidget* FGrid1;
  QTableWidget* FGrid2 = nullptr;
  QTableWidget* FColors;
  QLabel* FColorLabel;
  QCheckBox* FLikeORC = nullptr;
};

}  // namespace orb
