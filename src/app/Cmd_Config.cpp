// orb-cli config: reads a counter's configuration, prints it as NAME=VALUE
// lines and writes changed values with the checks of the configure-device
// dialog (connected users, login of a network counter, reset and the wait
// until the counter is back).

#include <iostream>
#include <memory>

#include "app/Commands.h"
#include "config/ConfigLines.h"
#include "config/ConfigThread.h"
#include "config/LoginBlock.h"
#include "platform/Pinger.h"
#include "session/AppCore.h"
#include "sources/DeviceFactory.h"
#include "sources/QM_ConnectionString.h"
#include "sources/QM_SourceList.h"

namespace orb::cli {
namespace {

// Command-line values. --set may repeat, and each NAME=VALUE text is applied to the form in order.
struct TConfigOptions {
  std::string Open;
  bool Read = false;
  bool Write = false;
  bool Force = false;
  std::vector<std::string> Sets;
  std::string Password;
};

// Callbacks for the config thread: messages go to standard error, progress is dropped, and the
// last outcome is kept for RunTask to read after the join.
class TPrintingSink final : public IConfigSink {
 public:
  void ConfigMessage(const std::string& text) override { std::cerr << text << "\n"; }
  void ConfigProgress(TProgressKind, int) override {}
  void ConfigFinished(const TConfigOutcome& outcome) override { Outcome = outcome; }
  TConfigOutcome Outcome;
};

// One config run. It opens and identifies the counter, reads its flash variables, applies the
// --set values to a form, then prints or writes. The source list, pinger, sink and link are shared
// by every RunTask call, which runs one task at a time on the same link.
class TConfigRun {
 public:
  explicit TConfigRun(const TConfigOptions& options)
      : FOptions(options), FSources(Services()), FPinger(1024) {}

  int Run() {
    FTarget.OpenString = FOptions.Open;
    // The connection type later decides how the variables are cleared before a read, and whether
    // the write needs a login block.
    FTarget.ConnectionType = ConnectionTypeOf(FOptions.Open, FMachine);
    if (!OpenAndIdentify(FOptions.Open)) return kExitSourceFailed;
    if (const std::string error = ConfigSupportError(FTarget.IsESP, FTarget.ConnectionType, FTarget.Firmware);
        !error.empty()) {
      std::cerr << "orb-cli: " << error << "\n";
      return kExitSourceFailed;
    }
    TQM_FlashVariables stored;
    if (!Read(stored)) return kExitSourceFailed;
    const TConfigGroups groups = GroupsFor(FTarget.IsESP, FTarget.Firmware, stored.HardFeature);
    TConfigForm form = StoredForm(stored, groups);
    // Every --set is applied before anything is written; the first bad one ends the run with
    // kExitBadInput.
    for (const std::string& setting : FOptions.Sets) {
      std::string error;
      if (!ApplySetting(form, groups, setting, error)) {
        std::cerr << "orb-cli: " << error << "\n";
        return kExitBadInput;
      }
    }
    // The callback refuses --set without --write, so here the form is unchanged and the stored
    // values are printed.
    if (!FOptions.Write) {
      Print(stored, groups);
      return kExitOk;
    }
    // With both --read and --write, the values before the write are printed here, and Write prints
    // the values after.
    if (FOptions.Read) Print(stored, groups);
    return Write(form, stored, groups);
  }

 private:
  TSourceServices Services() {
    TSourceServices services;
    services.Factory = &FFactory;
    services.Environment = &FMachine;
    return services;
  }

  TConfigServices ThreadServices(IConfigLink& link) {
    TConfigServices services;
    services.Link = &link;
    services.Sink = &FSink;
    services.Pinger = &FPinger;
    services.Resolve = [this](const std::string& name) { return FMachine.ResolveHost(name); };
    return services;
  }

  // Start followed by Join makes each task synchronous; FSink.Outcome then holds what
  // ConfigFinished stored.
  TConfigOutcome RunTask(TConfigJob job, IConfigLink& link) {
    job.Target = FTarget;
    TConfigThread thread(ThreadServices(link), std::move(job));
    thread.Start();
    thread.Join();
    return FSink.Outcome;
  }

  // Opens the source and takes reports until the counter named its firmware.
  bool OpenAndIdentify(const std::string& open) {
    FLink = std::make_unique<TSourceConfigLink>(FSources, 0, open);
    std::string error;
    if (!FLink->Open(false, error)) {
      std::cerr << "orb-cli: cannot open " << open << ": " << error << "\n";
      return false;
    }
    std::string version(1, '\x01');  // asks the counter for its version report
    FLink->SendCommand(version, error);
    // Polls reports for up to 3 s of monotonic time. A counter that never sends VERSION leaves
    // VersionString and IsESP as they were, and the method still returns true.
    const int64_t end = SystemClock().MonotonicMs() + 3000;
    std::string report;
    int64_t deviceMs = 0;
    while (SystemClock().MonotonicMs() < end) {
      FSources.Multi_GetReportEx(0, report, deviceMs);
      if (const size_t at = report.find("VERSION"); at != std::string::npos) {
        FTarget.VersionString = report.substr(at);
        FTarget.IsESP = report.find("VERSION ORC2") != std::string::npos;
        break;
      }
    }
    // Firmware is taken from the source list whether or not a version report arrived.
    FTarget.Firmware = FSources.Multi_GetFirmwareVersion(0);
    return true;
  }

  bool Read(TQM_FlashVariables& vars) {
    TConfigJob job;
    job.Task = tt_readConfig;
    // Clear is told whether the connection type orders below ctNetwork.
    job.Vars.Clear(FTarget.ConnectionType < ctNetwork);
    const TConfigOutcome outcome = RunTask(job, *FLink);
    vars = outcome.Vars;
    // A task without error that did not mark the variables as updated still counts as a failed
    // read.
    return outcome.Result == cr_NoErr && vars.updated;
  }

  void Print(const TQM_FlashVariables& vars, const TConfigGroups& groups) {
    // The hardware feature word comes from the live source, not from the stored variables.
    const uint16_t device = FSources.Multi_GetHardFeature(0);
    for (const std::string& line : RecordLines(vars, groups, device)) std::cout << line << "\n";
  }

  // Exactly one connected user (this program) lets the write go on.
  bool UsersAllowWrite() {
    TConfigJob job;
    job.Task = tt_getConnected;
    const TConfigOutcome outcome = RunTask(job, *FLink);
    // When the user block cannot be decoded, the write goes on only with --force.
    const auto slots = DecodeUserBlock(outcome.ConnectedString, FTarget.IsESP);
    if (!slots) return FOptions.Force;
    int used = 0;
    std::string list;
    for (size_t i = 0; i < slots->size(); ++i) {
      // Every non-free slot counts, and used == 1 lets the write go on. For example, slots [this
      // program, free, another] give used 2, which is refused without --force.
      if ((*slots)[i].Kind != TUserSlotKind::Free) ++used;
      list += "  " + std::to_string(i + 1) + ": " + (*slots)[i].Text;
    }
    std::cerr << "Connected users:" << list << "\n";
    if (used == 1 || FOptions.Force) return true;
    std::cerr << "orb-cli: other users connected; --force writes anyway\n";
    return false;
  }

  int Write(const TConfigForm& form, const TQM_FlashVariables& stored, const TConfigGroups& groups) {
    // MarksOf compares the form with the stored values; CollectForm checks them and builds the
    // variables to write.
    const TCollected collected = CollectForm(form, stored, groups, MarksOf(form, stored, groups));
    if (!collected.Ok()) {
      std::cerr << "orb-cli: " << collected.ErrorText() << "\n";
      return kExitBadInput;
    }
    // No value differs from the counter, so nothing is written and the run still succeeds.
    if (collected.AlreadySet) {
      std::cerr << "Configuration already set; remain unchanged\n";
      return kExitOk;
    }
    TConfigJob job;
    job.Task = tt_writeConfig;
    job.Vars = collected.Vars;
    // The reopen parts are the connection details the write gives the counter; they are used below
    // to build the string for reading back.
    job.NewParts = ReopenPartsOf(collected.Vars, stored, groups);
    // A network counter needs a login: the --password text is parsed and combined with a random
    // value into the job's login block.
    if (FTarget.ConnectionType == ctNetwork) {
      std::string error;
      const auto password = ParseLoginPassword(FOptions.Password, error);
      if (!password) {
        std::cerr << "orb-cli: Network connection needs login to change configuration! (" << error << ")\n";
        return kExitBadInput;
      }
      job.LoginBlock = LoginBlock(*password, SystemLoginRandom()());
    }
    // The connected-users check runs only for demo connections or for firmware above 100 (IsESP)
    // or above 44 (otherwise).
    const bool supportsUsers = FTarget.ConnectionType == ctDemoNone ||
                               (FTarget.IsESP ? FTarget.Firmware > 100 : FTarget.Firmware > 44);
    if (supportsUsers && !UsersAllowWrite()) return kExitNotWritten;
    FLink->Close();
    const TConfigOutcome outcome = RunTask(job, *FLink);
    // After a failed write nothing is read back, even with --read.
    if (outcome.Result != cr_NoErr) return kExitNotWritten;
    if (!FOptions.Read) return kExitOk;
    TReopenParts parts = job.NewParts;
    // The address the counter answered from replaces the planned new IP, so the reopen reaches the
    // counter where it actually is.
    if (!outcome.AnsweringIP.empty()) parts.NewIP = outcome.AnsweringIP;
    const std::string reopen = RebuildOpenString(FOptions.Open, FTarget.ConnectionType, parts);
    FTarget.OpenString = reopen;
    TQM_FlashVariables changed;
    // Reopening replaces FLink. If it or the read fails, the result is kExitNotWritten even though
    // the write task reported no error.
    if (!OpenAndIdentify(reopen) || !Read(changed)) return kExitNotWritten;
    // The groups are computed again from the re-identified firmware and the re-read hardware
    // feature.
    Print(changed, GroupsFor(FTarget.IsESP, FTarget.Firmware, changed.HardFeature));
    return kExitOk;
  }

  // Refers to the options owned by the callback's shared_ptr; a run must not outlive them.
  const TConfigOptions& FOptions;
  TDeviceFactory FFactory;
  TSystemConnectionEnvironment FMachine;
  TSourceList FSources;
  TSystemPinger FPinger;
  TPrintingSink FSink;
  TConfigTarget FTarget;
  // Created by OpenAndIdentify; each call replaces it.
  std::unique_ptr<TSourceConfigLink> FLink;
};

}  // namespace

void AddConfigCommand(CLI::App& app, TCliContext& context) {
  // Held by shared_ptr so the parsed values outlive AddConfigCommand and reach the callback.
  auto options = std::make_shared<TConfigOptions>();
  auto* config = app.add_subcommand(
      "config", "Read a counter's configuration as NAME=VALUE lines and write changed values");
  config->add_option("--open", options->Open, "Connection string of the counter (\"DemoData\": the simulator)")
      ->required();
  config->add_flag("--read", options->Read, "Print the configuration (after --write: before and after)");
  config->add_option("--set", options->Sets, "NAME=VALUE to change (names as --read prints them)");
  config->add_flag("--write", options->Write, "Write the changed values, reset the counter and wait for it");
  config->add_option("--password", options->Password, "Login of a network counter: 8 hexadecimal digits");
  config->add_flag("--force", options->Force, "Write even while other users are connected");
  config->callback([options, &context] {
    // --set without --write is refused before any connection is opened.
    if (!options->Sets.empty() && !options->Write) {
      std::cerr << "orb-cli: --set needs --write\n";
      context.ExitCode = kExitBadInput;
      return;
    }
    TConfigRun run(*options);
    context.ExitCode = run.Run();
  });
}

}  // namespace orb::cli
