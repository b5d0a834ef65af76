#pragma once
// The base of every view window: binds the view to a session (base 1) and
// optionally a second one (base 2), keeps a colour strip and a channel grid
// per base in step with the session, builds the caption, and stores the
// placement and common options under the view's settings prefix. The main
// window drives all views through the virtual operations below.

#include <QWidget>
#include <array>
#include <string>

#include "ui/dialogs/UiSeams.h"

namespace orb {

class ChannelGrid;
class TAppSettings;
class TQMSessionItem;
class TSessionItem;

// View kinds as stored under "View_" n "_Id".
enum TViewKind : int {
  vkGraphic = 1,
  vkAllan = 2,
  vkText = 3,
  vkRaw = 4,
  vkAllanText = 5,
  vkLTV = 6,
  vkSensorText = 7,
  vkMessage = 8,
  vkODI = 9,
  vkDebug = 10,
};

class ViewBase : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSettingsVersion = 5;
  static constexpr int kDefaultOffset = 20;  // per session index

  ViewBase(int kind, TQMSessionItem* session, const TUiSeams& seams, QWidget* parent = nullptr);

  int Kind() const { return FKind; }
  // The view's entry in the main window's view array + 1.
  int Tag() const { return FTag; }
  void SetTag(int tag) { FTag = tag; }

  // ---- Bases 1 and 2 ----
  TQMSessionItem* Session(int base = 1) const { return FBases[Slot(base)].Session; }
  // Index and copy flag of the base's session (-1: none); kept while a
  // change is in progress, so a queued record can be matched without
  // touching the session.
  int SessionIndex(int base = 1) const { return FBases[Slot(base)].Index; }
  bool SessionIsCopy(int base = 1) const { return FBases[Slot(base)].IsCopy; }
  bool InSessionChange(int base = 1) const { return FBases[Slot(base)].Changing; }
  // The session of any kind at a base (a counter's or a sensor's).
  TSessionItem* AnySession(int base = 1) const { return FBases[Slot(base)].Item; }
  virtual void SetSecondSession(TSessionItem* session);
  void PrepareSessionChange();
  // The session at a base's index was replaced by `session` (null: removed).
  void SessionChanged(TQMSessionItem* session, int index);

  // ---- Caption ----
  void SetTitle(const std::string& title);
  const std::string& Title() const { return FTitle; }
  // The caption without its number; views with the same one are numbered.
  const std::string& ChildTitle() const { return FChildTitle; }
  void SetSameCaptionNumber(int number);
  int SameCaptionNumber() const { return FSameCaptionNumber; }
  virtual void UpdateCaption();

  bool VirtualChannels() const { return FVirtualChannels; }
  virtual void SetVirtualChannels(bool value);

  // ---- What the display tick and the queue ask of a view ----
  virtual void UpdateDisplay() {}
  virtual void DataReset() {}
  virtual void ChannelCount() {}
  virtual void ChannelCount2nd() {}
  virtual void ODICount() {}
  virtual void RateIndexChanged(int /*base*/) {}
  virtual void PhaseDiffReset() {}
  virtual void LTVCalibrationChanged(int /*base*/) {}
  virtual void OHRDataChanged(int /*base*/) {}
  virtual bool IsLTVView(int /*base*/) const { return false; }
  virtual void UpdateSession(int base);
  virtual void SetActive(bool /*active*/) {}
  // The options changed (TOptionChange bits).
  virtual void UpdateOptions(int /*what*/) {}

  // ---- Settings under `prefix` ("View_3_") ----
  virtual void ReadSettings(TAppSettings& settings, const std::string& prefix);
  virtual void SaveSettings(TAppSettings& settings, const std::string& prefix) const;
  bool DefaultSettings() const { return FDefaultSettings; }

 signals:
  void captionChanged();

 protected:
  struct TBase {
    TQMSessionItem* Session = nullptr;  // null for a session of another kind
    TSessionItem* Item = nullptr;       // the session of any kind
    int Index = -1;
    bool IsCopy = false;
    bool Changing = false;
    std::string OpenStringBefore;
  };
  static size_t Slot(int base) { return base == 2 ? 1 : 0; }
  // The window the view sits in (its MDI frame) for placement.
  QWidget* Frame() const;
  void SetDefaultTitle(const std::string& title) { FDefaultTitle = title; }
  // Binds a base to a session of any kind without showing it yet.
  void BindSession(int base, TSessionItem* session);
  // The colour strip and channel grid of a base, made by the view.
  void SetBaseControls(int base, QWidget* colorPanel, ChannelGrid* channels);
  ChannelGrid* Channels(int base = 1) const { return FChannels[Slot(base)]; }
  // A bottom panel whose visibility is stored ("BottomVis").
  void SetBottomPanel(QWidget* panel) { FBottomPanel = panel; }
  QWidget* BottomPanel() const { return FBottomPanel; }
  void Beep() const;

  const TUiSeams FSeams;

 private:

  const int FKind;
  int FTag = 0;
  std::array<TBase, 2> FBases;
  std::array<QWidget*, 2> FColorPanels{};
  std::array<ChannelGrid*, 2> FChannels{};
  QWidget* FBottomPanel = nullptr;
  std::string FTitle;
  std::string FDefaultTitle;
  std::string FChildTitle;
  int FSameCaptionNumber = 0;
  bool FVirtualChannels = false;
  bool FDefaultSettings = true;
};

// Fills a colour strip with a session colour.
void PaintStrip(QWidget* strip, int32_t color);

}  // namespace orb
