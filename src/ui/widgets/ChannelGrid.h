#pragma once
// The grid of coloured channel squares of views and dialogs: shows which
// channels are on, the selected one and persistence, and switches them by
// click. The rules live in TChannelGridRules; this widget lays the squares
// out, paints them and raises the changes as signals.

#include <QWidget>

#include "display/ChannelGridRules.h"
#include "ui/dialogs/UiSeams.h"

namespace orb {

class TAppSettings;

enum TChannelOrientation { coFixed, coHorizontal, coVertical };

class ChannelGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinCellSize = 14;

  explicit ChannelGrid(QWidget* parent = nullptr, IBeeper* beeper = nullptr);

  TChannelGridRules& Rules() { return FRules; }
  const TQM_ChannelData& Data() const { return FRules.Data(); }
  // Ids, names and colours of `session`, the flags of the view kept.
  void InitChannels(const TQM_ChannelData& session);
  void SetChannelEnabled(int channel, bool value);
  void SetPersistEnabled(int channel, bool value);
  void SetSelectedChannel(int channel);
  void SetMaxChannels(int count);
  void SetVisibleMask(uint32_t mask);
  void SetClickAction(TChannelClickAction action) { FAction = action; }
  void SetOrientation(TChannelOrientation orientation);
  // Fixed shape: columns x rows.
  void SetFixedShape(int columns, int rows);
  void SetCellSize(int size);
  void SetChannelFontSize(int size);
  int Columns() const { return FColumns; }
  int Rows() const { return FRows; }
  int CellSize() const { return FCellSize; }
  // Centre of the square of the n-th cell (from 1), for clicks.
  QPoint CellCentre(int n) const;

  // Key: the enable flags; Key + "Persist", + "SelectedColor1", + "SelectedColor2".
  void ReadSettingsView(TAppSettings& settings, const std::string& key);
  void SaveSettingsView(TAppSettings& settings, const std::string& key) const;

  QSize sizeHint() const override;

 signals:
  void channelEnabled(int channel, bool value);
  void channelSelected(int channel, bool value);
  void persistEnabled(int channel, bool value);
  void dimChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int CellAt(const QPoint& point) const;  // cell number from 1; 0 outside
  void Raise(const std::vector<TChannelChange>& changes);
  void LayOut();
  void FitCellSize();

  TChannelGridRules FRules;
  IBeeper* FBeeper;
  TChannelClickAction FAction = mcaToggleEnabled;
  TChannelOrientation FOrientation = coHorizontal;
  int FColumns = 6;
  int FRows = 4;
  int FCellSize = kMinCellSize;
  int FFontSize = 8;
  int FPressedCell = 0;
};

}  // namespace orb
