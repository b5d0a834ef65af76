#pragma once
// What the windows ask of the user or the system, behind small interfaces,
// so that window tests run headless with scripted answers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logging/LogDefinitionRules.h"
#include "session/ORB_ChannelData.h"

namespace orb {

class IPrompts {
 public:
  virtual ~IPrompts() = default;
  // Yes/No question; true for Yes.
  virtual bool Ask(const std::string& text) = 0;
  virtual void Inform(const std::string& text) = 0;
};

class IBeeper {
 public:
  virtual ~IBeeper() = default;
  virtual void Beep() = 0;
};

// Opens a document with the system's viewer; false when none took it.
class IDesktopOpener {
 public:
  virtual ~IDesktopOpener() = default;
  virtual bool Open(const std::string& path) = 0;
};

// What the connection dialog returns for a new source.
struct TNewSource {
  std::string OpenString;
  int ConnectionType = 0;
  std::string FriendlyName;
  int32_t Color = 0;
  int SessionType = 0;
};

class TAppSettings;
class TQMSessionItem;
class TSessionItem;

// What the text view selection dialog starts from: in change mode the view's
// session and choices, in new mode the sessions to choose from.
struct TTextViewRequest {
  bool ChangeMode = false;
  std::vector<TQMSessionItem*> Sessions;  // new mode; the first is preselected
  std::vector<TSessionItem*> Sensors;     // new mode, offered after the counters
  TQMSessionItem* Session = nullptr;      // change mode
  std::string Caption;
  bool Ltv = false;  // change mode: an LTV text view
  bool VirtualChannels = false;
  std::vector<bool> Columns;
  TQM_ChannelData Channels;
  std::string Title;
};

struct TTextViewChoice {
  TQMSessionItem* Session = nullptr;
  TSessionItem* Sensor = nullptr;  // instead of Session: the sensor's text view
  bool Ltv = false;                // the LTV text view (4 columns) of the session's LTV data
  bool VirtualChannels = false;
  std::vector<bool> Columns;
  TQM_ChannelData Channels;
  std::string Title;  // empty: the automatic title
};

// What the graphic view selection dialog starts from: in change mode the
// view's sessions and mode, in new mode the sessions to choose from.
struct TGraphicViewRequest {
  bool ChangeMode = false;
  std::vector<TQMSessionItem*> Sessions;  // the first is preselected
  std::vector<TSessionItem*> Sensors;     // new mode, offered after the counters
  TQMSessionItem* Session = nullptr;      // change mode
  TQMSessionItem* SecondSession = nullptr;
  TSessionItem* SecondSensor = nullptr;   // change mode: a sensor at the right instead
  std::string Caption;
  int Mode = 0;
  int ModeRight = 0;
  bool VirtualChannels = false;
  TQM_ChannelData Channels;
  TQM_ChannelData ChannelsRight;
  std::string Title;
  bool Adjust256 = false;
};
struct TGraphicViewChoice {
  TQMSessionItem* Session = nullptr;
  TSessionItem* Sensor = nullptr;  // instead of Session: a sensor graphic
  TQMSessionItem* SecondSession = nullptr;  // "Double Graphic"
  TSessionItem* SecondSensor = nullptr;     // instead of SecondSession: sensor values at the right
  // 0..7: a graphic view in that mode; 8..10: an Allan deviation graphic.
  int Mode = 0;
  int ModeRight = 0;
  bool VirtualChannels = false;
  TQM_ChannelData Channels;
  TQM_ChannelData ChannelsRight;
  std::string Title;  // empty: the automatic title
  bool Adjust256 = false;
};

// What the log definition dialog offers and, in change mode, starts from.
struct TLogDefinitionRequest {
  std::vector<TLogSourceOffer> Sources;
  // Change mode: the definition the dialog starts from.
  const TLogDefinition* Definition = nullptr;
  // 1-based, for the automatic file name.
  int Number = 1;
  // Where automatic names are placed; empty: the program's folder.
  std::string LogFolder;
  // Relative names are below it.
  std::string ProgramFolder;
};

class IDialogFactory {
 public:
  virtual ~IDialogFactory() = default;
  // The connection dialog for a new source at `index`, starting from the
  // entries remembered in `settings`; none when cancelled.
  virtual std::optional<TNewSource> NewSource(int index, TAppSettings& settings) = 0;
  // The connection dialog filled with `session`'s connection; none when cancelled.
  virtual std::optional<TNewSource> ChangeSource(const TSessionItem& session, TAppSettings& settings) = 0;
  // The text view selection dialog; none when cancelled.
  virtual std::optional<TTextViewChoice> SelectTextView(const TTextViewRequest& request) = 0;
  // The graphic view selection dialog; none when cancelled.
  virtual std::optional<TGraphicViewChoice> SelectGraphicView(const TGraphicViewRequest& request) = 0;
  // The log definition dialog; null when cancelled.
  virtual std::unique_ptr<TLogDefinition> EditLogDefinition(const TLogDefinitionRequest& request) = 0;
  // The name of a file to write, proposed as `defaultName`; none when cancelled.
  virtual std::optional<std::string> ChooseSaveFile(const std::string& defaultName, const std::string& filter) = 0;
};

struct TUiSeams {
  IPrompts* Prompts = nullptr;
  IBeeper* Beeper = nullptr;
  IDialogFactory* Dialogs = nullptr;
  IDesktopOpener* Opener = nullptr;
};

}  // namespace orb
