/*
 * Runs one USB-CDC port for every session of the program that uses it. A worker thread, or in
 * context-tool mode the caller through Write and Read, takes commands from one shared queue and
 * writes them together with the user-switch commands a several-user counter needs. It reads either
 * CDC blocks with a fixed header or an ESP byte stream found by its magic, and routes each block
 * to the session of the user it names, moving a joining session from FNewDevices into one of the
 * four FDevices slots on its first block. Sessions are called outside FLockObj but under the
 * delivery mark (FDelivering), so RemoveDevice can wait until no block is going into a leaving
 * session. TQM_UsbThreadList keeps one thread per path for the process, shares it only after the
 * counter reported several users, and closes it when its last session leaves.
 */
#include "devices/usb/QM_UsbThread.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "debuglog/LogUnit.h"
#include "devices/network/CDCBlockHeader.h"
#include "devices/network/ManagementRequests.h"
#include "devices/serial/ESPBufferAddress.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/PortCommands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// User id of a session that has no counter user yet; WaitingFor picks such sessions after the ones
// already numbered.
constexpr uint8_t kNoUser = 255;
constexpr int kWriteMsPerByte = 20;
constexpr uint16_t kErrorReport = 0x7FFA;
constexpr uint16_t kVersionMessage = 0x7001;

// Views the bytes as chars without copying, so text searches such as find can run on binary
// payloads; the view is valid only while the span is.
std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Yields 0 past the end, so short or empty commands can be tested byte by byte; ByteAt("", 0) is
// 0.
uint8_t ByteAt(std::string_view text, size_t at) { return at < text.size() ? static_cast<uint8_t>(text[at]) : 0; }

// Every non-empty command except the register command needs the counter on the session's user; a
// register goes out without a switch.
bool SwitchesUser(std::string_view command) { return !command.empty() && ByteAt(command, 0) != port_cmd::kRegister; }

// A resumption of one user (0x85 't'..'w') or a stop: the counter must be
// on the right user even when the last command was this session's.
bool AlwaysSwitches(std::string_view command) {
  if (ByteAt(command, 0) != port_cmd::kUserCommand) return false;
  const uint8_t second = ByteAt(command, 1);
  // Only a six-byte user command whose second byte is 't'..'w' counts as a per-user resumption; a
  // stop matches by its second byte at any length.
  return second == port_cmd::kStop || (command.size() == 6 && second >= 't' && second <= 'w');
}

// Callers pass kSwitchUserBase plus a user 1..4 to get the command that selects that user.
std::string UserCommand(uint8_t second) {
  return {static_cast<char>(port_cmd::kUserCommand), static_cast<char>(second)};
}

// The counter's refusal of one user too many: a 21- or 37-byte 0x7FFA
// error report that says so.
bool TooManyUsersReport(std::span<const uint8_t> payload) {
  // Testing the size first also ensures payload[0] and payload[1] exist; the two bytes are read
  // big-endian, so 0x7F, 0xFA give 0x7FFA.
  return (payload.size() == 21 || payload.size() == 37) && (payload[0] << 8 | payload[1]) == kErrorReport &&
         AsText(payload).find("Too Many") != std::string_view::npos;
}

}  // namespace

// Names for log lines only; a value outside the enum gives "?".
std::string_view LoginStateName(TLoginState state) {
  switch (state) {
    case ls_waitBufferCleared: return "waitBufferCleared";
    case ls_waitVersion: return "waitVersion";
    case ls_registered: return "registered";
  }
  return "?";
}

// Pause in ms that CommandWritten hands to the owner after a command went out; the first rule that
// matches wins. A service command with '%' gives 30 on either family, one with '2' gives 50 only
// on ESP, any other ESP command 5 and any other CDC command 0.
int PortCommandDelayMs(std::string_view command, bool esp) {
  const uint8_t first = ByteAt(command, 0);
  const uint8_t second = ByteAt(command, 1);
  const bool service = first == port_cmd::kUserCommand && command.size() >= 2;
  if (first == 0x02 || first == 0x03 || (service && (second == '#' || second == 'C'))) return 20;  // FRAM
  if (service && second == '%') return 30;                                                          // store
  if (!esp) return 0;
  return service && second == '2' ? 50 : 5;  // partition switch
}

// Number of empty reads NothingReceived tolerates before ending the port. ESP scales to about 3000
// ms of empty reads, so a 100 ms read timeout gives 30; CDC allows 5; context-tool mode multiplies
// by 30, giving 900 and 150. The max(1, ...) keeps a zero timeout from dividing by zero.
int TimeoutCountLimit(bool esp, int readTimeoutMs, bool contextTool) {
  const int limit = esp ? 3000 / std::max(1, readTimeoutMs) : 5;
  return contextTool ? limit * 30 : limit;
}

// The creating session is both the owner and the first joining session; it waits in FNewDevices
// until a block names its user. The default pause sleeps the calling thread; another TUsbPause can
// replace it.
TQM_UsbThread::TQM_UsbThread(int logId, std::string path, IUsbSession& owner, int readTimeoutMs, IClock& clock,
                             bool contextTool, TUsbPause pause)
    : FLogId(logId),
      FPath(std::move(path)),
      FReadTimeoutMs(readTimeoutMs),
      FClock(clock),
      FContextTool(contextTool),
      FPause(pause ? std::move(pause)
                   : TUsbPause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })),
      FOwner(&owner) {
  FNewDevices.push_back(&owner);
  FDeviceCount = 1;
}

// Stops and joins the worker and sends what is still queued before the port closes.
TQM_UsbThread::~TQM_UsbThread() { Close(); }

void TQM_UsbThread::Log(std::string_view line) const { LogDebug(FLogId, line); }

// Only stores the line; every call here holds FLockObj, and FlushNotes logs the lines later
// outside it.
void TQM_UsbThread::Note(std::string line) { FNotes.push_back(std::move(line)); }

// Swapping the list out under the lock keeps the logging itself outside FLockObj.
void TQM_UsbThread::FlushNotes() {
  std::vector<std::string> notes;
  {
    std::lock_guard lock(FLockObj);
    notes.swap(FNotes);
  }
  for (const std::string& line : notes) Log(line);
}

// A failed open marks the thread ended at once, so Write returns false and Ended reports it. In
// context-tool mode no thread starts and Write and Read drive the port.
TTtyResult TQM_UsbThread::Start() {
  const TTtyResult opened = FPort.Open(FPath, 115200);
  if (!opened.Ok()) {
    FEnded = true;
    return opened;
  }
  FPort.SetReadTimeout(FReadTimeoutMs);
  FPort.SetWriteMsPerByte(kWriteMsPerByte);
  if (!FContextTool) FThread.Start("QM_UsbThread", [this](std::stop_token stop) { Run(stop); });
  return opened;
}

// One context-tool send step: at most one queued command goes out; false once the port has ended.
bool TQM_UsbThread::Write() {
  if (!FEnded) SendNextCommand();
  FlushNotes();
  return !FEnded;
}

// Context-tool read: the loop stops at the first read that got bytes, or after one empty CDC read.
// When DetectPeer just switched to ESP, further ESP reads follow in the same call so the bytes
// that held the magic are taken apart.
void TQM_UsbThread::Read() {
  for (int tries = 0; tries < kContextToolEspReads && !FEnded; ++tries) {
    const bool esp = FEsp;
    const bool got = esp ? ReadESP() : ReadCDCBlock();
    // A CDC block is one read; the first bytes may tell an ESP counter.
    if (got || (!esp && !FEsp)) break;
  }
  FlushNotes();
}

// The order matters: the stop request and Cancel wake a blocking read so Join can return, and
// ResetCancel lets the port be written again from this thread. The loop ends when the queue is
// empty, the port is closed or a write failure sets FEnded.
void TQM_UsbThread::Close() {
  FThread.RequestStop();
  FPort.Cancel();
  FThread.Join();
  FPort.ResetCancel();
  // The thread is gone: the stops queued last go out from here.
  while (FPort.IsOpen() && !FEnded && GetPendingCmdsCount() > 0) SendNextCommand();
  FlushNotes();
  FPort.Close();
  FEnded = true;
}

// ---- Sessions (any thread) ---------------------------------------------------------

void TQM_UsbThread::AddDevice(IUsbSession& session) {
  // The new session waits in FNewDevices until a block names its user; the count includes waiting
  // sessions.
  std::lock_guard lock(FLockObj);
  FNewDevices.push_back(&session);
  ++FDeviceCount;
}

// Callers hold FLockObj. At most one log-off per user is queued; it has no session, so
// DeleteCommands and the erase in RemoveDevice keep it, and a nonzero LogOffUser makes
// SendNextCommand switch and stop rather than write the text, which serves only the log line.
void TQM_UsbThread::QueueLogOff(uint8_t user) {
  const bool queued = std::any_of(FCmdList.begin(), FCmdList.end(),
                                  [&](const TCommand& command) { return command.LogOffUser == user; });
  if (!queued) FCmdList.push_back({nullptr, "UserID=" + IntToText(user), user});
}

int TQM_UsbThread::RemoveDevice(IUsbSession& session) {
  std::unique_lock lock(FLockObj);
  bool found = false;
  // Clears every slot that holds the session.
  for (IUsbSession*& slot : FDevices) {
    if (slot == &session) {
      slot = nullptr;
      found = true;
    }
  }
  const auto waiting = std::find(FNewDevices.begin(), FNewDevices.end(), &session);
  if (waiting != FNewDevices.end()) {
    FNewDevices.erase(waiting);
    found = true;
  }
  // An unknown session leaves the count unchanged; Release closes the thread only when this
  // returns 0.
  if (!found) return FDeviceCount;
  --FDeviceCount;
  // The session's stop outlives it: on a counter of several users as the
  // log-off of its user, whose late blocks are then no orphans. So does
  // the end of a context-tool mode.
  const bool stopQueued = std::any_of(FCmdList.begin(), FCmdList.end(), [&](const TCommand& command) {
    return command.Session == &session && command.Text == port_cmd::kStopCommand;
  });
  // The leave-context-tool command is detached from the session, so the erase below keeps it while
  // removing the session's other commands.
  for (TCommand& command : FCmdList)
    if (command.Session == &session && command.Text == port_cmd::kLeaveContextTool) command.Session = nullptr;
  std::erase_if(FCmdList, [&](const TCommand& command) { return command.Session == &session; });
  const uint8_t user = session.UsbUserId();
  // On a several-user counter the stop becomes a log-off of the session's user 1..4, and
  // FClosedDevices records that user while other sessions remain, so Target and EspTarget drop one
  // late block of it rather than treat it as an orphan. Otherwise a plain stop without a session
  // is queued.
  if (stopQueued) {
    if (FMultiUSB && user >= 1 && user <= 4) {
      QueueLogOff(user);
      if (FDeviceCount > 0) FClosedDevices.push_back(user);
    } else {
      FCmdList.push_back({nullptr, std::string(port_cmd::kStopCommand)});
    }
  }
  // Without this the next command of another session could be judged as coming from the same
  // session and skip its user switch.
  if (FLastCmdDevice == &session) FLastCmdDevice = nullptr;
  // Ownership passes to the first occupied slot, else to the first waiting session; with none left
  // FOwner stays nullptr and DelayRuns applies no pause.
  if (FOwner == &session) {
    FOwner = nullptr;
    for (IUsbSession* slot : FDevices)
      if (slot != nullptr && FOwner == nullptr) FOwner = slot;
    if (FOwner == nullptr && !FNewDevices.empty()) FOwner = FNewDevices.front();
  }
  // No block goes into the session once this returns.
  FDeliveryDone.wait(lock, [&] { return std::find(FDelivering.begin(), FDelivering.end(), &session) == FDelivering.end(); });
  if (FDeviceCount == 0) Note("TQM_UsbThread.RemoveDevice: last device -> Close");
  return FDeviceCount;
}

// A session counts as served while it holds a slot or is still waiting.
bool TQM_UsbThread::HasDevice(const IUsbSession& session) const {
  std::lock_guard lock(FLockObj);
  return Serves(&session);
}

IUsbSession* TQM_UsbThread::Owner() const {
  std::lock_guard lock(FLockObj);
  return FOwner;
}

// Empty commands are dropped; all sessions share one queue sent in FIFO order.
void TQM_UsbThread::AddCommand(std::string_view command, IUsbSession& session) {
  if (command.empty()) return;
  std::lock_guard lock(FLockObj);
  FCmdList.push_back({&session, std::string(command)});
}

// Only this session's commands go; log-offs and plain stops without a session stay queued.
void TQM_UsbThread::DeleteCommands(const IUsbSession& session) {
  std::lock_guard lock(FLockObj);
  std::erase_if(FCmdList, [&](const TCommand& command) { return command.Session == &session; });
}

int TQM_UsbThread::GetPendingCmdsCount() const {
  std::lock_guard lock(FLockObj);
  return static_cast<int>(FCmdList.size());
}

TQM_UsbThread::TEnd TQM_UsbThread::EndReason() const {
  std::lock_guard lock(FLockObj);
  return FEnd;
}

// Each call overwrites FEnd, so the last reason is the one EndReason reports; FEnded is set after
// the lock is released.
void TQM_UsbThread::End(int systemError, std::string message) {
  Log("TQM_UsbThread: " + message);
  {
    std::lock_guard lock(FLockObj);
    FEnd = {systemError, std::move(message)};
  }
  FEnded = true;
}

// ---- Writing ---------------------------------------------------------------------------

void TQM_UsbThread::Run(std::stop_token stop) {
  // Kept so ReadFailed can tell Close's cancel of a read from a real failure. Each turn sends at
  // most one command, then does one read that blocks up to the read timeout, which paces the loop.
  FStop = stop;
  while (!stop.stop_requested() && !FEnded) {
    SendNextCommand();
    if (!FEnded) {
      if (FEsp) {
        ReadESP();
      } else {
        ReadCDCBlock();
      }
    }
    FlushNotes();
  }
}

// Bytes are counted even when the write is partial. A semaphore time-out ends the port with 121
// and the command in hex, any other error with the port's own code; after false, FEnded is set.
bool TQM_UsbThread::WriteBytes(std::string_view command) {
  const TTtyResult written = FPort.Write({reinterpret_cast<const uint8_t*>(command.data()), command.size()});
  FBytesWritten += written.Count;
  if (written.Ok()) return true;
  if (written.Error == TSysErr::kSemTimeout) {
    End(121, "Sending command Timeout, requested=" + IntToText(static_cast<int64_t>(command.size())) +
                 ", written=" + IntToText(static_cast<int64_t>(written.Count)) + ", data=" + BytesToHex(command));
  } else {
    End(written.Code(), "Sending command failed: " + written.Text());
  }
  return false;
}

// True means this round sends nothing. The owner's pacing delay is asked under the delivery mark;
// zero lets the command go.
bool TQM_UsbThread::DelayRuns() {
  int delay = 0;
  IUsbSession* owner = nullptr;
  {
    std::unique_lock lock(FLockObj);
    if (FCmdList.empty()) return true;
    owner = FOwner;
    if (owner == nullptr) return false;
    // Asked without the lock (the pacing logs), under the delivery mark.
    Deliver(lock, owner, [&](IUsbSession& session) { delay = session.UsbDelayNextCmdMs(); });
  }
  if (delay == 0) return false;
  // Clears the pause only if the owner is still the one that was asked, so a new owner's pacing is
  // not reset.
  const auto endDelay = [&] {
    std::unique_lock lock(FLockObj);
    if (FOwner == owner) Deliver(lock, owner, [](IUsbSession& session) { session.SetUsbDelayNextCmdMs(0); });
  };
  // An ESP counter's run-out pause answers 1: nothing is awaited after it.
  if (FEsp && delay == 1) {
    endDelay();
    return false;
  }
  // Outside context-tool mode the value stays set, so each loop turn skips the send while the
  // owner reports a nonzero delay.
  if (!FContextTool) {
    Log("TQM_UsbThread.SendNextCommand: delay cmd ms=" + IntToText(delay));
    return true;
  }
  // In context-tool mode the pause runs here, in the caller, and is cleared before the command
  // goes out.
  FPause(delay);
  endDelay();
  return false;
}

// Only the head command is checked, so one session awaiting an answer other than none or login
// holds back everything queued behind it; commands without a session never wait.
bool TQM_UsbThread::HeadWaitsForAnswer() {
  std::unique_lock lock(FLockObj);
  if (FCmdList.empty() || FCmdList.front().Session == nullptr) return false;
  IUsbSession* head = FCmdList.front().Session;
  TCmdResponseType awaited = crt_none;
  Deliver(lock, head, [&](IUsbSession& session) { awaited = session.UsbAwaitedResponse(); });
  // A login lets the session's commands pass: the version report ends it.
  if (awaited == crt_none || awaited == crt_login) return false;
  Log("TQM_UsbThread.SendNextCommand: wait CmdResponse " + CmdResponseTypeName(awaited));
  return true;
}

void TQM_UsbThread::SendNextCommand() {
  if (DelayRuns() || HeadWaitsForAnswer()) return;
  TCommand command;
  uint8_t switchTo = 0;
  {
    std::lock_guard lock(FLockObj);
    if (FCmdList.empty()) return;
    command = std::move(FCmdList.front());
    FCmdList.pop_front();
    IUsbSession* session = command.Session;
    if (session != nullptr) {
      const uint8_t first = ByteAt(command.Text, 0);
      // A refused session's commands are dropped, except its register and stop commands.
      if (session->UsbRefused() && first != port_cmd::kRegister && command.Text != port_cmd::kStopCommand) {
        Note("TQM_UsbThread.SendNextCommand TooManyUsers, Kdo abweisen: " + BytesToHex(command.Text));
        return;
      }
      // On a several-user counter a switch goes first when the previous command came from another
      // session, after a log-off moved the counter, or for resumptions and stops. A session of
      // user 2 sending two commands in a row switches before the first only.
      const uint8_t user = session->UsbUserId();
      if (FMultiUSB && user >= 1 && user <= 4 && SwitchesUser(command.Text) &&
          (session != FLastCmdDevice || FUserLoggedOff || AlwaysSwitches(command.Text)))
        switchTo = user;
      FLastCmdDevice = session;
      if (switchTo != 0) FUserLoggedOff = false;
    }
  }
  // A log-off writes the switch to that user, pauses and writes the stop; CommandWritten is not
  // called, so no pacing delay is set. Clearing FLastCmdDevice and setting FUserLoggedOff makes
  // the next session command switch again.
  if (command.LogOffUser != 0) {
    // An orphaned user, or one whose session left: switch to it and stop it.
    Log("TQM_UsbThread.SendNextCommand: log off " + command.Text);
    if (WriteBytes(UserCommand(port_cmd::kSwitchUserBase + command.LogOffUser))) {
      FPause(kSwitchPauseMs);
      WriteBytes(port_cmd::kStopCommand);
    }
    std::lock_guard lock(FLockObj);
    FLastCmdDevice = nullptr;
    FUserLoggedOff = true;
    return;
  }
  // Pauses go on both sides of the switch; a failed write has ended the port and the command is
  // dropped.
  if (switchTo != 0) {
    FPause(kSwitchPauseMs);
    if (!WriteBytes(UserCommand(port_cmd::kSwitchUserBase + switchTo))) return;
    FPause(kSwitchPauseMs);
  }
  if (!WriteBytes(command.Text)) return;
  // Reached only when the command was fully written.
  CommandWritten(command.Text, command.Session);
}

void TQM_UsbThread::CommandWritten(std::string_view command, IUsbSession* session) {
  const uint8_t first = ByteAt(command, 0);
  // Start time for the ESP login time-out checked in NothingReceived.
  if (first == port_cmd::kRegister) FLoginTicks = FClock.MonotonicMs();
  // An ESP resume with 's' carries a big-endian address in bytes 2..5; bytes 00 00 10 00 give
  // 0x1000. It becomes the expected address, and FReconnecting makes HandleESPBlock ignore blocks
  // at other addresses for kRepeatAddrTimeoutMs.
  if (first == port_cmd::kEspResume && command.size() == 6 && command[1] == 's') {
    // The stream is to go on from here; blocks elsewhere are waited out.
    FRepeatAddr = LoadBE32(reinterpret_cast<const uint8_t*>(command.data()) + 2);
    FRepeatKnown = true;
    FReconnecting = true;
    FRepeatAddrTicks = FClock.MonotonicMs();
  }
  // The pause goes to the owner, whatever session sent the command, because DelayRuns consults
  // only the owner.
  const int delay = PortCommandDelayMs(command, FEsp);
  if (delay != 0) {
    std::unique_lock lock(FLockObj);
    if (FOwner != nullptr) Deliver(lock, FOwner, [&](IUsbSession& owner) { owner.SetUsbDelayNextCmdMs(delay); });
  }
  if (session == nullptr) return;
  // The session may have left while its command went out.
  std::unique_lock lock(FLockObj);
  if (!Serves(session)) return;
  Deliver(lock, session, [&](IUsbSession& target) { target.UsbCommandWritten(command); });
}

// Callers hold FLockObj.
bool TQM_UsbThread::Serves(const IUsbSession* session) const {
  return std::find(std::begin(FDevices), std::end(FDevices), session) != std::end(FDevices) ||
         std::find(FNewDevices.begin(), FNewDevices.end(), session) != FNewDevices.end();
}

// ---- Reading ---------------------------------------------------------------------------

void TQM_UsbThread::ReadFailed(const TTtyResult& got) {
  // An aborted read after a stop request is Close's cancel and ends nothing; every other failure
  // ends the port with its code.
  if (got.Error != TSysErr::kOperationAborted || !FStop.stop_requested())
    End(got.Code(), "Reading from USB failed: " + got.Text());
}

// On ESP, a session still logging in that is not refused ends the port once a register command is
// older than kLoginTimeoutMs. Otherwise empty reads are counted; a full CDC block or a handled ESP
// block resets the count, and with a limit of 5 the sixth empty read in a row ends the port.
void TQM_UsbThread::NothingReceived() {
  if (FEsp) {
    bool loginWaits = false;
    {
      std::lock_guard lock(FLockObj);
      loginWaits = std::any_of(FNewDevices.begin(), FNewDevices.end(), [](const IUsbSession* session) {
        return session->UsbLoginState() != ls_registered && !session->UsbRefused();
      });
    }
    if (loginWaits && FLoginTicks != 0 && FClock.MonotonicMs() - FLoginTicks > kLoginTimeoutMs) {
      End(1460, "TQM_UsbThread.ReadESPNoReceive wait login expired: terminate Thread");
      return;
    }
  }
  const int limit = TimeoutCountLimit(FEsp, FReadTimeoutMs, FContextTool);
  if (++FTimeoutCount <= limit) return;
  if (FEsp) {
    End(1460, "TQM_UsbThread.ReadESPNoReceive timeout count (" + IntToText(limit) + ") expired: terminate Thread");
  } else {
    End(1460, "ReadCDCBlock: nothing received, terminate Thread");
  }
}

// The first bytes decide the family. A CDC magic at the start returns true and the same bytes go
// on as a CDC header. An ESP magic anywhere switches to ESP, keeps the bytes in FRemainingData and
// sets FEspUnread so the next ReadESP parses them even without new input; then false stops
// ReadCDCBlock. Without either magic the peer stays unknown and the next read tries again.
bool TQM_UsbThread::DetectPeer(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 4 && LoadBE32(bytes.data()) == kCDCMagic) {
    FPeerKnown = true;
    return true;
  }
  const size_t magic = AsText(bytes).find(esp_block::kMagic);
  if (magic == std::string_view::npos) {
    Log("TQM_UsbThread: no counter magic in " + BytesToHex(AsText(bytes)));
    return false;
  }
  FPeerKnown = true;
  FEsp = true;
  FEspUnread = true;
  FRemainingData.assign(bytes.begin(), bytes.end());
  Log("TQM_UsbThread: ESP counter");
  return false;
}

template <typename DeliverFn>
void TQM_UsbThread::Deliver(std::unique_lock<std::mutex>& lock, IUsbSession* session, DeliverFn deliver) {
  // Callers hold the lock; it is released when this returns, so guarded state must not be touched
  // afterwards without relocking. The callback runs unlocked so the session can call back in, such
  // as AddCommand, without a deadlock; the mark and notify_all let RemoveDevice wait for it.
  FDelivering.push_back(session);
  lock.unlock();
  deliver(*session);
  lock.lock();
  FDelivering.erase(std::find(FDelivering.begin(), FDelivering.end(), session));
  lock.unlock();
  FDeliveryDone.notify_all();
}

bool TQM_UsbThread::GetOwnerDelayNextCmdMs(const IUsbSession& asking, int& ms) {
  std::unique_lock lock(FLockObj);
  // False when there is no owner or the asking session is the owner itself; the caller then uses
  // its own pacing.
  if (FOwner == nullptr || FOwner == &asking) return false;
  Deliver(lock, FOwner, [&](IUsbSession& owner) { ms = owner.UsbDelayNextCmdMs(); });
  return true;
}

bool TQM_UsbThread::SetOwnerDelayNextCmdMs(const IUsbSession& asking, int ms) {
  std::unique_lock lock(FLockObj);
  if (FOwner == nullptr || FOwner == &asking) return false;
  Deliver(lock, FOwner, [&](IUsbSession& owner) { owner.SetUsbDelayNextCmdMs(ms); });
  return true;
}

// Callers hold FLockObj.
std::vector<IUsbSession*>::iterator TQM_UsbThread::WaitingFor(uint8_t userId) {
  // A joining session of this user first, then one that does not know its
  // user yet.
  const auto own = std::find_if(FNewDevices.begin(), FNewDevices.end(),
                                [&](IUsbSession* session) { return session->UsbUserId() == userId; });
  if (own != FNewDevices.end()) return own;
  return std::find_if(FNewDevices.begin(), FNewDevices.end(),
                      [&](IUsbSession* session) { return session->UsbUserId() == kNoUser; });
}

IUsbSession* TQM_UsbThread::Target(uint8_t userId) {
  // Blocks without a user 1..4 go to the owner; nullptr from here means the block is dropped.
  if (userId < 1 || userId > 4) return FOwner;
  IUsbSession*& slot = FDevices[userId - 1];
  if (slot != nullptr) return slot;
  const auto waiting = WaitingFor(userId);
  if (waiting == FNewDevices.end()) {
    const auto closed = std::find(FClosedDevices.begin(), FClosedDevices.end(), userId);
    // Only the first late block per closed entry is dropped quietly; a later one takes the orphan
    // path, where QueueLogOff adds no second log-off while one is still queued.
    if (closed != FClosedDevices.end()) {
      // A late block of a session that left: its log-off is under way.
      FClosedDevices.erase(closed);
      return nullptr;
    }
    // Nobody of ours is this user: an orphan of an earlier run is logged off.
    Note("TQM_UsbThread.ReadCDCBlock: orphaned user " + IntToText(userId) + " -> log off");
    QueueLogOff(userId);
    return nullptr;
  }
  slot = *waiting;
  FNewDevices.erase(waiting);
  // The session takes the number the counter gave, which may differ from the one it expected.
  if (slot->UsbUserId() != userId) {
    Note("### ReadCDCBlock: CF-UserID=" + IntToText(userId));
    slot->SetUsbUserId(userId);
  }
  return slot;
}

bool TQM_UsbThread::ReadCDCBlock() {
  std::array<uint8_t, kCDCHeaderSize> head{};
  // Set for each header read, so a block's header waits up to the full read timeout.
  FPort.SetReadTimeout(FReadTimeoutMs);
  TTtyResult got = FPort.Read(head);
  if (!got.Ok()) {
    ReadFailed(got);
    return false;
  }
  if (got.Count == 0) {
    NothingReceived();
    return false;
  }
  FReceived = true;
  if (!FPeerKnown && !DetectPeer(std::span<const uint8_t>(head).first(got.Count))) return true;
  // A header shorter than kCDCHeaderSize ends the port with 11; true because bytes did arrive.
  if (got.Count < head.size()) {
    End(11, "ReadCDCBlock: not enough bytes! requested=32, received=" + IntToText(static_cast<int64_t>(got.Count)));
    return true;
  }
  const TCDCBlockHeader header = TCDCBlockHeader::Parse(head);
  if (!header.Valid()) {
    Log("TQM_UsbThread.ReadCDCBlock: CDC-Header-Block has bad format " + header.Text());
    // A malformed header discards the pending input and reading goes on.
    FPort.Purge();
    return true;
  }
  std::vector<uint8_t>& block = FBlock;  // kept: no allocation per block
  block.resize(kCDCHeaderSize + header.Size());
  std::copy(head.begin(), head.end(), block.begin());
  got = FPort.Read(std::span<uint8_t>(block).subspan(kCDCHeaderSize));
  if (!got.Ok() || got.Count < header.Size()) {
    if (got.Ok())
      End(11, "ReadCDCBlock: not enough bytes! requested=" + IntToText(header.Size()) +
                  ", received=" + IntToText(static_cast<int64_t>(got.Count)));
    else
      End(got.Code(), "Reading from USB failed: " + got.Text());
    return true;
  }
  FTimeoutCount = 0;
  const uint32_t flags = header.Flags();
  // Once a block says several users, the port stays shared for its life, which lets GetThread add
  // sessions to it.
  if ((flags & cdc_flag::kSeveralUsers) != 0) FMultiUSB = true;
  const bool tools = (flags & cdc_flag::kToolsData) != 0;
  const std::span<const uint8_t> payload =
      std::span<const uint8_t>(block).subspan(kCDCHeaderSize + header.PayloadOffset(), header.ByteCount());
  std::unique_lock lock(FLockObj);
  // Tools data always go to the owner, whatever user the header names.
  IUsbSession* session = tools ? FOwner : Target(header.UserId());
  if (session == nullptr) return true;
  Deliver(lock, session, [&](IUsbSession& target) {
    // A too-many-users report from the counter refuses the session and is not delivered as a
    // block.
    if (!tools && TooManyUsersReport(payload)) {
      Log("ReadCDCBlock: Too Many Users");
      target.UsbTooManyUsers();
      return;
    }
    // The repeat address reaches the session before its block; UsbBlock gets the whole block,
    // header included.
    if ((flags & cdc_flag::kRepeatAddressValid) != 0) target.UsbRepeatAddress(header.StreamAddress());
    target.UsbBlock(block);
  });
  return true;
}

bool TQM_UsbThread::ReadESP() {
  std::array<uint8_t, kReadChunk> chunk{};
  // Takes whatever arrives within the read timeout, up to kReadChunk bytes.
  const TTtyResult got = FPort.ReadSome(chunk, FReadTimeoutMs);
  if (!got.Ok()) {
    ReadFailed(got);
    return false;
  }
  // The bytes that told the family are taken apart even when no more come.
  if (got.Count == 0 && !std::exchange(FEspUnread, false)) {
    NothingReceived();
    return false;
  }
  FRemainingData.insert(FRemainingData.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got.Count));
  // On the first receive the bytes before the magic are skipped; until a magic appears the bytes
  // keep piling up.
  if (FEspFirstReceive) {
    const size_t magic = AsText(FRemainingData).find(esp_block::kMagic);
    if (magic == std::string_view::npos) return true;
    if (magic > 0)
      Log("TQM_UsbThread.ReadESP first receive: skip " + IntToText(static_cast<int64_t>(magic)) +
          " bytes before magic -> " + BytesToHex(AsText(FRemainingData).substr(magic, 16)));
    FRemainingData.erase(FRemainingData.begin(), FRemainingData.begin() + static_cast<ptrdiff_t>(magic));
    FEspFirstReceive = false;
  }
  TESPSpanSource source(FRemainingData);
  TESPBlock block;
  // Reads every whole block now in the buffer; a bad format is logged only outside a reconnection
  // and reading goes on.
  for (;;) {
    const TESPReadResult result = FEspReader.Read(source, block);
    if (result == TESPReadResult::kNone) break;
    if (result == TESPReadResult::kBadFormat) {
      if (!FReconnecting) Log("Input data format error: Magic error in " + BytesToHex(FEspReader.BadBytes()));
      continue;
    }
    const std::string_view raw = FEspReader.LastBlock();
    HandleESPBlock(block, {reinterpret_cast<const uint8_t*>(raw.data()), raw.size()});
  }
  // Only the consumed bytes go, so a partial block stays for the next read.
  FRemainingData.erase(FRemainingData.begin(), FRemainingData.begin() + static_cast<ptrdiff_t>(source.Consumed()));
  std::lock_guard lock(FLockObj);
  // Orphaned users are logged off only once no session is waiting, since a waiting session might
  // still claim that user.
  if (!FNewDevices.empty() || FMissingDisconnects.empty()) return true;
  Note("TQM_UsbThread.ReadESP: MissingDisconnects.Count=" + IntToText(static_cast<int64_t>(FMissingDisconnects.size())) +
      " -> disconnect orphaned users");
  for (uint8_t user : FMissingDisconnects) QueueLogOff(user);
  FMissingDisconnects.clear();
  return true;
}

IUsbSession* TQM_UsbThread::EspTarget(uint8_t userId, const TESPBlock& block, IUsbSession*& refused) {
  // Callers hold FLockObj. No user for the block means the counter refused a login; the first
  // waiting session that is not yet refused is reported back through `refused`.
  if (userId == esp_address::kNoUser) {
    // The counter has no user left for a joining session.
    const auto waiting = std::find_if(FNewDevices.begin(), FNewDevices.end(),
                                      [](const IUsbSession* session) { return !session->UsbRefused(); });
    if (waiting != FNewDevices.end()) {
      Note("TQM_UsbThread.ReadESP: Too Many Users");
      refused = *waiting;
    }
    return nullptr;
  }
  IUsbSession*& slot = FDevices[userId - 1];
  if (slot != nullptr) return slot;
  const auto waiting = WaitingFor(userId);
  if (waiting != FNewDevices.end()) {
    IUsbSession* session = *waiting;
    // The login: the counter clears the new user's buffer, then the session
    // must see its version before any data.
    TLoginState state = session->UsbLoginState();
    // One login step per block: a cleared-buffer status moves waitBufferCleared to waitVersion, a
    // version message moves waitVersion to registered. A version message arriving in
    // waitBufferCleared changes nothing.
    if (state == ls_waitBufferCleared && block.Type == esp_block::kStatus && block.W == esp_block::kStatusCleared) {
      state = ls_waitVersion;
    } else if (state == ls_waitVersion && block.Type == esp_block::kMessage && block.W == kVersionMessage) {
      state = ls_registered;
    }
    if (state != session->UsbLoginState()) {
      session->SetUsbLoginState(state);
      Note("TQM_UsbThread.ReadESP: UserID=" + IntToText(userId) + " " + std::string(LoginStateName(state)));
    }
    if (state != ls_registered) {
      Note("TQM_UsbThread.ReadESP: target not registered");
      return nullptr;
    }
    slot = session;
    FNewDevices.erase(waiting);
    // The counter now serves this session's user, so the session's next command needs no switch.
    FLastCmdDevice = session;
    if (session->UsbUserId() != userId) session->SetUsbUserId(userId);
    // The user is no longer an orphan or a closed user.
    std::erase(FMissingDisconnects, userId);
    std::erase(FClosedDevices, userId);
    return session;
  }
  // A store reply for a user without a session goes to the lowest occupied slot; with no slot
  // filled it falls through.
  if (block.Type == esp_block::kStorage) {
    // A store reply of a user nobody has goes to the first user there is.
    for (size_t index = 0; index < 4; ++index) {
      if (FDevices[index] == nullptr) continue;
      Note("TQM_UsbThread.ReadESP NVS userId(" + IntToText(userId) + ") umbiegen auf FDevices[" +
          IntToText(static_cast<int64_t>(index)) + "]");
      return FDevices[index];
    }
  }
  const auto closed = std::find(FClosedDevices.begin(), FClosedDevices.end(), userId);
  if (closed != FClosedDevices.end()) {
    FClosedDevices.erase(closed);
    return nullptr;
  }
  // Each unknown user is recorded once; ReadESP logs them off later.
  if (std::find(FMissingDisconnects.begin(), FMissingDisconnects.end(), userId) == FMissingDisconnects.end()) {
    Note("TQM_UsbThread.ReadESP: missing disconnect UserID=" + IntToText(userId));
    FMissingDisconnects.push_back(userId);
  }
  return nullptr;
}

void TQM_UsbThread::HandleESPBlock(const TESPBlock& block, std::span<const uint8_t> raw) {
  const uint8_t user = esp_address::UserOfBlock(block.P);
  const uint32_t address = esp_address::OfBlock(block.P);
  std::unique_lock lock(FLockObj);
  // A block of an invalid user is skipped, but the expected address still moves past it.
  if (user > 4 && user != esp_address::kNoUser) {
    Note("TQM_UsbThread.ReadESP: Invalid user ID " + IntToText(user));
    FRepeatAddr = esp_address::Next(address, raw.size());
    return;
  }
  // Taken before EspTarget, so `registered` below is true only when this block filled the slot.
  const bool wasWaiting = user <= 4 && FDevices[user - 1] == nullptr;
  IUsbSession* refused = nullptr;
  IUsbSession* session = EspTarget(user, block, refused);
  if (refused != nullptr) Deliver(lock, refused, [](IUsbSession& target) { target.UsbTooManyUsers(); });
  if (session == nullptr) return;
  bool reconnectFailed = false;
  // A mismatch within kRepeatAddrTimeoutMs of a resume is ignored; after that it counts as a
  // failed reconnection; outside a reconnection it is only logged.
  if (FRepeatKnown && address != FRepeatAddr) {
    Note("TQM_UsbThread.ReadESP BufferPtr[" + IntToText(user) + "]: expected=0x" + IntToHex(FRepeatAddr, 8) +
        " found=0x" + IntToHex(address, 8));
    if (FReconnecting) {
      if (FClock.MonotonicMs() - FRepeatAddrTicks <= kRepeatAddrTimeoutMs) {
        Note("TQM_UsbThread.ReadESP BufferPtr[" + IntToText(user) + "]: ignore report during reconnect");
        return;
      }
      // The counter does not go on where it was: its stream starts anew here.
      reconnectFailed = true;
    }
  }
  // The accepted block sets the address the next block must start at.
  FReconnecting = false;
  FRepeatAddr = esp_address::Next(address, raw.size());
  FRepeatKnown = true;
  FTimeoutCount = 0;
  IUsbSession* owner = FOwner;
  const uint32_t ownerFeatures = owner != nullptr ? owner->UsbHardFeatures() : 0;
  const uint32_t next = FRepeatAddr;
  const bool registered = wasWaiting && FDevices[user - 1] == session;
  // The owner learns the counter's hard features once it is logged in.
  if (registered && session == owner && ownerFeatures == 0)
    FCmdList.push_back({owner, std::string(kReadHardFeatureCommand)});
  // The session learns of the reconnect state first, then its registration and the next address,
  // then gets the raw block.
  Deliver(lock, session, [&](IUsbSession& target) {
    if (reconnectFailed) {
      const bool cleared = block.Type == esp_block::kStatus && block.W == esp_block::kStatusCleared;
      target.UsbReconnectFailed(false, cleared);
    } else if (target.UsbReconnecting()) {
      target.UsbReconnectDone();
    }
    if (registered) target.UsbRegistered(ownerFeatures);
    target.UsbEspAddress(next);
    target.UsbBlock(raw);
  });
}

// ---- The process-wide list ------------------------------------------------------------

std::shared_ptr<TQM_UsbThread> TQM_UsbThreadList::GetThread(int logId, const std::string& path, IUsbSession& session,
                                                            int readTimeoutMs, IClock& clock, bool contextTool,
                                                            TQM_Result& result, std::string& message) {
  // One lock covers the search and the creation, so two sessions of one path get the same thread.
  std::lock_guard lock(FLock);
  // Ended threads are dropped, so a path whose port failed can be opened again.
  std::erase_if(FThreads, [](const std::shared_ptr<TQM_UsbThread>& thread) { return thread->Ended(); });
  // A context-tool session may only be the process's sole USB connection.
  if (contextTool && !FThreads.empty()) {
    result = QM_DLL_internalError;
    message = "No other USB connection allowed";
    return nullptr;
  }
  for (const std::shared_ptr<TQM_UsbThread>& thread : FThreads) {
    if (thread->Path() != path) continue;
    // A port is shared only after the counter reported several users; until then a second session
    // is refused.
    if (!thread->MultiUSB()) {
      result = QM_TooManyUser;
      message = "USB device is already in use";
      return nullptr;
    }
    thread->AddDevice(session);
    result = QM_No_Err;
    return thread;
  }
  auto thread = std::make_shared<TQM_UsbThread>(logId, path, session, readTimeoutMs, clock, contextTool);
  const TTtyResult opened = thread->Start();
  if (!opened.Ok()) {
    result = QM_System_Err;
    // Access denied on open is reported as a port in use.
    message = opened.Error == TSysErr::kAccessDenied ? "USB device is already in use" : opened.Text();
    return nullptr;
  }
  FThreads.push_back(thread);
  result = QM_No_Err;
  return thread;
}

void TQM_UsbThreadList::Release(const std::shared_ptr<TQM_UsbThread>& thread, IUsbSession& session) {
  if (!thread) return;
  bool last = false;
  {
    std::lock_guard lock(FLock);
    // Removing the session and dropping the list entry happen under one lock, so GetThread cannot
    // hand the closing thread to a new session.
    last = thread->RemoveDevice(session) == 0;
    if (last) std::erase(FThreads, thread);
  }
  // Joined outside the list's lock; the stop queued last goes out first.
  if (last) thread->Close();
}

size_t TQM_UsbThreadList::Count() const {
  std::lock_guard lock(FLock);
  return FThreads.size();
}

TQM_UsbThreadList& UsbThreadList() {
  // One list for the process, built on first use.
  static TQM_UsbThreadList list;
  return list;
}

}  // namespace orb
