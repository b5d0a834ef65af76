/*
 * Runs the counters reached through one adapter channel: the first OpenPort for an IPcanApi
 * creates a TRackItem, gRacks keeps it only as a weak_ptr, and each open TQM_CANDeviceItem owns it
 * through FRack until ReleaseRack. The rack's reader thread polls Read and passes each extended
 * data frame, matched by receive ID, to that device's Frame. Frame feeds the device's frame
 * assembler, which calls back FamilyDetected, StreamBytes, StreamInterrupted or AllInUse on the
 * same thread. Opening connects the device's filters, waits for stray data or a refusal, and then
 * sends the register command. CheckDeviceClosed, on the report side, watches for a dead reader, a
 * silence or a reconnection, with gRacksLock always taken before a rack's FLock.
 */
#include "devices/can/QM_CANDevice.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <map>

#include "debuglog/LogUnit.h"
#include "devices/network/ManagementRequests.h"
#include "platform/NumberFormat.h"
#include "protocol/PortCommands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// Every adapter call in this file uses this one handle, so all racks and all counters of the
// process share the same bus.
constexpr uint16_t kChannel = pcan::kUsbBus1;
constexpr std::string_view kNotResponding = "Open device via CAN failed. Q+M device is not responding";

// One rack per adapter interface, shared by its counters.
std::mutex gRacksLock;  // lock rank 53, taken before a rack's lock
// Holds weak_ptrs so that the map never keeps a rack alive; an expired entry counts as no rack
// both in OpenPort and in CheckCAN.
std::map<IPcanApi*, std::weak_ptr<TRackItem>> gRacks;

// Compares case-insensitively with the size checked first: "rack" and "Rack" pass, and "Racks"
// fails on length before any character is compared.
bool IsRackName(std::string_view name) {
  constexpr std::string_view kRack = "RACK";
  return name.size() == kRack.size() &&
         std::equal(name.begin(), name.end(), kRack.begin(),
                    [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

// ---- The shared adapter channel -------------------------------------------------------

TRackItem::TRackItem(IPcanApi& api, int logId, int waitMs) : FApi(api), FLogId(logId), FWaitMs(waitMs) {}

// The reader is joined before Uninitialize, so no Read is still running on the channel when it is
// released.
TRackItem::~TRackItem() {
  FThread.Join();
  FApi.Uninitialize(kChannel);
  LogDebug(FLogId, "TRackItem.Destroy: CANDevice Uninitialized");
}

// Initialises only a channel that reports itself not initialised and reuses one that is already
// up; returns an empty string on success, and starts the reader only then.
std::string TRackItem::Start() {
  const uint32_t status = FApi.GetStatus(kChannel);
  if (status == pcan::kNotInitialized) {
    const uint32_t initialized = FApi.Initialize(kChannel, pcan::kBaud125k);
    if (pcan::IsNoAdapter(initialized)) return "No PCAN-USB device connected";
    if (initialized != pcan::kOk) {
      std::string text = "Initializing CAN device failed(";
      AppendIntHex(text, initialized, 1);
      return text + "): " + FApi.GetErrorText(initialized);
    }
  } else {
    LogDebug(FLogId, "CANDevice already initialized");
  }
  uint32_t autoReset = 0;
  // Bus-off auto reset is switched on only when it reads back as 0; if GetValue itself fails, the
  // step is skipped without an error.
  if (FApi.GetValue(kChannel, pcan::kBusOffAutoReset, autoReset) == pcan::kOk && autoReset == 0) {
    if (const uint32_t set = FApi.SetValue(kChannel, pcan::kBusOffAutoReset, 1); set != pcan::kOk)
      return "Configuring CAN device failed: SetAutoBusOff failed: (" + IntToText(set) + ")=" + FApi.GetErrorText(set);
  }
  // Clears frames already queued in the adapter, so that counters connecting later are not handed
  // old data.
  if (const uint32_t reset = FApi.Reset(kChannel); reset != pcan::kOk)
    return "Clearing PCAN buffer failed: (" + IntToText(reset) + ")=" + FApi.GetErrorText(reset);
  StartReader();
  return {};
}

// FThreadEnded is set only after Run has left its locked block, so this Join, called from Connect
// under FLock, waits only for a thread that no longer needs the lock.
void TRackItem::StartReader() {
  FThread.Join();
  // FThreadEnded is cleared before the new thread starts, so a check made right after this never
  // sees the old failure.
  FThreadEnded = false;
  FThread.Start("TCanThread", [this](std::stop_token stop) { Run(stop); });
}

std::string TRackItem::ReadError() const {
  std::lock_guard lock(FLock);
  return FReadError;
}

// Returns the position of the new entry in FList (0 for the first counter, 1 for the second), or
// -1 for a duplicate node and channel pair or a refused filter.
int TRackItem::Connect(TQM_CANDeviceItem& device) {
  std::lock_guard lock(FLock);
  if (FThreadEnded) {
    // The reader ended on a fault of the channel; a counter that comes
    // (again) gets a new one.
    LogDebug(FLogId, "TRackItem.Connect FThread neu gestarted: " + FReadError);
    StartReader();
  }
  const bool taken = std::any_of(FList.begin(), FList.end(), [&](const TRackInfo& info) {
    return info.Device->Node() == device.Node() && info.Device->Channel() == device.Channel();
  });
  if (taken) {
    LogDebug(FLogId, "TRackItem.Connect failed: already connected");
    return -1;
  }
  const TCanIds& ids = device.Ids();
  // Two filters widen what the adapter passes: every ID from Receive up to Receive |
  // kReceiveRange, and the single heartbeat ID.
  if (FApi.FilterMessages(kChannel, ids.Receive, ids.Receive | can_ids::kReceiveRange, pcan::kModeExtended) != pcan::kOk ||
      FApi.FilterMessages(kChannel, ids.Heartbeat, ids.Heartbeat, pcan::kModeExtended) != pcan::kOk)
    return -1;
  std::string line = "TRackItem.Filter configured: Receive-ID=";
  AppendIntHex(line, ids.Receive, 8);
  line += "...";
  AppendIntHex(line, ids.Receive | can_ids::kReceiveRange, 8);
  LogDebug(FLogId, line + ", extended");
  // Stores a raw pointer, so the device must call Disconnect before it goes away; ClosePort does
  // this, and the destructor calls ClosePort.
  FList.push_back({&device, ids});
  return static_cast<int>(FList.size()) - 1;
}

// The entry is removed first so that Dispatch cannot pick it again. The wait releases FLock so a
// running delivery can clear its mark. Called on the reader thread from this same device's Frame,
// the wait would never end.
bool TRackItem::Disconnect(TQM_CANDeviceItem& device) {
  std::unique_lock lock(FLock);
  std::erase_if(FList, [&](const TRackInfo& info) { return info.Device == &device; });
  FDeliveryDone.wait(lock, [&] { return FDelivering != &device; });
  return FList.empty();
}

// Returns the adapter's status code; kOk means the frame was queued.
uint32_t TRackItem::Write(const TCanFrame& frame) {
  TPcanMessage message;
  message.Id = frame.Id;
  message.Length = frame.Length;
  message.Data = frame.Data;
  return FApi.Write(kChannel, message);
}

// Reads until the queue is empty and then waits. Any other status stores the error under FLock and
// ends the loop; DeviceWrite and CheckDeviceClosed see this through FThreadEnded, and Connect
// starts a new reader.
void TRackItem::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    TPcanMessage message;
    const uint32_t status = FApi.Read(kChannel, message);
    if (status == pcan::kOk) {
      Dispatch(message);
      continue;
    }
    if (status != pcan::kQueueEmpty) {
      const std::string error = "ReadCANFrame: (" + IntToText(status) + ")=" + FApi.GetErrorText(status);
      LogErrorText(FLogId, error);
      LogDebug(FLogId, "TCanThread.Execute read failed -> Terminate");
      std::lock_guard lock(FLock);
      FReadError = error;
      break;
    }
    // The wait is bounded by FWaitMs, so a stop request is seen within that time even on a quiet
    // bus.
    FApi.WaitReceive(FWaitMs);
  }
  FThreadEnded = true;
}

void TRackItem::Dispatch(const TPcanMessage& message) {
  if ((message.Type & pcan::kMessageStatus) != 0) {
    // The adapter's own news: a 4-byte big-endian status.
    const uint32_t status = static_cast<uint32_t>(message.Data[0]) << 24 | static_cast<uint32_t>(message.Data[1]) << 16 |
                            static_cast<uint32_t>(message.Data[2]) << 8 | message.Data[3];
    FStatus = status;
    std::string line = "TRackItem.ReadCANFrames: status=";
    AppendIntHex(line, status, 8);
    LogDebug(FLogId, line);
    return;
  }
  if (message.Type != pcan::kMessageExtended) {
    std::string line = "TRackItem.ReadCANFrames: ignore MsgType=";
    AppendIntHex(line, message.Type, 2);
    LogDebug(FLogId, line);
    return;
  }
  TQM_CANDeviceItem* device = nullptr;
  {
    std::lock_guard lock(FLock);
    // A heartbeat ID ends the search at once. Otherwise the last entry whose receive ID matches
    // wins.
    for (const TRackInfo& info : FList) {
      if (info.Ids.Heartbeat == message.Id) return;  // heartbeats only say the counter is there
      if (info.Ids.Receive == message.Id) device = info.Device;
    }
    if (device == nullptr) {
      std::string line = "TRackItem.ReadCANFrames: ReceiveID ";
      AppendIntHex(line, message.Id, 8);
      LogDebug(FLogId, line + " not found");
      return;
    }
    // The mark is set before FLock is released, so a Disconnect that has already removed this
    // entry still waits for this delivery.
    FDelivering = device;
  }
  // Called without FLock, so that callbacks reached through Frame can call rack methods. The
  // length is capped at 8 bytes: a Length of 12 hands over 8.
  device->Frame(std::span<const uint8_t>(message.Data).first(std::min<size_t>(message.Length, 8)));
  {
    std::lock_guard lock(FLock);
    FDelivering = nullptr;
  }
  // Notified after the mark is cleared, so every waiting Disconnect sees its condition met.
  FDeliveryDone.notify_all();
}

// ---- One counter ----------------------------------------------------------------------------

std::string TQM_CANDeviceItem::CheckTarget(std::string_view name, int node, int channel) {
  // The first failing check gives the reason. Node and channel ranges include both ends, 0 through
  // kMaxNode and 0 through kMaxChannel.
  if (!IsRackName(name)) return "Unknown CAN device: " + std::string(name);
  if (node < 0 || node > can_ids::kMaxNode) return "Rack-CAN device invalid node " + IntToText(node);
  if (channel < 0 || channel > can_ids::kMaxChannel) return "Rack-CAN device invalid channel " + IntToText(channel);
  return {};
}

std::string TQM_CANDeviceItem::CheckCAN(IPcanApi* api) {
  if (api == nullptr) return "No PCAN devices installed";
  uint32_t condition = pcan::kChannelUnavailable;
  // A failed query counts the same as an unavailable channel.
  if (api->GetValue(kChannel, pcan::kChannelCondition, condition) != pcan::kOk || condition == pcan::kChannelUnavailable)
    return "No PCAN-USB device connected";
  // An occupied channel is usable only when this process already holds a live rack for the same
  // api.
  if (condition == pcan::kChannelAvailable || condition == pcan::kChannelPcanView) return {};
  // Occupied: by this program's counters, or by another program.
  std::lock_guard lock(gRacksLock);
  const auto rack = gRacks.find(api);
  if (rack != gRacks.end() && !rack->second.expired()) return {};
  return "PCAN-USB device not available";
}

TQM_CANDeviceItem::TQM_CANDeviceItem(int logId, IPcanApi& api, uint8_t type, uint8_t channel, uint8_t node,
                                     IClock& clock, std::shared_ptr<TEvent> receiveEvent,
                                     std::function<void(int)> pause)
    : TQM_BaseDevice(logId, QM_CAN_Rack, 0, clock, std::move(receiveEvent)),
      TDeviceStreamSink(*this, "TRackItem.DoESPFrame: Receive buffer overflow, buffer cleared"),
      FApi(api),
      FPause(std::move(pause)),
      FType(type),
      FChannel(channel),
      FNode(node),
      FIds(CanIdsFor(type, node, channel)),
      FCANName("Rack " + IntToHex(node, 1) + "/" + IntToText(channel)) {
  SetDevicePath(FCANName);
}

TQM_CANDeviceItem::~TQM_CANDeviceItem() { ClosePort(); }

// Sequence: join or create the shared rack, connect the filters, wait for stray data, then
// register and wait for a refusal. Each failure undoes the earlier steps.
TQM_Result TQM_CANDeviceItem::OpenPort(std::string& message) {
  if (PortIsOpened()) return QM_No_Err;
  Log(".OpenPort " + FCANName);
  // User ID 255 lies outside 1..4, so OpenCommand sends the register byte with no user byte.
  Identity().SetCFUserID(255);
  {
    std::lock_guard lock(gRacksLock);
    // The rack is looked up and created under gRacksLock, so two counters opening at the same time
    // end up with one rack.
    FRack = gRacks[&FApi].lock();
    if (!FRack) {
      auto rack = std::make_shared<TRackItem>(FApi, LogId(), ReadTimeoutMs());
      if (std::string failed = rack->Start(); !failed.empty()) {
        message = failed;
        SetError(QM_DeviceNotConnected, failed);
        return QM_DeviceNotConnected;
      }
      gRacks[&FApi] = rack;
      FRack = rack;
    }
  }
  // A counter joining an existing rack takes on the family already detected by an earlier counter.
  Identity().InitPeerType(FRack->Peer());
  FAssembler.SetPeer(FRack->Peer());
  if (FRack->Connect(*this) < 0) {
    message = "Rack-CAN device node " + IntToText(FNode) + " and channel " + IntToText(FChannel) + " already in use";
    // Releasing here frees a rack that was just created for this counter alone.
    ReleaseRack();
    SetError(QM_DeviceNotConnected, message);
    return QM_DeviceNotConnected;
  }
  // The link watch starts fresh, so a silence is measured from this open.
  FReceivedTick = Clock().MonotonicMs();
  FNoDataReported = false;
  FReconnectPending = false;
  FIgnoreData = false;
  // Data before our registration: another program reads this counter.
  PauseForAnswer();
  if (BufferAmount() > 0) {
    message = "CAN-Channel " + IntToText(FChannel) + " already in use";
    ReceiveBuffer().Clear();
    FRack->Disconnect(*this);
    ReleaseRack();
    SetError(QM_DeviceNotConnected, message);
    return QM_DeviceNotConnected;
  }
  SetPortIsOpened(true);
  // A refusal comes in through AllInUse, which sets QM_TooManyUser during the pause that follows.
  TQM_Result failed = DeviceWrite(OpenCommand());
  if (failed == QM_No_Err) {
    PauseForAnswer();
    if (ErrorCode() == QM_TooManyUser) failed = QM_TooManyUser;  // refused
  }
  if (failed != QM_No_Err) {
    // The text comes from the refusal, then from the reader's failure, then from the no-answer
    // message. Any other write failure becomes QM_DeviceNotConnected.
    message = failed == QM_TooManyUser        ? ErrorMessage()
              : FRack->ThreadEnded()          ? FRack->ReadError()
                                              : std::string(kNotResponding);
    if (failed != QM_TooManyUser) failed = QM_DeviceNotConnected;
    // ClosePort writes the stop command and may set its own error, so the reason for the failure
    // is set after it.
    ClosePort();
    SetError(failed, message);
    return failed;
  }
  return QM_No_Err;
}

void TQM_CANDeviceItem::PauseForAnswer() {
  // An injected pause replaces the wait. Otherwise the wait ends early as soon as the receive
  // event's generation changes, or after kAnswerWaitMs.
  if (FPause) {
    FPause(static_cast<int>(kAnswerWaitMs));
  } else {
    ReceiveEvent()->WaitForChange(ReceiveEvent()->Generation(), kAnswerWaitMs);
  }
}

void TQM_CANDeviceItem::ReleaseRack() {
  // FRack is moved out first, so the device's own pointer no longer counts.
  std::shared_ptr<TRackItem> rack = std::move(FRack);
  std::lock_guard lock(gRacksLock);
  // The last counter frees the rack (and with it the channel).
  if (rack.use_count() == 1) {
    Log(".ClosePort: free PCanItem");
    gRacks.erase(&FApi);
  }
}

std::string TQM_CANDeviceItem::OpenCommand() const {
  const uint8_t user = Identity().CFUserID();
  std::string open(1, static_cast<char>(port_cmd::kRegister));
  // Example: user 3 adds a second byte 0x02 after the register byte.
  if (user >= 1 && user <= 4) open += static_cast<char>(user - 1);
  return open;
}

void TQM_CANDeviceItem::ClosePort() {
  // Does nothing once FRack is null, so closing twice, as the destructor does after an explicit
  // close, is harmless.
  if (!FRack) return;
  // The stop command is sent only while the reader is alive.
  if (!FRack->ThreadEnded()) DeviceWrite(port_cmd::kStopCommand);
  FRack->Disconnect(*this);
  SetPortIsOpened(false);
  ReleaseRack();
}

TQM_Result TQM_CANDeviceItem::DeviceWrite(std::string_view bytes) {
  if (!FRack) {
    SetError(QM_DeviceNotConnected, "No connection to " + FCANName);
    return QM_DeviceNotConnected;
  }
  if (FRack->ThreadEnded()) {
    SetError(QM_DeviceNotConnected, FRack->ReadError());
    return QM_DeviceNotConnected;
  }
  // The first version request to an ESP counter is not sent: it answers the registration.
  const bool first = std::exchange(FFirstCommand, false);
  if (first && PeerType() == ptESP && !bytes.empty() &&
      (static_cast<uint8_t>(bytes[0]) == 0x01 || static_cast<uint8_t>(bytes[0]) > 0x81))
    return QM_No_Err;
  // If a write fails partway, the earlier frames of the command have already gone out.
  for (const TCanFrame& frame : CommandFrames(bytes, FIds.Command)) {
    if (const uint32_t status = FRack->Write(frame); status != pcan::kOk) {
      SetSystemError(static_cast<int>(status), "WriteCANFrames", FApi.GetErrorText(status));
      return QM_System_Err;
    }
  }
  // Bookkeeping is done only for non-empty commands, and only after every frame was written.
  if (bytes.empty()) return QM_No_Err;
  const auto firstByte = static_cast<uint8_t>(bytes[0]);
  FLastCommandByte = firstByte;
  if (std::string_view(bytes) == kReadHardFeatureCommand) FBlocks.SetHardFeatureRequested(true);
  // A command that makes a ColdFire counter drop what it holds: its data
  // are ignored until it announces the interrupted stream.
  if (PeerType() != ptESP && (firstByte & 0x80) != 0 && firstByte != port_cmd::kUserCommand &&
      (firstByte < 0xBC || firstByte > 0xBF))
    FIgnoreData = true;
  Pacing().ApplyCommandPacing(bytes);
  return QM_No_Err;
}

bool TQM_CANDeviceItem::CheckDeviceClosed() {
  // Returns true while the counter is closed or silent, and false while its link is alive.
  if (!FRack) return true;
  if (FRack->ThreadEnded()) {
    // The channel failed: the counter is disconnected, so that it is opened again.
    const std::string error = FRack->ReadError();
    Log(".CheckDeviceClosed: reader ended -> ClosePort: " + error);
    ClosePort();
    SetError(QM_Err_Disconnected, error);
    return true;
  }
  if (FReconnectPending.exchange(false)) {
    // The counter sends again after its silence: register anew.
    Log(".CheckDeviceClosed: PCAN reconnected -> reopen, send " + BytesToHex(OpenCommand()));
    // Cleared so that the repeated registration is never skipped as a first command.
    FFirstCommand = false;
    DeviceWrite(OpenCommand());
    FReceivedTick = Clock().MonotonicMs();
    return false;
  }
  // Example: with the last frame at 5000 ms, a check at 5900 ms (900 ms gap) returns false, and a
  // check at 6200 ms goes on to the silence handling.
  if (Clock().MonotonicMs() - FReceivedTick.load() <= TRackItem::kSilentMs) return false;
  // If nothing has ever arrived, the IDs or the node are the likely fault, not a silence.
  if (!FDataReceived) {
    SetError(QM_HardwareFault, "Nothing received, please check CAN-IDs, CAN node!");
    return true;
  }
  const bool clockError = ReferenceClockError();
  // FClockErrorReported follows the clock state on every silent pass, so a clock that recovers and
  // fails again is reported again. A clock error that is already reported falls through to the
  // one-time data-interrupted report.
  if (clockError && !FClockErrorReported) {
    // The counter stopped because its reference clock failed, not the adapter.
    FClockErrorReported = true;
    SetError(QM_HardwareFault, "Nothing received, please check device reference clock!");
  } else if (!FNoDataReported.exchange(true)) {
    std::string line = "TRackItem.ReadCANFrames: no data received in last second, Index=";
    Log(line + FCANName);
    SetError(QM_Err_DataTransferInterrupted, "Nothing received, please check PCAN-USB device!");
  }
  FClockErrorReported = clockError;
  // Waits up to kSilenceWaitMs, and returns earlier when data arrive, so the caller's polling does
  // not spin.
  ReceiveEvent()->WaitFor(TRackItem::kSilenceWaitMs);
  return true;
}

// ---- Frames (reader thread) ------------------------------------------------------------------

void TQM_CANDeviceItem::Frame(std::span<const uint8_t> payload) {
  // Runs on the reader thread. Each frame refreshes the link watch that CheckDeviceClosed reads.
  FDataReceived = true;
  FReceivedTick = Clock().MonotonicMs();
  // The first frame after a reported silence arms two things: a new registration from
  // CheckDeviceClosed, and dropping this frame unless it repeats the last one.
  if (FNoDataReported.exchange(false)) {
    Log("PCAN reconnected");
    FIgnoreFirstFrame = true;
    FReconnectPending = true;
  }
  // Compared before FLastFrame is overwritten. Example: a frame 01 02 03 that follows the same
  // three bytes counts as repeated and is kept.
  const bool repeated = payload.size() == FLastFrameLength && std::equal(payload.begin(), payload.end(), FLastFrame.begin());
  FLastFrameLength = std::min(payload.size(), FLastFrame.size());
  std::copy_n(payload.begin(), FLastFrameLength, FLastFrame.begin());
  // exchange clears the flag whatever the outcome, so at most one frame is dropped per
  // reconnection.
  if (std::exchange(FIgnoreFirstFrame, false) && !repeated) {
    Log("TRackItem.ReadCANFrames ignore CAN frame: " +
        BytesToHex(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())));
    return;
  }
  FAssembler.Feed(payload);
}

// The rack also records the family, so counters that join it later start with the right peer type.
void TQM_CANDeviceItem::FamilyDetected(TQM_PeerType peer) {
  Identity().InitPeerType(peer);
  if (FRack) FRack->SetPeer(peer);
  Log(std::string(".CheckPeer: ") + (peer == ptESP ? "ESP" : "ColdFire"));
  if (peer != ptESP) return;
  ReceiveBuffer().SetNoEOL();
  FBlocks.SetHardFeatureRequested(true);
  // Written straight to the rack, which bypasses DeviceWrite's first-command, ignore and pacing
  // bookkeeping.
  for (const TCanFrame& frame : CommandFrames(kReadHardFeatureCommand, FIds.Command)) FRack->Write(frame);
}

void TQM_CANDeviceItem::StreamBytes(std::span<const uint8_t> bytes) {
  // ESP blocks go to the block decoder. ColdFire bytes are saved as ignored data while FIgnoreData
  // is set, and otherwise go to the receive buffer.
  if (FAssembler.Peer() == ptESP) {
    FBlocks.Feed(bytes);  // one whole block
  } else if (FIgnoreData) {
    ReceiveBuffer().SetReceivedDataIgnored();
    SaveBinaryData(bytes);
  } else {
    TDeviceStreamSink::WriteData(bytes);
  }
}

void TQM_CANDeviceItem::StreamInterrupted() {
  // Has an effect only while a stream-interrupting command is pending.
  if (!FIgnoreData.load()) return;
  Log("TRackItem.ReadCANFrames(" + FCANName + "): Stream interrupted");
  // Cleared before the data count again, so no reader takes what the
  // counter had before the command once the ignoring has ended.
  ReceiveBuffer().Clear();
  FIgnoreData = false;
}

void TQM_CANDeviceItem::AllInUse() {
  // The reason names the user only for IDs 1..4. The error code is what OpenPort checks after its
  // pause.
  const uint8_t user = Identity().CFUserID();
  SetError(QM_TooManyUser, user >= 1 && user <= 4 ? "UserID " + IntToText(user) + " already in use" : "Too many users");
}

}  // namespace orb
