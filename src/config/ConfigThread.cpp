/*
 * Runs one configuration job on its own thread: reading a counter's record (a ColdFire block, or
 * ESP integers and strings), reading its connected users, or writing the record, resetting the
 * counter and waiting until it is back. Execute dispatches the task, fills FOutcome and hands it
 * to the sink. Every exchange goes through FServices.Link and is paced by Pause, which waits on
 * the cancel event, so Cancel cuts short any wait. Send, AwaitData, AwaitString and WaitQueueEmpty
 * turn link results into TConfigResult codes, and each step runs only while the earlier ones
 * returned cr_NoErr.
 */
#include "config/ConfigThread.h"

#include <exception>

#include "config/ConfigCommands.h"
#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

const std::string kStars(50, '*');

std::string TaskName(TThreadTask task) {
  switch (task) {
    case tt_readConfig:
      return "tt_readConfig";
    case tt_getConnected:
      return "tt_getConnected";
    case tt_writeConfig:
      return "tt_writeConfig";
  }
  return "?";
}

}  // namespace

// Two seconds plus one per command already queued: 3 pending gives 5000 ms, none gives 2000 ms.
int64_t QueueWaitLimitMs(int pendingAtStart) { return (int64_t{pendingAtStart} + 2) * 1000; }

TConfigThread::TConfigThread(const TConfigServices& services, TConfigJob job)
    : FServices(services), FJob(std::move(job)), FCancel(*services.Clock) {
  // The outcome names its task from construction on, before the thread runs.
  FOutcome.Task = FJob.Task;
}

TConfigThread::~TConfigThread() {
  // Cancelling first wakes any Pause, so the join does not sit out a poll or a reset wait.
  Cancel();
  Join();
}

void TConfigThread::Start() {
  FRunning = true;
  FThread.Start("ConfigThread", [this](std::stop_token) { Execute(); });
}

void TConfigThread::Cancel() { FCancel.SetEvent(); }

void TConfigThread::Join() {
  if (FThread.Joinable()) FThread.Join();
}

void TConfigThread::Execute() {
  FState = ts_started;
  Log(kStars);
  Log("TConfigThread.Execute " + TaskName(FJob.Task));
  // Reads fill a copy of the job's record, so fields the task does not read keep the job's values.
  FOutcome.Vars = FJob.Vars;
  TConfigResult result = cr_Error;
  try {
    switch (FJob.Task) {
      case tt_readConfig:
        // ESP firmware above 108 gets the pipelined read, which also covers one more integer.
        result = FJob.Target.IsESP ? ReadESP(FJob.Target.Firmware > 108) : ReadColdFire();
        break;
      case tt_getConnected:
        result = ReadConnected();
        break;
      case tt_writeConfig:
        result = Write();
        break;
    }
  } catch (const std::exception& e) {
    // Any std::exception from the link or from decoding ends the job as cr_LibraryException
    // instead of escaping the thread.
    result = cr_LibraryException;
    Message(std::string("TConfigThread) ") + e.what());
  }
  FOutcome.Result = result;
  Log("TConfigThread.Execute " + TaskName(FJob.Task) + " -> " + std::string(ConfigResultText(result)));
  Log(kStars);
  // Progress returns to 0 and FRunning is cleared before the sink learns the outcome, so the sink
  // already sees the thread as done.
  Progress(TProgressKind::Position, 0);
  FRunning = false;
  if (FServices.Sink) FServices.Sink->ConfigFinished(FOutcome);
}

// ---- Reading ------------------------------------------------------------------------------

TConfigResult TConfigThread::ReadColdFire() {
  TQM_FlashVariables& vars = FOutcome.Vars;
  // The block is longer when the record says a password is enabled, so PasswordEnabled must be
  // right in the job's record before the read.
  const size_t length = vars.PasswordEnabled ? kColdFireBlockSizeWithPassword : kColdFireBlockSize;
  Progress(TProgressKind::Maximum, 500);
  Message("Reading configuration...");
  TConfigResult result = Send(ReadColdFireBlockCommand(length));
  std::string block;
  // The block is polled every 10 ms for up to kReplyTimeoutMs.
  if (result == cr_NoErr) result = AwaitData(length, 10, kReplyTimeoutMs, block);
  if (result == cr_NoErr && DecodeColdFireBlock(block, vars)) {
    vars.updated = true;
    Message("Reading configuration successful");
    return cr_NoErr;
  }
  // A block that arrived but did not decode counts as a read error.
  if (result == cr_NoErr) result = cr_Device_ReadError;
  Message("Reading configuration failed: " + FailureText(result));
  return result;
}

TConfigResult TConfigThread::ReadESP(bool pipelined) {
  TQM_FlashVariables& vars = FOutcome.Vars;
  const bool password = vars.PasswordEnabled;
  std::vector<int> numbers;
  // The pipelined read asks for kESPIntegerCount integers, the other for all but the last; the
  // password integer is asked only when a password is enabled.
  for (int n = 0; n < (pipelined ? kESPIntegerCount : kESPIntegerCount - 1); ++n) {
    if (n != kESPIntegerPassword || password) numbers.push_back(n);
  }
  // Two extra steps cover the two strings read afterwards.
  Progress(TProgressKind::Maximum, static_cast<int>(numbers.size()) + 2);
  Message("Reading configuration...");
  TConfigResult result = cr_NoErr;
  // When pipelined, every read command goes out first and the 4-byte answers are then taken in the
  // same order; otherwise each command is sent just before its answer is awaited.
  if (pipelined) {
    for (const int n : numbers) {
      if ((result = Send(ReadESPIntegerCommand(n))) != cr_NoErr) break;
    }
  }
  for (size_t i = 0; result == cr_NoErr && i < numbers.size(); ++i) {
    const int n = numbers[i];
    if (!pipelined && (result = Send(ReadESPIntegerCommand(n))) != cr_NoErr) break;
    std::string value;
    result = AwaitData(4, 10, kReplyTimeoutMs, value);
    if (result == cr_NoErr) {
      // Each answer is a little-endian 32-bit value.
      StoreESPInteger(vars, n, LoadLE<uint32_t>(reinterpret_cast<const uint8_t*>(value.data())));
      Progress(TProgressKind::Step, 1);
    }
  }
  // Without a password the password field is marked unset instead of keeping the job's value.
  if (!password) vars.Password = kNotSet;
  for (int s = 0; result == cr_NoErr && s < 2; ++s) {
    std::string text;
    result = Send(ReadESPStringCommand(s));
    if (result == cr_NoErr) result = AwaitString(text);
    // String 0 becomes the nick name and string 1 goes to ReservedString1.
    if (result == cr_NoErr) {
      (s == 0 ? vars.NickName : vars.ReservedString1) = ESPStringValue(text);
      Progress(TProgressKind::Step, 1);
    }
  }
  if (result == cr_NoErr) {
    vars.updated = true;
    Message("Reading configuration successful");
  } else {
    Message("Reading configuration failed");
  }
  return result;
}

TConfigResult TConfigThread::ReadConnected() {
  Progress(TProgressKind::Maximum, 10);
  Message("Read user logins...");
  TConfigResult result = Send(ReadUserBlockCommand());
  std::string block;
  // The user block is polled every 100 ms for up to kUserBlockTimeoutMs.
  if (result == cr_NoErr) result = AwaitData(kUserBlockSize, 100, kUserBlockTimeoutMs, block);
  if (result == cr_NoErr) {
    FOutcome.ConnectedString = block;
    Message("Read user logins successful");
  } else {
    Message("Reading user logins failed: " + FailureText(result));
  }
  return result;
}

// ---- Writing ------------------------------------------------------------------------------

TConfigResult TConfigThread::Write() {
  const TConfigTarget& target = FJob.Target;
  const int type = target.ConnectionType;
  // Only connection types from ctUSB to ctNetwork, plus the simulated counter, get through.
  if (type < ctUSB || (type > ctNetwork && type != ctDemoNone)) {
    Message("Writing configuration only possible with USB, serial or network connections");
    return cr_NotSupported;
  }
  if (type == ctSerial && target.Firmware < 117) {
    Message("Writing configuration via serial connection needs Firmware version 1.17 or higher");
    return cr_NotSupported;
  }
  IConfigLink& link = *FServices.Link;
  // Context-tool mode is asked for on every connection except USB to an ESP counter.
  const bool contextTool = !(target.IsESP && type == ctUSB);
  std::string error;
  if (!link.Open(contextTool, error)) {
    Message("Open connection " + target.OpenString + " failed: " + error);
    return cr_Device_OpenError;
  }
  if (contextTool && !link.ContextToolActive()) {
    Log("TConfigThread.Write: context-tool mode not available on this connection, opened normally");
  }
  link.SetFirmwareVersion(target.Firmware);

  TConfigResult result = cr_NoErr;
  if (type == ctNetwork) {
    // On a network connection the login block goes first and must leave the queue before any write
    // command is sent.
    result = Send(LoginCommand(FJob.LoginBlock));
    if (result != cr_NoErr) {
      Message("Setting password failed");
    } else {
      result = WaitQueueEmpty();
    }
  }
  bool resetBoth = false;
  if (result == cr_NoErr) {
    if (target.IsESP) {
      result = WriteESP(resetBoth);
    } else {
      Progress(TProgressKind::Maximum, 1);
      Message("Writing configuration...");
      // A ColdFire counter gets the whole record as one encoded block in a single command.
      result = Send(WriteColdFireBlockCommand(EncodeColdFireBlock(FOutcome.Vars)));
      if (result == cr_NoErr) Progress(TProgressKind::Step, 1);
    }
  }
  if (result == cr_NoErr) {
    Message("Writing configuration successful");
    // Success is announced once the commands are sent; the queue must still drain, or the job
    // fails as a timeout.
    result = WaitQueueEmpty();
  }
  if (result != cr_NoErr) {
    Message("Writing configuration failed: " + std::string(ConfigResultText(result)));
    // A failed write closes the link without sending a reset.
    link.Close();
    return result;
  }

  // The changed flags are cleared once the write has left the queue, before the reset.
  FOutcome.Vars.ChangedFlags = 0;
  Message("Reset device...");
  bool resetFailed = false;
  result = Send(ResetCommand(resetBoth));
  if (result == cr_NoErr) result = WaitQueueEmpty();
  // Serial and USB connections stop at a failed reset; on a network connection the link is closed
  // and WaitForReset is told, so it need not see the old address stop answering.
  if (result != cr_NoErr) {
    if (type != ctNetwork) {
      Message("Reset failed: " + std::string(ConfigResultText(result)));
      link.Close();
      return result;
    }
    resetFailed = true;
    link.Close();
  }
  result = WaitForReset(resetFailed);
  // ts_finished is set once the wait has ended, whatever its result.
  FState = ts_finished;
  if (result == cr_NoErr) {
    FOutcome.Changed = true;
    Message("Configuration changed sucessfully");
  }
  return result;
}

TConfigResult TConfigThread::WriteESP(bool& resetBoth) {
  TQM_FlashVariables& vars = FOutcome.Vars;
  // An empty nick name is written as a single NUL character.
  if (vars.NickName.empty()) vars.NickName = std::string(1, '\0');
  resetBoth = ResetsBoth(FJob.Target.Firmware, FJob.Target.VersionString);
  Progress(TProgressKind::Maximum, 10);
  Message("Writing configuration...");
  for (const int number : ESPWriteOrder()) {
    // Only entries whose changed flag is set are sent, in ESPWriteOrder; a negative number stands
    // for the nick name string, the others for integers.
    if (!ESPWriteFlagged(vars.ChangedFlags, number)) continue;
    const std::string command = number < 0 ? WriteESPStringCommand(0, vars.NickName)
                                           : WriteESPIntegerCommand(number, *ESPIntegerToWrite(vars, number));
    const TConfigResult result = Send(command);
    // The first failed send ends the write, and commands sent before it may already be queued.
    if (result != cr_NoErr) return result;
    Progress(TProgressKind::Step, 1);
  }
  return cr_NoErr;
}

// ---- Waiting for the counter --------------------------------------------------------------

TConfigResult TConfigThread::WaitForReset(bool resetCommandFailed) {
  switch (FJob.Target.ConnectionType) {
    case ctSerial:
      return WaitSerial();
    case ctUSB:
      return WaitUSB();
    case ctNetwork:
      return WaitNetwork(resetCommandFailed);
    default:
      // The simulated counter keeps its connection through a reset.
      FServices.Link->Close();
      return cr_NoErr;
  }
}

TConfigResult TConfigThread::WaitSerial() {
  Message("Waiting for device reset...");
  // Up to 600 polls 100 ms apart (about 60 s) for ESP counters and 50 (about 5 s) for ColdFire; a
  // cancel ends the loop early.
  const int polls = FJob.Target.IsESP ? 600 : 50;
  bool interrupted = false;
  for (int i = 0; i < polls && !interrupted; ++i) {
    interrupted = FServices.Link->TransferInterrupted();
    if (!interrupted && Pause(100)) break;
  }
  FServices.Link->Close();
  // Without an interruption the counter is taken as not reset.
  if (!interrupted) return cr_ResetFailed;
  // After the interruption another 5 s pass before success is returned.
  Pause(5000);
  return cr_NoErr;
}

TConfigResult TConfigThread::WaitUSB() {
  TUsbResetWait* wait = FServices.UsbWait;
  // Without a USB wait the reset cannot be watched, so it counts as failed.
  if (wait == nullptr) {
    FServices.Link->Close();
    return cr_ResetFailed;
  }
  // The wait is begun before the link closes and stays begun until DeviceState has been read.
  wait->Begin();
  Message("Waiting for device reset...");
  FServices.Link->Close();
  // Up to 600 (ESP) or 50 waits of 100 ms on the USB event, ended early by the event or by a
  // cancel.
  const int waits = FJob.Target.IsESP ? 600 : 50;
  for (int i = 0; i < waits && !Cancelled(); ++i) {
    if (wait->Event().WaitFor(100)) break;
  }
  const TQM_WaitState state = wait->DeviceState();
  wait->End();
  switch (state) {
    case waitAttached:
      Message("...announced");
      return cr_NoErr;
    case waitDetachedAttach:
      // A detach followed by a fresh attach means the device is being installed, which is reported
      // as a timeout.
      Message("Device will be installed. This may take some time");
      return cr_Device_Timeout;
    default:
      return cr_ResetFailed;
  }
}

TConfigResult TConfigThread::WaitNetwork(bool resetCommandFailed) {
  IPinger* pinger = FServices.Pinger;
  const auto resolve = [&](const std::string& name) {
    return FServices.Resolve ? FServices.Resolve(name) : std::vector<std::string>();
  };
  // The old address comes from the open string; a name instead of an IPv4 address is resolved and
  // its first result pinged.
  const std::string oldAddress = NetworkAddressOf(FJob.Target.OpenString);
  std::vector<std::string> oldCandidates = {oldAddress};
  if (!ParseIPv4(oldAddress)) oldCandidates = resolve(oldAddress);
  const std::optional<uint32_t> pingAddress =
      oldCandidates.empty() ? std::nullopt : ParseIPv4(oldCandidates.front());

  Message("Waiting for device reset...");
  // With no pinger or no address to ping, the wait for the counter to go down is skipped.
  bool stopped = pinger == nullptr || !pingAddress;
  // The old address is pinged up to 350 times with 50 ms pauses; the first unanswered echo means
  // the counter went down.
  for (int i = 0; i < 350 && !stopped && !Cancelled(); ++i) {
    if (!pinger->Echo(*pingAddress, kPingTimeoutMs).Ok()) {
      stopped = true;
    } else {
      Pause(50);
    }
  }
  // If the old address kept answering, the reset counts as failed unless the reset command itself
  // failed.
  if (!stopped && !resetCommandFailed) return cr_ResetFailed;

  std::vector<std::string> candidates;
  const std::string& newHost = FJob.NewParts.NewHost;
  if (!newHost.empty()) candidates = resolve(newHost);
  if (candidates.empty()) {
    candidates.push_back(!FJob.NewParts.NewIP.empty() ? FJob.NewParts.NewIP
                         : !oldCandidates.empty()     ? oldCandidates.front()
                                                      : oldAddress);
  }
  for (const std::string& candidate : candidates) {
    const std::optional<uint32_t> address = ParseIPv4(candidate);
    // Candidates that are not IPv4 text are skipped.
    if (!address || pinger == nullptr) continue;
    Message("Waiting for device IP " + candidate + "...");
    // Each candidate gets up to 30 echoes, each bounded by kPingTimeoutMs.
    for (int i = 0; i < 30 && !Cancelled(); ++i) {
      if (pinger->Echo(*address, kPingTimeoutMs).Ok()) {
        Message("...resetted");
        // The answering address is recorded only when it came from a new host name.
        if (!newHost.empty()) FOutcome.AnsweringIP = candidate;
        return cr_NoErr;
      }
    }
  }
  return cr_ResetFailed;
}

// ---- Helpers ------------------------------------------------------------------------------

TConfigResult TConfigThread::Send(const std::string& command) {
  // A cancelled job sends nothing and fails as cr_Error.
  if (Cancelled()) return cr_Error;
  std::string error;
  if (FServices.Link->SendCommand(command, error)) {
    // Every command is logged as hex, whether or not it was sent.
    Log("TConfigThread.Send {" + BytesToHex(command) + "}");
    return cr_NoErr;
  }
  Log("TConfigThread.Send {" + BytesToHex(command) + "} failed: " + error);
  return cr_Device_WriteError;
}

TConfigResult TConfigThread::AwaitData(size_t count, int pollMs, int limitMs, std::string& data) {
  // The limit is time, not a count of polls: a read that drives the
  // transport may itself wait.
  const int64_t start = FServices.Clock->MonotonicMs();
  int got = 0;
  for (;;) {
    data.clear();
    got = FServices.Link->ReadServiceData(count, data);
    // The loop ends on any answer or failure from the link or once the time limit has passed; each
    // empty poll advances the progress bar by one step.
    if (got != 0 || FServices.Clock->MonotonicMs() - start >= limitMs) break;
    Progress(TProgressKind::Step, 1);
    if (Pause(pollMs)) return cr_Error;
  }
  // Success needs exactly `count` bytes; a short answer counts as a timeout, just like no answer,
  // and a negative read is a read error.
  if (got > 0 && static_cast<size_t>(got) == count && data.size() == count) return cr_NoErr;
  return got < 0 ? cr_Device_ReadError : cr_Device_Timeout;
}

TConfigResult TConfigThread::AwaitString(std::string& text) {
  const int64_t start = FServices.Clock->MonotonicMs();
  for (;;) {
    text.clear();
    const int status = FServices.Link->ReadServiceString(text);
    // Any status other than 1 is a read error at once, while an empty text keeps polling every 10
    // ms until kReplyTimeoutMs.
    if (status != 1) return cr_Device_ReadError;
    if (!text.empty()) return cr_NoErr;
    if (FServices.Clock->MonotonicMs() - start >= kReplyTimeoutMs) return cr_Device_Timeout;
    if (Pause(10)) return cr_Error;
  }
}

TConfigResult TConfigThread::WaitQueueEmpty() {
  IConfigLink& link = *FServices.Link;
  // The limit is fixed from the queue length at the start, so commands queued later do not extend
  // it.
  const int64_t limit = QueueWaitLimitMs(link.PendingCommands());
  const int64_t start = FServices.Clock->MonotonicMs();
  while (link.PendingCommands() > 0) {
    if (FServices.Clock->MonotonicMs() - start >= limit) return cr_Device_Timeout;
    // The queue is checked every 1 ms.
    if (Pause(1)) return cr_Error;
  }
  return cr_NoErr;
}

// True when the cancel event was set during the wait, which every caller treats as a cancel.
bool TConfigThread::Pause(int64_t ms) { return FCancel.WaitFor(ms); }

void TConfigThread::Message(const std::string& text) {
  Log("TConfigThread: " + text);
  // Each message goes to the debug log and, when there is a sink, to the sink.
  if (FServices.Sink) FServices.Sink->ConfigMessage(text);
}

void TConfigThread::Progress(TProgressKind kind, int value) {
  if (FServices.Sink) FServices.Sink->ConfigProgress(kind, value);
}

void TConfigThread::Log(const std::string& text) const {
  if (LogActive(FServices.LogId)) LogDebug(FServices.LogId, text);
}

std::string TConfigThread::FailureText(TConfigResult result) {
  // Any result other than a read error is described as "Timeout".
  return result == cr_Device_ReadError ? "Read error" : "Timeout";
}

}  // namespace orb
