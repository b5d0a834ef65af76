#include "devices/usb/QM_UsbThread.h"

#include <algorithm>
#include <array>

#include "debuglog/LogUnit.h"
#include "devices/network/CDCBlockHeader.h"
#include "platform/NumberFormat.h"
#include "protocol/PortCommands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr uint8_t kNoUser = 255;
constexpr int kWriteMsPerByte = 20;
constexpr std::string_view kLogOff = "UserID=";
constexpr uint16_t kErrorReport = 0x7FFA;

bool SwitchesUser(std::string_view command) {
  if (command.empty() || static_cast<uint8_t>(command[0]) == port_cmd::kRegister) return false;
  return true;
}

// A command that makes the counter drop its buffered data for the user.
bool InterruptsStream(std::string_view command) {
  const auto first = static_cast<uint8_t>(command[0]);
  return (first & 0x80) != 0 && first != port_cmd::kUserCommand && (first < 0xBC || first > 0xBF);
}

}  // namespace

int TimeoutCountLimit(bool esp, int readTimeoutMs, bool contextTool) {
  const int limit = esp ? 3000 / std::max(1, readTimeoutMs) : 5;
  return contextTool ? limit * 30 : limit;
}

TQM_UsbThread::TQM_UsbThread(int logId, std::string path, IUsbSession& owner, int readTimeoutMs)
    : FLogId(logId),
      FPath(std::move(path)),
      FReadTimeoutMs(readTimeoutMs),
      FTimeoutCountLimit(TimeoutCountLimit(false, readTimeoutMs, false)),
      FOwner(&owner) {
  FNewDevices.push_back(&owner);
  FDeviceCount = 1;
}

TQM_UsbThread::~TQM_UsbThread() { Close(); }

void TQM_UsbThread::Log(std::string_view line) const { LogDebug(FLogId, line); }

TTtyResult TQM_UsbThread::Start() {
  const TTtyResult opened = FPort.Open(FPath, 115200);
  if (!opened.Ok()) {
    FEnded = true;
    return opened;
  }
  FPort.SetReadTimeout(FReadTimeoutMs);
  FPort.SetWriteMsPerByte(kWriteMsPerByte);
  FThread.Start("QM_UsbThread", [this](std::stop_token stop) { Run(stop); });
  return opened;
}

void TQM_UsbThread::Close() {
  FThread.RequestStop();
  FPort.Cancel();
  FThread.Join();
  FPort.ResetCancel();
  FPort.Close();
  FEnded = true;
}

// ---- Sessions (any thread) ---------------------------------------------------------

void TQM_UsbThread::AddDevice(IUsbSession& session) {
  std::lock_guard lock(FLockObj);
  FNewDevices.push_back(&session);
  ++FDeviceCount;
}

int TQM_UsbThread::RemoveDevice(IUsbSession& session) {
  std::unique_lock lock(FLockObj);
  bool found = false;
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
  if (!found) return FDeviceCount;
  --FDeviceCount;
  std::erase_if(FCmdList, [&](const TCommand& command) { return command.Session == &session; });
  if (FLastCmdDevice == &session) FLastCmdDevice = nullptr;
  if (FOwner == &session) {
    FOwner = nullptr;
    for (IUsbSession* slot : FDevices)
      if (slot != nullptr && FOwner == nullptr) FOwner = slot;
    if (FOwner == nullptr && !FNewDevices.empty()) FOwner = FNewDevices.front();
  }
  // No block goes into the session once this returns.
  FDeliveryDone.wait(lock, [&] { return FDelivering != &session; });
  if (FDeviceCount == 0) Log("TQM_UsbThread.RemoveDevice: last device -> Close");
  return FDeviceCount;
}

bool TQM_UsbThread::HasDevice(const IUsbSession& session) const {
  std::lock_guard lock(FLockObj);
  return std::find(std::begin(FDevices), std::end(FDevices), &session) != std::end(FDevices) ||
         std::find(FNewDevices.begin(), FNewDevices.end(), &session) != FNewDevices.end();
}

IUsbSession* TQM_UsbThread::Owner() const {
  std::lock_guard lock(FLockObj);
  return FOwner;
}

void TQM_UsbThread::AddCommand(std::string_view command, IUsbSession& session) {
  if (command.empty()) return;
  std::lock_guard lock(FLockObj);
  FCmdList.push_back({&session, std::string(command)});
}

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

void TQM_UsbThread::End(int systemError, std::string message) {
  Log("TQM_UsbThread: " + message);
  {
    std::lock_guard lock(FLockObj);
    FEnd = {systemError, std::move(message)};
  }
  FEnded = true;
}

// ---- The thread ------------------------------------------------------------------------

void TQM_UsbThread::Run(std::stop_token stop) {
  while (!stop.stop_requested() && !FEnded) {
    SendNextCommand();
    if (!FEnded) ReadCDCBlock();
  }
  // A stop queued last (the last session's close) still goes out.
  if (!FEnded) SendNextCommand();
}

bool TQM_UsbThread::Write(std::string_view command) {
  const TTtyResult written = FPort.Write({reinterpret_cast<const uint8_t*>(command.data()), command.size()});
  if (written.Ok()) return true;
  if (written.Error == TSysErr::kSemTimeout) {
    End(121, "Sending command Timeout, requested=" + IntToText(static_cast<int64_t>(command.size())) +
                 ", written=" + IntToText(static_cast<int64_t>(written.Count)) + ", data=" + BytesToHex(command));
  } else {
    End(written.Code(), "Sending command failed: " + written.Text());
  }
  return false;
}

void TQM_UsbThread::SendNextCommand() {
  TCommand command;
  uint8_t switchTo = 0;
  {
    std::lock_guard lock(FLockObj);
    if (FCmdList.empty()) return;
    command = std::move(FCmdList.front());
    FCmdList.pop_front();
    if (command.Session != nullptr) {
      const uint8_t user = command.Session->UsbUserId();
      if (FMultiUSB && user >= 1 && user <= 4 && SwitchesUser(command.Text) && command.Session != FLastCmdDevice)
        switchTo = user;
      FLastCmdDevice = command.Session;
    }
  }
  if (command.Session == nullptr) {
    // A log-off: switch to the orphaned user and stop it.
    const int user = static_cast<int>(command.Text.back() - '0');
    Log("TQM_UsbThread.SendNextCommand: log off user " + IntToText(user));
    if (Write(std::string{static_cast<char>(port_cmd::kUserCommand), static_cast<char>(port_cmd::kSwitchUserBase + user)}))
      Write(std::string{static_cast<char>(port_cmd::kUserCommand), static_cast<char>(port_cmd::kStop)});
    std::lock_guard lock(FLockObj);
    FLastCmdDevice = nullptr;
    return;
  }
  if (switchTo != 0 && !Write(std::string{static_cast<char>(port_cmd::kUserCommand), static_cast<char>(port_cmd::kSwitchUserBase + switchTo)}))
    return;
  if (!Write(command.Text)) return;
  if (InterruptsStream(command.Text)) {
    std::lock_guard lock(FLockObj);
    const uint8_t user = command.Session->UsbUserId();
    if (user >= 1 && user <= 4) FIgnoreData[user - 1] = true;
  }
}

IUsbSession* TQM_UsbThread::Target(uint8_t userId) {
  if (userId < 1 || userId > 4) return FOwner;
  IUsbSession*& slot = FDevices[userId - 1];
  if (slot != nullptr) return slot;
  // A joining session takes the slot: its own user first, then one that
  // does not know its user yet.
  auto waiting = std::find_if(FNewDevices.begin(), FNewDevices.end(),
                              [&](IUsbSession* session) { return session->UsbUserId() == userId; });
  if (waiting == FNewDevices.end())
    waiting = std::find_if(FNewDevices.begin(), FNewDevices.end(),
                           [&](IUsbSession* session) { return session->UsbUserId() == kNoUser; });
  if (waiting == FNewDevices.end()) {
    // Nobody of ours is this user: an orphan of an earlier run is logged off.
    const std::string logOff = std::string(kLogOff) + static_cast<char>('0' + userId);
    const bool queued = std::any_of(FCmdList.begin(), FCmdList.end(),
                                    [&](const TCommand& command) { return command.Session == nullptr && command.Text == logOff; });
    if (!queued) {
      Log("TQM_UsbThread.ReadCDCBlock: orphaned user " + IntToText(userId) + " -> log off");
      FCmdList.push_back({nullptr, logOff});
    }
    return nullptr;
  }
  slot = *waiting;
  FNewDevices.erase(waiting);
  if (slot->UsbUserId() != userId) {
    Log("### ReadCDCBlock: CF-UserID=" + IntToText(userId));
    slot->SetUsbUserId(userId);
  }
  return slot;
}

template <typename Deliver>
void TQM_UsbThread::DeliverTo(uint8_t userId, bool tools, Deliver deliver) {
  IUsbSession* session = nullptr;
  {
    std::lock_guard lock(FLockObj);
    session = tools ? FOwner : Target(userId);
    if (session == nullptr) return;
    FDelivering = session;
  }
  deliver(*session);
  {
    std::lock_guard lock(FLockObj);
    FDelivering = nullptr;
  }
  FDeliveryDone.notify_all();
}

void TQM_UsbThread::ReadCDCBlock() {
  std::array<uint8_t, kCDCHeaderSize> head{};
  FPort.SetReadTimeout(FReadTimeoutMs);
  TTtyResult got = FPort.Read(head);
  if (!got.Ok()) {
    if (got.Error != TSysErr::kOperationAborted || !FThread.StopRequested())
      End(got.Code(), "Reading from USB failed: " + got.Text());
    return;
  }
  if (got.Count == 0) {
    if (++FTimeoutCount > FTimeoutCountLimit) End(1460, "ReadCDCBlock: nothing received, terminate Thread");
    return;
  }
  FReceived = true;
  if (got.Count < head.size()) {
    End(11, "ReadCDCBlock: not enough bytes! requested=32, received=" + IntToText(static_cast<int64_t>(got.Count)));
    return;
  }
  const TCDCBlockHeader header = TCDCBlockHeader::Parse(head);
  if (!header.Valid()) {
    Log("TQM_UsbThread.ReadCDCBlock: CDC-Header-Block has bad format " + header.Text());
    FPort.Purge();
    return;
  }
  std::vector<uint8_t>& block = FBlock;  // kept: no allocation per block
  block.resize(header.Size());
  got = FPort.Read(block);
  if (!got.Ok() || got.Count < block.size()) {
    if (got.Ok())
      End(11, "ReadCDCBlock: not enough bytes! requested=" + IntToText(header.Size()) +
                  ", received=" + IntToText(static_cast<int64_t>(got.Count)));
    else
      End(got.Code(), "Reading from USB failed: " + got.Text());
    return;
  }
  FTimeoutCount = 0;
  const uint32_t flags = header.Flags();
  if ((flags & cdc_flag::kSeveralUsers) != 0) FMultiUSB = true;
  const uint8_t user = header.UserId();
  const std::span<const uint8_t> payload =
      std::span<const uint8_t>(block).subspan(header.PayloadOffset(), header.ByteCount());
  const bool tools = (flags & cdc_flag::kToolsData) != 0;
  bool ignore = false;
  if (!tools && user >= 1 && user <= 4) {
    std::lock_guard lock(FLockObj);
    if ((flags & cdc_flag::kBufferCleared) != 0) FIgnoreData[user - 1] = false;
    ignore = FIgnoreData[user - 1];
  }
  DeliverTo(user, tools, [&](IUsbSession& session) {
    session.UsbBufferAmount(header.PendingAmount());
    if ((flags & cdc_flag::kBufferCleared) != 0) session.UsbBufferCleared();
    if (tools) {
      session.UsbToolsData(payload);
      return;
    }
    if (ignore || payload.empty()) return;
    // The counter's refusal of one user too many.
    if ((payload.size() == 21 || payload.size() == 37) && (payload[0] << 8 | payload[1]) == kErrorReport &&
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()).find("Too Many") != std::string_view::npos) {
      Log("ReadCDCBlock: Too Many Users");
      session.UsbTooManyUsers();
      return;
    }
    session.UsbData(payload);
  });
}

// ---- The process-wide list ------------------------------------------------------------

std::shared_ptr<TQM_UsbThread> TQM_UsbThreadList::GetThread(int logId, const std::string& path, IUsbSession& session,
                                                            int readTimeoutMs, TQM_Result& result, std::string& message) {
  std::lock_guard lock(FLock);
  std::erase_if(FThreads, [](const std::shared_ptr<TQM_UsbThread>& thread) { return thread->Ended(); });
  for (const std::shared_ptr<TQM_UsbThread>& thread : FThreads) {
    if (thread->Path() != path) continue;
    if (!thread->MultiUSB()) {
      result = QM_TooManyUser;
      message = "USB device is already in use";
      return nullptr;
    }
    thread->AddDevice(session);
    result = QM_No_Err;
    return thread;
  }
  auto thread = std::make_shared<TQM_UsbThread>(logId, path, session, readTimeoutMs);
  const TTtyResult opened = thread->Start();
  if (!opened.Ok()) {
    result = QM_System_Err;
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
  static TQM_UsbThreadList list;
  return list;
}

}  // namespace orb
