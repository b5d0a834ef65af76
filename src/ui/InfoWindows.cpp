/*
 * Keeps one MDI information window for each counter or sensor session and keeps it matched to that
 * session. Each entry holds the session index, the session generation the window was made for, and
 * guarded pointers to the frame and its InfoChild. Sync runs after each menu rebuild: it drops
 * entries whose session is gone or has a new generation, creates windows for sessions without one,
 * and then Apply copies caption, colour, panel set and control states from the session. Apply and
 * Tick read session state inside WithSession or WithSensorSession callbacks and update the widgets
 * after the callback returns; the control actions send their commands the same way.
 */
#include "ui/InfoWindows.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

#include "display/InfoPanels.h"
#include "logging/ORB_MultiSampler.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"
#include "session/ORB_Sessions.h"
#include "session/ORB_Sync.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

// LTVonly is tested first, so a session flagged both ways counts as LTV-only.
TInfoSessionKind KindOf(const TQMSessionItem& session) {
  if (session.LTVonly()) return TInfoSessionKind::LTVOnly;
  if (session.ORConly()) return TInfoSessionKind::ORCOnly;
  return TInfoSessionKind::Counter;
}

}  // namespace

InfoWindows::InfoWindows(MainWindow& window) : QObject(&window), FMain(window) {
  // The menus are rebuilt whenever the session list or a session changed.
  connect(&window.Menus(), &MainMenus::Rebuilt, this, &InfoWindows::Sync);
}

// Index 2 gives "Info_2_". The result names the frame and prefixes its settings keys.
std::string InfoWindows::Prefix(int index) { return "Info_" + IntToText(index) + "_"; }

// Entries whose frame Qt has already destroyed are skipped, because the QPointer then reads null.
const InfoWindows::TEntry* InfoWindows::Find(int index) const {
  for (const TEntry& entry : FEntries) {
    if (entry.Index == index && entry.Frame != nullptr) return &entry;
  }
  return nullptr;
}

InfoChild* InfoWindows::Child(int index) const {
  const TEntry* entry = Find(index);
  return entry != nullptr ? entry->Child.data() : nullptr;
}

QMdiSubWindow* InfoWindows::Frame(int index) const {
  const TEntry* entry = Find(index);
  return entry != nullptr ? entry->Frame.data() : nullptr;
}

void InfoWindows::Sync() {
  TAppCore& core = FMain.Core();
  // Windows of removed or replaced sessions go first.
  for (auto entry = FEntries.begin(); entry != FEntries.end();) {
    const TSessionItem* session = core.AnySession(entry->Index);
    // An entry stays only if its frame exists, its slot still holds a session, and that session's
    // generation equals the one the window was made for. A slot reused by another session
    // therefore gets a new window.
    if (entry->Frame != nullptr && session != nullptr && session->Generation() == entry->Generation) {
      ++entry;
      continue;
    }
    // Deleting the frame also deletes the InfoChild it holds. erase returns the next entry, which
    // keeps the loop going.
    delete entry->Frame.data();
    entry = FEntries.erase(entry);
  }
  for (int index = 0; index < core.SessionCount(); ++index) {
    // Find returns null for slots cleared above, so those slots get a fresh window.
    if (core.AnySession(index) != nullptr && Find(index) == nullptr) Create(index);
  }
  for (TEntry& entry : FEntries) Apply(entry);
}

void InfoWindows::Create(int index) {
  TAppCore& core = FMain.Core();
  // Sync calls this only for slots holding a session, so the pointer is dereferenced without a
  // check.
  const TSessionItem& session = *core.AnySession(index);
  // A slot with a counter session gets the counter controls; any other session is treated as a
  // sensor.
  TInfoActions actions = core.Session(index) != nullptr ? CounterActions(index) : SensorActions(index);
  actions.LogFile = [this](int dIndex, bool open) { FMain.SetLogFileOpenExecute(dIndex, open); };
  // When the child shows or hides a panel, every entry of this index is refitted, because the
  // frame height follows the panels.
  actions.PanelShown = [this, index](int /*panel*/, bool /*visible*/) {
    for (TEntry& entry : FEntries) {
      if (entry.Index == index) Fit(entry);
    }
  };
  const TRange& range = session.RangeInterval();
  auto* child = new InfoChild(FMain.Seams(), actions, FMain.Professional(), range.minI, range.maxI);
  TEntry entry;
  entry.Index = index;
  entry.Generation = session.Generation();
  entry.Child = child;
  entry.Frame = FMain.Mdi().addSubWindow(child, Qt::SubWindow | Qt::WindowTitleHint);
  // For index 2 the object name is "Info_2_Window".
  entry.Frame->setObjectName(QString::fromStdString(Prefix(index) + "Window"));
  // The filter lets eventFilter swallow this frame's close event.
  entry.Frame->installEventFilter(this);
  TAppSettings& settings = core.Settings();
  const std::string prefix = Prefix(index);
  // Settings are read under the index prefix, for example "Info_2_Left".
  child->ReadSettings(settings, prefix);
  child->UpdateLogDefinitions(LogEntries());
  const int left = settings.GetValue(prefix + "Left", int32_t{kNoPlace});
  const int top = settings.GetValue(prefix + "Top", int32_t{kNoPlace});
  // Fit runs before placement, so the frame already has width kWidth for the right-edge
  // calculation.
  Fit(entry);
  // The saved place is used only when both coordinates were found; a missing key yields kNoPlace.
  if (left != kNoPlace && top != kNoPlace) {
    entry.Frame->move(left, top);
  } else {
    // Beside the views, at the right edge of the frame.
    const int x = std::max(0, FMain.Mdi().width() - entry.Frame->width() - 4);
    // Each new window sits 24 pixels lower. With an MDI area 1000 wide and two windows present, x
    // = 1000 - 200 - 4 = 796 and y = 4 + 2 * 24 = 52.
    entry.Frame->move(x, 4 + static_cast<int>(FEntries.size()) * 24);
  }
  entry.Frame->show();
  // The entry is pushed after placement, so the size used above counts only the earlier windows.
  FEntries.push_back(entry);
}

TInfoActions InfoWindows::CounterActions(int index) {
  // Every action captures the index and runs its command inside WithSession at the moment it
  // fires.
  const auto send = [this, index](const std::function<void(TQMSessionItem&)>& work) {
    FMain.Core().WithSession(index, work);
  };
  TInfoActions actions;
  actions.Mode = [send](int mode) { send([mode](TQMSessionItem& s) { s.SetModeCommand(mode); }); };
  actions.Rate = [send](int rate) { send([rate](TQMSessionItem& s) { s.SetRateCommand(rate); }); };
  actions.PPI = [send](bool use, int offsetMs) {
    send([use, offsetMs](TQMSessionItem& s) {
      // The offset is set before the PPI command goes out.
      s.SetPPIOffset(offsetMs);
      s.SendPPICommand(use);
    });
  };
  actions.SyncEnable = [send] { send([](TQMSessionItem& s) { s.SetCommand(std::string(1, kCmdSyncEnable), "Sync Enable"); }); };
  actions.DiffReset = [send] { send([](TQMSessionItem& s) { s.SetCommand(std::string(1, kCmdDiffReset), "Diff Reset"); }); };
  actions.Scrambler = [send](int scrambler) {
    static constexpr std::array<const char*, 3> kCaptions = {"Off", "Auto", "Trim"};
    send([scrambler](TQMSessionItem& s) {
      // scrambler indexes both kCmdScrambler and kCaptions, so it must be 0, 1 or 2.
      s.SetCommand(std::string(1, kCmdScrambler[static_cast<size_t>(scrambler)]), kCaptions[static_cast<size_t>(scrambler)]);
    });
  };
  actions.AllanRestart = [send] { send([](TQMSessionItem& s) { s.ORC_DM().ResetAllan(); }); };
  actions.AllanClear = [send] { send([](TQMSessionItem& s) { s.ORC_DM().ResetAllanPersist(-1); }); };
  actions.DebugSwitches = [send](bool debug, bool stream, bool testReports) {
    send([&](TQMSessionItem& s) {
      std::string error;
      // The debug log is switched only when its state differs, and a failure becomes a session
      // error. The stream and report switches are set every time.
      if (debug != s.DebugLog() && !s.Debug(debug, error)) s.AddError(msgSessionDebugLog, 0, "Session debug log failed: " + error);
      s.SetDebugStream(stream);
      s.SetSaveReportData(testReports);
    });
  };
  return actions;
}

TInfoActions InfoWindows::SensorActions(int index) {
  // Sensors get only the interval control; the other actions stay empty.
  TInfoActions actions;
  actions.Rate = [this, index](int rate) {
    FMain.Core().WithSensorSession(index, [rate](TSensorSessionBase& s) { s.SetRateCommand(rate); });
  };
  return actions;
}

std::vector<InfoChild::TLogEntry> InfoWindows::LogEntries() const {
  std::vector<InfoChild::TLogEntry> entries;
  const TORB_MultiSampler& sampler = FMain.Core().Sampler();
  for (int dIndex = 0; dIndex < sampler.SlotCount(); ++dIndex) {
    // Empty slots are skipped but keep their number, so dIndex is the sampler slot, not a list
    // position.
    if (const std::unique_ptr<TLogDefinition> definition = sampler.CopyDefinition(dIndex)) {
      entries.push_back({dIndex, definition->Enabled()});
    }
  }
  return entries;
}

void InfoWindows::UpdateLogDefinitions() {
  const std::vector<InfoChild::TLogEntry> entries = LogEntries();
  for (TEntry& entry : FEntries) {
    if (entry.Child == nullptr) continue;
    entry.Child->UpdateLogDefinitions(entries);
    // The number of log boxes may have changed, so the height is refitted.
    Fit(entry);
  }
}

void InfoWindows::ShowPanel(int index, int panel, bool visible) {
  for (TEntry& entry : FEntries) {
    if (entry.Index != index || entry.Child == nullptr) continue;
    entry.Child->ShowPanel(panel, visible);
    Fit(entry);
  }
}

void InfoWindows::Tick() {
  for (TEntry& entry : FEntries) {
    // Runs only while panel 5 is visible. The count stays -1 for sensor sessions and when the
    // counter reports no LTV channels.
    if (entry.Child == nullptr || !entry.Child->PanelVisible(5)) continue;
    int channels = -1;
    FMain.Core().WithSession(entry.Index, [&channels](TQMSessionItem& session) {
      if (session.LTV_DM().ChannelCount() > 0) channels = session.LTV_DM().ChannelCount();
    });
    entry.Child->SetLTVChannels(channels);
  }
}

void InfoWindows::Apply(TEntry& entry) {
  if (entry.Child == nullptr) return;
  // The report thread changes the device state: read it while it keeps away.
  std::string caption;
  int32_t color = 0;
  TInfoPanelSet set;
  int mode = -1;
  int rate = -1;
  int scrambler = -1;
  bool debug = false;
  bool stream = false;
  bool testReports = false;
  const bool professional = FMain.Professional();
  // The counter session is tried first, and the sensor session only if that found nothing. For
  // sensors, mode and scrambler stay -1 and the stream and report flags stay false.
  bool found = FMain.Core().WithSession(entry.Index, [&](TQMSessionItem& session) {
    caption = InfoCaption(session.Letter(), session.FriendlyName());
    color = session.Color();
    const TInfoSessionKind kind = KindOf(session);
    set = InfoPanelSet(kind, kind != TInfoSessionKind::LTVOnly, session.HasPPI(), professional);
    mode = session.Mode();
    rate = session.IntervalIndex();
    scrambler = session.ScramblerIndex();
    debug = session.DebugLog();
    stream = session.DebugStream();
    testReports = session.SaveReportData();
  });
  found = found || FMain.Core().WithSensorSession(entry.Index, [&](TSensorSessionBase& session) {
    caption = InfoCaption(session.Letter(), session.FriendlyName());
    color = session.Color();
    set = InfoPanelSet(TInfoSessionKind::Sensor, false, false, professional);
    rate = session.RateIndex();
    debug = session.DebugLog();
  });
  // With neither kind of session present, the window keeps its old look.
  if (!found) return;
  entry.Frame->setWindowTitle(QString::fromStdString(caption));
  QPalette palette = entry.Child->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  entry.Child->setPalette(palette);
  // Auto fill is needed for the palette's window colour to be painted.
  entry.Child->setAutoFillBackground(true);
  entry.Child->SetPanelSet(set);
  entry.Child->SetMode(mode);
  entry.Child->SetRateIndex(rate);
  entry.Child->SetScramblerIndex(scrambler);
  entry.Child->UpdateDebugLog(debug, stream, testReports);
  Fit(entry);
}

void InfoWindows::Fit(TEntry& entry) {
  if (entry.Frame == nullptr || entry.Child == nullptr) return;
  entry.Child->adjustSize();
  // The width is fixed at kWidth. The height comes from the frame's size hint after the child has
  // resized to its visible panels.
  entry.Frame->resize(kWidth, entry.Frame->sizeHint().height());
}

void InfoWindows::OnSync(const TMainSyncData& record) {
  // Records without a sender, or from a copy, change no window.
  if (!record.Sender || record.Sender->IsCopy) return;
  for (TEntry& entry : FEntries) {
    // Matching the generation ignores records from a session that has since been replaced in the
    // same slot.
    if (entry.Index != record.Sender->Index || entry.Generation != record.Sender->Generation || entry.Child == nullptr) {
      continue;
    }
    switch (record.What) {
      case swMode:
        entry.Child->SetMode(record.Code);
        break;
      case swScrambler:
        entry.Child->SetScramblerIndex(record.Code);
        break;
      case swRateIndex:
        entry.Child->SetRateIndex(record.Code);
        break;
      case swORCOnly:
      case swLTVOnly:
      case swPPI:
        // These change which panels exist, so the whole window is reapplied.
        Apply(entry);
        break;
      default:
        break;
    }
  }
}

void InfoWindows::SaveSettings(TAppSettings& settings, const std::function<int(int)>& sessionNumber) const {
  // All old "Info_" keys go first, so sessions that are no longer saved leave no stale places
  // behind.
  settings.RemoveKeys("Info_");
  for (const TEntry& entry : FEntries) {
    const int number = sessionNumber(entry.Index);
    // Sessions mapped to -1 are not saved. The keys use the saved number, not the current index.
    if (number < 0 || entry.Frame == nullptr || entry.Child == nullptr) continue;
    const std::string prefix = Prefix(number);
    settings.SetValue(prefix + "Left", int32_t{entry.Frame->x()});
    settings.SetValue(prefix + "Top", int32_t{entry.Frame->y()});
    entry.Child->SaveSettings(settings, prefix);
  }
}

bool InfoWindows::eventFilter(QObject* watched, QEvent* event) {
  // An information window lives as long as its session.
  if (event->type() == QEvent::Close) {
    // A close is ignored and consumed for every frame the filter is installed on; other events go
    // on to QObject.
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace orb
