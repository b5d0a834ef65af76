#pragma once
// The session information windows of the main window: one per counter or
// sensor session, in the session's colour, made and removed as sessions come and
// go. Its controls run the session's commands; the device's confirmed mode
// and interval are pushed back as the device confirms them. The user cannot close one;
// their places and panels are kept under "Info_" + session number + "_".

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/views/InfoChild.h"

class QMdiSubWindow;

namespace orb {

class MainWindow;
class TAppSettings;
struct TMainSyncData;

class InfoWindows : public QObject {
  Q_OBJECT

 public:
  static constexpr int kNoPlace = -1000;
  static constexpr int kWidth = 200;

  explicit InfoWindows(MainWindow& window);

  // Windows for new sessions, none for removed ones; captions and colours
  // from the sessions.
  void Sync();
  // The log boxes follow the multi-sampler's definitions.
  void UpdateLogDefinitions();
  // A "Show in Info Box" mark of the menus.
  void ShowPanel(int index, int panel, bool visible);
  // Display tick: the LTV channel count.
  void Tick();
  // The device's confirmed mode and interval, and a change of its panel set.
  void OnSync(const TMainSyncData& record);
  // `sessionNumber` gives the number a session is saved under (-1: not saved).
  void SaveSettings(TAppSettings& settings, const std::function<int(int)>& sessionNumber) const;

  // Null when the session has no window.
  InfoChild* Child(int index) const;
  QMdiSubWindow* Frame(int index) const;

  static std::string Prefix(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TEntry {
    int Index = -1;
    uint64_t Generation = 0;
    QPointer<QMdiSubWindow> Frame;
    QPointer<InfoChild> Child;
  };
  void Create(int index);
  TInfoActions CounterActions(int index);
  TInfoActions SensorActions(int index);
  std::vector<InfoChild::TLogEntry> LogEntries() const;
  void Apply(TEntry& entry);
  // The frame's height follows the visible panels.
  void Fit(TEntry& entry);
  const TEntry* Find(int index) const;

  MainWindow& FMain;
  std::vector<TEntry> FEntries;
};

}  // namespace orb
