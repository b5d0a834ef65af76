// orb-cli run: the headless measurement program. Restores the sessions of
// the program's folder, adds one per --open, opens them, runs the report
// thread and the 100 ms tick, prints every new message, carries out the
// stored notifications (e-mails are sent, pop-ups printed to stderr) and stops after
// --seconds, when every source has ended (a replayed file at its end), or on
// SIGINT/SIGTERM/SIGHUP, saving the settings.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "app/ArchiveProgressLine.h"
#include "app/Commands.h"
#include "logging/LogDefinitionRules.h"
#include "display/PopupText.h"
#include "notify/ClockAlarmDefs.h"
#include "notify/Notifications.h"
#include "platform/Files.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"
#include "sensors/SensorSessions.h"
#include "server/DataServerFactory.h"
#include "session/AppCore.h"
#include "settings/App_Settings.h"

namespace orb::cli {
namespace {

constexpr int64_t kTickMs = 100;
// How long the end of a run waits for the e-mails still queued.
constexpr int64_t kMailFlushMs = 60'000;

// The first stop signal; 0 while none came.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The first signal ends the run in order; a second one ends a shut-down
// that hangs (the settings files are replaced atomically, so they stay
// whole either way).
extern "C" void OnStopSignal(int signal) {
  if (gStopSignal.exchange(signal) != 0) _exit(kExitSignalBase + signal);
}

void HandleSignals() {
  gStopSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A closed pipe on standard output ends the printing, not the run.
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return gStopSignal.load() != 0; }

struct TRunOptions {
  std::vector<std::string> Open;
  int RateMs = 0;  // 0: the counter keeps its rate
  std::string Mode;
  int Seconds = 0;  // 0: until a signal
  bool Record = false;
  bool Quiet = false;
  bool Save = false;        // --open and --log stay in the settings
  std::string LogFile;      // empty: no log of this run
  std::string ArchiveRoot;  // empty: no archive
  std::optional<int> ServePort;  // every counter session serves, from this port on
  bool KeepTrying = false;       // a counter not there at start-up is tried until it is
};

// Each counter session's data server: the first on `port`, the next on
// port + 1 and so on (0: the system chooses each); the ports are printed.
// False when one did not start.
bool StartServers(TAppCore& core, int port) {
  bool allStarted = true;
  int next = port;
  for (int index = 0; index < core.SessionCount(); ++index) {
    core.WithSession(index, [&](TQMSessionItem& session) {
      if (session.IsCopy()) return;
      const auto wanted = static_cast<uint16_t>(port == 0 ? 0 : next++);
      session.UpdateLocalServer(true, wanted);
      if (!session.LocalTcpServerRunning()) {
        allStarted = false;
        return;
      }
      std::cout << "orb-cli run: session " << session.Letter() << " serves on port "
                << session.LocalTcpServerActualPort() << std::endl;
    });
  }
  return allStarted;
}

// The rate index of an interval; -1 when no rate command has it.
int RateIndexOfMs(int ms) {
  for (int index = 0; index < kIntervalCount; ++index) {
    if (IntervalIndexToMs(index) == ms) return index;
  }
  return -1;
}

int ModeIndexOf(const std::string& mode) {
  if (mode == "phase") return 0;
  if (mode == "frequency") return 2;
  if (mode == "difference") return 4;
  return -1;
}

// Mode and rate as the session's menus give them.
void SendModeAndRate(TQMSessionItem& session, int modeIndex, int rateIndex) {
  if (modeIndex >= 0) session.SetModeCommand(modeIndex);
  if (rateIndex >= 0) session.SetRateCommand(rateIndex);
}

void StartRecording(TAppCore& core) {
  for (int index = 0; index < core.SessionCount(); ++index) {
    const TQMSessionItem* session = core.Session(index);
    if (session == nullptr) continue;
    std::string message;
    if (core.Sources().Multi_StartSaveReportData(session->MultiId(), message) != mcSuccess) {
      std::cerr << "orb-cli run: recording of session " << session->Letter()
                << " failed: " << message << "\n";
    }
  }
}

// Phase and frequency of every channel of every counter, as the log
// definition dialog would set it up. Kept in the settings, it replaces a
// definition of an earlier run that writes the same file; for this run
// only, such a stored definition writes the file as it is.
void DefineRunLog(TAppCore& core, const std::string& file, bool keep) {
  std::vector<int> sessions;
  std::vector<int> sensors;
  for (int index = 0; index < core.SessionCount(); ++index) {
    if (core.Session(index) != nullptr) sessions.push_back(index);
    if (core.SensorSession(index) != nullptr) sensors.push_back(index);
  }
  // The main source sets the rhythm of the lines: a counter when there is one.
  if (sessions.empty() && sensors.empty()) return;
  const std::string name = std::filesystem::absolute(file).lexically_normal().string();
  auto definition = PhaseAndFrequencyDefinition(sessions, name, sensors);
  TORB_MultiSampler& sampler = core.Sampler();
  const int existing = sampler.FindDefinition(name);
  if (existing >= 0) {
    if (keep) sampler.ChangeDefinition(existing, std::move(definition));
    return;
  }
  definition->SetKept(keep);
  sampler.AddDefinition(std::move(definition));
}

// Running, or trying to reach its device again.
bool IsLive(const TSessionItem* session) {
  return session != nullptr && (session->IsRunning() || session->Reconnecting());
}

std::vector<int> RunningSessions(const TAppCore& core) {
  std::vector<int> running;
  for (int index = 0; index < core.SessionCount(); ++index) {
    if (IsLive(core.AnySession(index))) running.push_back(index);
  }
  return running;
}

// Every session that ran was closed: replayed files at their end, closed
// for good. Nothing more can come.
bool AllEnded(const TAppCore& core, const std::vector<int>& started) {
  for (const int index : started) {
    if (IsLive(core.AnySession(index))) return false;
  }
  return true;
}

// Per counter: how often its connection was interrupted and how long no
// data came ("source A: 2 interruptions, 12.4 s without data").
std::vector<std::string> GapSummary(const TAppCore& core) {
  std::vector<std::string> lines;
  for (int index = 0; index < core.SessionCount(); ++index) {
    const TQMSessionItem* session = core.Session(index);
    if (session == nullptr || session->IsCopy()) continue;
    const TConnectionGaps& gaps = session->Gaps();
    const int count = gaps.Interruptions();
    lines.push_back("orb-cli run: source " + session->Letter() + ": " + IntToText(count) +
                    (count == 1 ? " interruption, " : " interruptions, ") +
                    GapSecondsText(gaps.MsWithoutData()) + " without data");
  }
  return lines;
}

// Ticks every 100 ms until the time is up, every source has ended or a
// signal came; returns which.
std::string RunTicks(TAppCore& core, int seconds, TArchiveProgressLine& progress) {
  using Clock = std::chrono::steady_clock;
  const auto end =
      seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
  const std::vector<int> started = RunningSessions(core);
  auto next = Clock::now();
  while (!StopRequested()) {
    core.Tick();
    progress.Update(core);
    if (AllEnded(core, started)) return "every source has ended";
    next += std::chrono::milliseconds(kTickMs);
    if (next >= end) {
      std::this_thread::sleep_until(end);
      return "time is up";
    }
    std::this_thread::sleep_until(next);
  }
  return std::string("stopped by signal ") + strsignal(gStopSignal.load());
}

// Until the sessions run, an error that ends the run (a damaged setting,
// say) leaves the settings files as they were, to be mended.
class TStartUpGuard {
 public:
  explicit TStartUpGuard(TAppCore& core) : FCore(core) {}
  ~TStartUpGuard() {
    if (!FStarted && std::uncaught_exceptions() > 0) FCore.CancelStartUp();
  }
  TStartUpGuard(const TStartUpGuard&) = delete;
  TStartUpGuard& operator=(const TStartUpGuard&) = delete;
  void Started() { FStarted = true; }

 private:
  TAppCore& FCore;
  bool FStarted = false;
};

// What the run could not write besides log lines: log definitions that
// waited for a source (and those that wrote nothing), recordings and
// archives that lost data. True when anything was not written.
bool ReportUnwritten(TAppCore& core) {
  const int waited = core.Sampler().DefinitionsWaited();
  const int silent = core.Sampler().DefinitionsWaitedAndNeverWrote();
  if (waited > 0) {
    std::cerr << "orb-cli run: " << IntToText(waited) << " log definition(s) waited for a source, "
              << IntToText(silent) << " of them wrote nothing\n";
  }
  const uint64_t files = core.FilesNotWritten();
  if (files > 0) {
    std::cerr << "orb-cli run: recordings or archives not written in full: "
              << IntToText(static_cast<int64_t>(files)) << "\n";
  }
  return silent > 0 || files > 0;
}

int Run(const TRunOptions& options) {
  const int rateIndex = options.RateMs > 0 ? RateIndexOfMs(options.RateMs) : -1;
  if (options.RateMs > 0 && rateIndex < 0) {
    std::cerr << "orb-cli run: --rate must be one of 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, "
                 "2000, 5000, 10000, 20000 ms\n";
    return kExitBadInput;
  }
  const int modeIndex = ModeIndexOf(options.Mode);
  // From here on a signal ends the run in order, also while a slow device
  // is being opened.
  HandleSignals();

  TAppCoreServices services;
  services.Home = ProgramFolder();
  services.AppBaseName = "orb-cli";
  services.NewClockAlarms = [](const IClock& clock) { return std::make_unique<TClockAlarmDefs>(clock); };
  // Declared before the core, whose message callback reaches it.
  TSensorSessionFactory sensors;
  services.Sensors = &sensors;
  // With --serve the archive is the servers': DIR/<port>.
  TDataServerSettings serverSettings;
  if (options.ServePort && !options.ArchiveRoot.empty()) {
    serverSettings.StorageRoot = std::filesystem::absolute(options.ArchiveRoot).string();
    serverSettings.StorageEnabled = true;
  }
  TDataServerFactory servers(serverSettings);
  services.DataServers = &servers;
  TNotifications notifications(SystemClock());
  TAppCore core(services);
  TStartUpGuard startUp(core);
  TArchiveProgressLine progress(isatty(STDERR_FILENO) != 0);
  // Without windows a pop-up becomes a line on standard error, where the
  // program asks for attention; standard output keeps one line a message.
  notifications.List().SetOnPopup([&](const std::shared_ptr<TNotification>& entry) {
    if ((options.Quiet && entry->BigMsgType != mtError) || entry->Lines.empty() || entry->Codes.empty()) return;
    const std::string text = PopupMessageText(entry->Lines.front(), entry->Codes.front(),
                                              notifications.List().SourceLetter(entry->SourceIndex));
    progress.Finish();
    std::cerr << "ORB Message: " << text << std::endl;
  });
  std::optional<TMessageItem> last;
  core.SetOnNewMessage([&](const TMessageItem& item) {
    // Once standard output is gone (a closed pipe) nothing more is printed.
    if (!(options.Quiet && item.MsgType != mtError) && std::cout) {
      progress.Finish();
      std::cout << item.ItemToString(last ? &*last : nullptr) << std::endl;
      last = item;
    }
    notifications.OnNewMessage(item);
  });

  core.RestoreSessions();
  for (const std::string& open : options.Open) {
    std::string error;
    const int index = core.AddSession(open, ctUnknown, error);
    if (index < 0) {
      std::cerr << "orb-cli run: --open " << open << ": " << error << "\n";
      core.CancelStartUp();
      return kExitBadInput;
    }
    core.SetSessionKept(index, options.Save);
  }
  if (core.SessionsAndCopies().empty()) {
    std::string error;
    core.AddSession(std::string(kSimulatorName), ctDemoNone, error);
  }
  notifications.Start(core.Settings(), NotifySessions(core));
  if (options.Record) StartRecording(core);
  if (!options.LogFile.empty()) DefineRunLog(core, options.LogFile, options.Save);
  if (!options.ArchiveRoot.empty() && !options.ServePort) {
    std::string error;
    if (!core.EnableArchive(std::filesystem::absolute(options.ArchiveRoot), error)) {
      std::cerr << "orb-cli run: --archive: " << error << "\n";
      core.CancelStartUp();
      core.ShutDown();
      core.FlushMessages();
      return kExitBadInput;
    }
  }
  if (StopRequested()) {
    std::cerr << "orb-cli run: stopped during start-up; nothing saved\n";
    core.CancelStartUp();
    return kExitCannotStart;
  }
  core.SetKeepTrying(options.KeepTrying);
  if (core.StartUp() == 0) {
    core.ShutDown();
    core.FlushMessages();
    return kExitSourceFailed;
  }
  startUp.Started();
  for (int index = 0; index < core.SessionCount(); ++index) {
    core.WithSession(index, [&](TQMSessionItem& session) {
      if (session.IsRunning()) SendModeAndRate(session, modeIndex, rateIndex);
    });
  }
  if (options.ServePort && !StartServers(core, *options.ServePort)) {
    std::cerr << "orb-cli run: --serve: a data server did not start\n";
    core.ShutDown();
    core.FlushMessages();
    return kExitCannotStart;
  }

  const std::string reason = RunTicks(core, options.Seconds, progress);
  progress.Finish();
  const std::vector<std::string> gaps = GapSummary(core);
  notifications.SaveSettings(core.Settings());
  core.ShutDown();
  core.FlushMessages();
  if (const size_t unsent = notifications.Sender().WaitIdle(kMailFlushMs); unsent > 0) {
    std::cerr << "orb-cli run: " << unsent << " e-mail(s) not sent: " << notifications.Sender().SendError() << "\n";
  }
  for (const std::string& line : gaps) std::cerr << line << "\n";
  const bool unwritten = ReportUnwritten(core);
  // The last line sums the run up.
  const uint64_t lost = core.Sampler().LinesLost();
  std::cerr << "orb-cli run: " << reason << "; " << core.Sampler().LinesWritten()
            << " log lines written, " << lost << " lost"
            << (core.SaveFailed() ? "; the settings could not be saved" : "") << "\n";
  return lost > 0 || core.SaveFailed() || unwritten ? kExitNotWritten : kExitOk;
}

}  // namespace

void AddRunCommand(CLI::App& app, TCliContext& context) {
  auto options = std::make_shared<TRunOptions>();
  auto* run = app.add_subcommand(
      "run", "Measure: open the stored sessions and --open connections, print the messages");
  run->add_option("--open", options->Open,
                  "Connection string of a source to add for this run (repeatable; kept with "
                  "--save; \"DemoData\" when there would be no session), or of a sensor: "
                  "\"DemoSensor\"");
  run->add_option("--rate", options->RateMs, "Report interval in ms sent to every counter")
      ->check(CLI::PositiveNumber);
  run->add_option("--mode", options->Mode, "Measurement mode sent to every counter")
      ->check(CLI::IsMember({"phase", "frequency", "difference"}));
  run->add_option("--seconds", options->Seconds,
                  "Stop after N seconds (default: on Ctrl-C, or when every source has ended)")
      ->check(CLI::NonNegativeNumber);
  run->add_flag("--record", options->Record, "Save the reports of every source to a file");
  run->add_flag("--quiet", options->Quiet, "Print error messages only");
  run->add_option("--log", options->LogFile,
                  "Write phase and frequency of every channel of every session to FILE (for "
                  "this run; with --save kept in the settings as a log definition)");
  run->add_flag("--save", options->Save,
                "Keep the sessions of --open and the definition of --log in the settings for "
                "later runs");
  run->add_option("--archive", options->ArchiveRoot,
                  "Archive the binary reports of every session in DIR/<letter> (minute and "
                  "hourly files); with --serve the data servers archive in DIR/<port>");
  run->add_option("--serve", options->ServePort,
                  "Run the data server of every counter session, the first on PORT, the next "
                  "on PORT+1 ... (0: the system chooses); the ports are printed")
      ->check(CLI::Range(0, 65535));
  run->add_flag("--keep-trying", options->KeepTrying,
                "A counter that cannot be opened at start-up is tried again (after 0.5 s, "
                "then ever longer pauses up to 10 s) until it is there, instead of ending "
                "the run; counters that go away while running are always tried again");
  run->callback([options, &context] {
    try {
      context.ExitCode = Run(*options);
    } catch (const std::exception& error) {
      std::cerr << "orb-cli: " << DescribeSettingsError(error) << "\n";
      context.ExitCode = kExitCannotStart;
    }
  });
}

}  // namespace orb::cli
