/*
 * Implements the shared part of a counter connection. Transport threads push received bytes
 * through StoreReceived into a circular receive buffer, which also copies them to an optional
 * binary recording. The report thread pulls them out with DeviceRead and the Peek calls, which
 * wait once on the receive event in blocking mode. Errors set from any thread sit in one record
 * behind FErrorLock and are read or taken whole. A scan of incoming bytes fixes the start state
 * the first time a time stamp frame matches.
 */
#include "devices/QM_BaseDevice.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "debuglog/LogFormat.h"
#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_Commands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// Largest piece one read hands back: DeviceRead clamps its count to 1..255, and ToolsRead and
// ToolsReadAll cap theirs at this too.
constexpr size_t kMaxPiece = 255;

}  // namespace

// The receive buffer gets the receive event, so its writes wake a waiting reader. The tools buffer
// gets none, so ToolsRead never waits. FReceiveEvent is declared before FReceiveBuffer, so it is
// ready when the buffer is built from it.
TQM_BaseDevice::TQM_BaseDevice(int logId, TQM_DeviceType type, int multiId, IClock& clock,
                               std::shared_ptr<TEvent> receiveEvent)
    : FLogId(logId),
      FMultiId(multiId),
      FDevType(type),
      FClock(clock),
      FReceiveEvent(receiveEvent ? std::move(receiveEvent) : NamedEvent("BaseReceiveEvent")),
      FReceiveBuffer(std::make_unique<TCircularBuffer>(logId, FReceiveEvent, clock)),
      FToolsBuffer(std::make_unique<TCircularBuffer>(logId, nullptr, clock)),
      FPacing(*this, clock, logId),
      FIdentity(*this, clock, logId),
      FService(*this, clock, logId) {}

// Closes any open recording before the stream member is destroyed, logging the stop.
TQM_BaseDevice::~TQM_BaseDevice() { StopSaveBinaryData(); }

std::string TQM_BaseDevice::ToString() const {
  return DeviceTypeName(FDevType) + " " + FDevicePath;
}

bool TQM_BaseDevice::IsEqual(const TQM_BaseDevice& other) const {
  return FDevType == other.FDevType && FDevicePath == other.FDevicePath;
}

void TQM_BaseDevice::Log(std::string_view text) const { LogDebug(FLogId, text); }

// ---- Reading ----------------------------------------------------------------

template <typename Attempt>
bool TQM_BaseDevice::ReadOrWait(Attempt attempt) {
  // The generation is read before the try: a write after it bumps the
  // generation, so the wait below returns at once instead of sleeping.
  const bool blocking = FBlockingIO.load();
  // The generation is only needed for the wait, so a non-blocking read does not touch the event.
  const uint64_t seen = blocking ? FReceiveEvent->Generation() : 0;
  if (attempt()) return true;
  // CheckDeviceClosed may set the error state for a dead link; the error test below then returns
  // false without waiting.
  CheckDeviceClosed();
  if (!blocking || ErrorCode() != QM_No_Err) return false;
  // A timeout gives false; a change gives exactly one more attempt, whose result is returned even
  // if it again finds nothing.
  if (!FReceiveEvent->WaitForChange(seen, FReadTimeoutMs.load())) return false;
  return attempt();
}

bool TQM_BaseDevice::DeviceRead(size_t count, std::string& out) {
  // Example: a count of 0 becomes 1 and 1000 becomes 255. The attempt then reads the smaller of
  // that and what is buffered, so a request for 10 with 4 buffered returns those 4.
  count = std::clamp<size_t>(count, 1, kMaxPiece);
  return ReadOrWait([&] {
    const size_t amount = std::min(count, FReceiveBuffer->Amount());
    return amount > 0 && FReceiveBuffer->ReadAnsiString(amount, out);
  });
}

bool TQM_BaseDevice::PeekData(std::span<uint8_t> out) {
  return ReadOrWait([&] { return FReceiveBuffer->PeekData(out); });
}

bool TQM_BaseDevice::PeekAnsi(size_t count, std::string& out) {
  return ReadOrWait([&] { return FReceiveBuffer->PeekAnsiString(count, out); });
}

bool TQM_BaseDevice::PeekChar(uint8_t& value) {
  return ReadOrWait([&] { return FReceiveBuffer->PeekChar(value); });
}

// Goes straight to the buffer with no wait and no closed-link check.
bool TQM_BaseDevice::ConfirmPeekedData(size_t count) {
  return FReceiveBuffer->ConfirmPeekedData(count);
}

bool TQM_BaseDevice::ToolsRead(size_t count, std::string& out) {
  // Never waits: with nothing buffered it returns false at once.
  const size_t amount = std::min({count, kMaxPiece, FToolsBuffer->Amount()});
  return amount > 0 && FToolsBuffer->ReadAnsiString(amount, out);
}

// Lets a context-tool transport fetch pending answers first, then drains the tools buffer in
// pieces of up to 255 until a read fails. An empty result means nothing was there.
std::string TQM_BaseDevice::ToolsReadAll() {
  PollServiceLink();
  std::string all;
  std::string piece;
  while (ToolsRead(kMaxPiece, piece)) all += piece;
  return all;
}

bool TQM_BaseDevice::ReceiveBufferCleared() {
  // Pacing ends only when the buffer reports a clear; otherwise the pacing state is left alone.
  if (!FReceiveBuffer->BufferCleared()) return false;
  FPacing.EndPacing("receive buffer cleared");
  return true;
}

// ---- Error state --------------------------------------------------------------

void TQM_BaseDevice::SetError(TQM_Result code, std::string_view message) {
  // SystemError keeps its old value here; only SetSystemError and TakeError change it.
  std::lock_guard lock(FErrorLock);
  FError.Code = code;
  FError.Message.assign(message);
}

void TQM_BaseDevice::SetSystemError(int lastError, std::string_view header,
                                    std::string_view content) {
  // The message is built before the lock is taken, keeping the locked part short.
  std::string message(header);
  message += ": (";
  AppendIntText(message, lastError);
  message += ")=";
  message += content;
  std::lock_guard lock(FErrorLock);
  FError.Code = QM_System_Err;
  FError.Message = std::move(message);
  FError.SystemError = lastError;
}

TDeviceError TQM_BaseDevice::TakeError() {
  std::lock_guard lock(FErrorLock);
  // Exchanging with a default record leaves code QM_No_Err, an empty message and system error 0,
  // so a second call returns that empty state.
  return std::exchange(FError, TDeviceError{});
}

TQM_Result TQM_BaseDevice::ErrorCode() const {
  std::lock_guard lock(FErrorLock);
  return FError.Code;
}

std::string TQM_BaseDevice::ErrorMessage() const {
  std::lock_guard lock(FErrorLock);
  return FError.Message;
}

int TQM_BaseDevice::SystemLastError() const {
  std::lock_guard lock(FErrorLock);
  return FError.SystemError;
}

// ---- Transport side -----------------------------------------------------------

void TQM_BaseDevice::CheckTimeStampBytes(std::span<const uint8_t> bytes) {
  // Once any match has set the start state, later bytes are not scanned again.
  if (FDeviceStartState.load() != ds_unknown) return;
  constexpr uint8_t kMarker[] = {0x08, 0x70, 0x16};
  constexpr size_t kFrame = sizeof(kMarker) + 4;
  // The marker and its 4 value bytes must lie within this one chunk; a frame split across two
  // calls is not found. Example: 10 bytes allow start positions 0 to 3.
  for (size_t i = 0; i + kFrame <= bytes.size(); ++i) {
    if (!std::equal(std::begin(kMarker), std::end(kMarker), bytes.begin() + i)) continue;
    // The 4 bytes after the marker are read big-endian.
    const uint32_t value = LoadBE32(&bytes[i + sizeof(kMarker)]);
    FDeviceStartState = value == 1 ? ds_ColdStart : ds_WarmStart;
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.CheckTimeStampBytes Timestamp found " +
             BytesToHex(std::string_view(reinterpret_cast<const char*>(&bytes[i]), kFrame));
    });
    return;
  }
}

bool TQM_BaseDevice::StartSaveBinaryData(const std::string& fileName) {
  // The test relies on the enum order: every type ordered below QM_BinFile qualifies, plus
  // QM_CAN_Rack. Others return false before the stream is touched.
  if (!(FDevType < QM_BinFile || FDevType == QM_CAN_Rack)) return false;
  std::lock_guard lock(FRecordLock);
  // An earlier recording is closed and the stream's failure bits are cleared, so an earlier failed
  // open does not block this one. trunc starts the file empty.
  FBinDataStream.close();
  FBinDataStream.clear();
  FBinDataStream.open(fileName, std::ios::binary | std::ios::trunc);
  // Raw mode is chosen only by the file name containing "Raw" (case-sensitive), and it is set even
  // when the open fails.
  FBinSaveRawData = fileName.find("Raw") != std::string::npos;
  Log("TQM_BaseDevice.SaveBinaryData to " + fileName +
      ", SaveRawData=" + (FBinSaveRawData ? "True" : "False"));
  return FBinDataStream.is_open();
}

void TQM_BaseDevice::StopSaveBinaryData() {
  std::lock_guard lock(FRecordLock);
  // Logs only when a recording was actually open.
  if (!FBinDataStream.is_open()) return;
  FBinDataStream.close();
  Log("TQM_BaseDevice.StopSaveBinaryData");
}

bool TQM_BaseDevice::StoreReceived(std::span<const uint8_t> bytes) { return Store(bytes, nullptr); }

void TQM_BaseDevice::StoreReceived(std::span<const uint8_t> bytes, std::string_view overflowText) {
  Store(bytes, &overflowText);
}

bool TQM_BaseDevice::Store(std::span<const uint8_t> bytes, const std::string_view* overflowText) {
  // Write returns false when the bytes do not fit.
  const bool fitted = FReceiveBuffer->Write(bytes);
  if (!fitted) {
    // The error comes before the clearing: the report thread that finds the
    // buffer emptied finds the reason with it.
    if (overflowText) SetError(QM_Err_ReceiveBufferOverflow, *overflowText);
    // Clearing drops all unread bytes and the new bytes are written alone, so the newest data
    // survives. The second write's result is not checked.
    FReceiveBuffer->Clear();
    FReceiveBuffer->Write(bytes);
  }
  // The recording gets every chunk, whether it fitted or not.
  SaveBinaryData(bytes);
  return fitted;
}

void TQM_BaseDevice::SaveBinaryData(std::span<const uint8_t> data) {
  std::lock_guard lock(FRecordLock);
  if (!FBinDataStream.is_open()) return;
  FBinDataStream.write(reinterpret_cast<const char*>(data.data()),
                       static_cast<std::streamsize>(data.size()));
}

}  // namespace orb
