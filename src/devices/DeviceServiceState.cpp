/*
 * Carries out the storage dialogues of one device. Calibration and high-resolution settings are
 * scaled or encoded into service commands and written straight through the device. The
 * high-resolution read is a chain: ReadOHRData asks for block count+1, and Check7902Report, on the
 * report thread, collects each answer and asks for the next through the remembered sender. The
 * flash read is a step machine that each ReadFlash call moves on from Idle through Requested or
 * Waiting to Done. FLock guards the format, the read state and the flash block, and
 * Check7902Report releases it before requesting more, because ReadOHRData takes it again.
 */
#include "devices/DeviceServiceState.h"

#include <array>
#include <condition_variable>
#include <optional>
#include <string>
#include <vector>

#include "debuglog/LogUnit.h"
#include "devices/QM_BaseDevice.h"
#include "devices/QM_ReportDevice.h"
#include "protocol/QM_Commands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// An empty flash is read again this often before it counts as empty: a
// counter whose storage really is empty would otherwise be asked forever.
constexpr int kEmptyFlashRepeats = 3;
// WaitFlashInfo gives up once this much monotonic time has passed since the request was written,
// falling back to Idle so that the next ReadFlash writes a new request.
constexpr int64_t kFlashAnswerTimeoutMs = 1000;

// The "{hex}" line of a command written to the device.
std::string CommandLine(std::string_view command) {
  std::string line(1, '{');
  AppendBytesAsHex(line, command);
  line += '}';
  return line;
}

}  // namespace

TDeviceServiceState::TDeviceServiceState(TQM_BaseDevice& device, IClock& clock, int logId)
    : FDevice(device), FClock(clock), FLogId(logId) {}

void TDeviceServiceState::Log(std::string_view text) const { LogDebug(FLogId, text); }

void TDeviceServiceState::SetCalibFactorFloatToInt(int factor) {
  // A factor of zero or below is refused and only logged; the previous factor stays in force.
  if (factor <= 0) {
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.SetCalibFactorFloatToInt refused " + IntToText(factor);
    });
    return;
  }
  FCalibFactorFloatToInt = factor;
}

NumberFormat TDeviceServiceState::FormatSettings() const {
  // Returns a copy taken under the lock, so a caller never sees a format half written by
  // SetFormatSettings on another thread.
  std::lock_guard lock(FLock);
  return FFormatSettings;
}

void TDeviceServiceState::SetFormatSettings(const NumberFormat& format) {
  std::lock_guard lock(FLock);
  FFormatSettings = format;
}

std::string TDeviceServiceState::FlashVariables() const {
  std::lock_guard lock(FLock);
  return FFlashVariables;
}

bool TDeviceServiceState::WriteServiceCommand(std::string_view tag, const std::string& command) {
  // The hex is built before the write so that a failure can be logged with the exact bytes; a
  // success adds no further log line.
  const std::string hex = BytesToHex(command);
  Log(CommandLine(command));
  if (FDevice.DeviceWrite(command) == QM_No_Err) return true;
  LogErrorText(FLogId, std::string(tag) + " failed cmd=" + hex);
  return false;
}

void TDeviceServiceState::PauseMs(int ms) const {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  // Sleeps by waiting on a local condition variable that nothing notifies and whose predicate is
  // always false, so the wait lasts until the clock's deadline of MonotonicMs() + ms. Going
  // through IClock ties the pause to the clock the device was given.
  FClock.WaitUntil(never, lock, FClock.MonotonicMs() + ms, [] { return false; });
}

// ---- Calibration ----------------------------------------------------------------

bool TDeviceServiceState::SetCalibrationData(const TCalibrationValues& values) {
  Log("TQM_BaseDevice.SetCalibrationData");
  // The factor is read once, so every channel is scaled by the same value even if
  // SetCalibFactorFloatToInt runs meanwhile.
  const int factor = CalibFactorFloatToInt();
  // Entries that `values` does not fill stay zero in the command.
  std::array<int32_t, kMaxChannels> scaled{};
  for (size_t i = 0; i < values.size(); ++i) {
    const std::optional<int32_t> value = ScaleCalibrationValue(values[i], factor);
    // One unscalable channel aborts the whole write, so the counter never receives a partly
    // updated table; the log numbers channels from 1.
    if (!value) {
      LogErrorText(FLogId, "TQM_BaseDevice.SetCalibrationData out of range: channel " +
                               IntToText(static_cast<int64_t>(i + 1)) + " value " +
                               FloatToText(values[i]) + ", nothing written");
      return false;
    }
    scaled[i] = *value;
  }
  return WriteServiceCommand("TQM_BaseDevice.SetCalibrationData",
                             CalibrationCommand(FDevice.PeerType(), scaled));
}

bool TDeviceServiceState::SetCalibrationDataString(std::string_view text) {
  LogDebugLazy(FLogId,
               [&] { return "TQM_BaseDevice.SetCalibrationDataString: " + std::string(text); });
  // Format and factor are copied once up front, so the whole text is checked with one consistent
  // setting.
  const NumberFormat format = FormatSettings();
  const int factor = CalibFactorFloatToInt();
  TCalibrationValues values{};
  bool ok = true;
  const std::vector<std::string> parts = SplitText(text, ";");
  for (size_t i = 0; i < parts.size(); ++i) {
    // A part beyond the table's size stops the loop, and the values already parsed are not written
    // either, because ok is now false.
    if (i >= values.size()) {
      LogDebugLazy(FLogId, [&] {
        return "TQM_BaseDevice.SetCalibrationDataString invalid index: " +
               IntToText(static_cast<int64_t>(i + 1));
      });
      ok = false;
      break;
    }
    // Each part is brought to the format's decimal separator before TryTextToFloat reads it with
    // that same format.
    const std::string number = NormalizeDecimalSeparator(parts[i], format.DecimalSeparator);
    // A bad part does not stop the loop, so every bad part gets its own log line. The range check
    // here only validates; SetCalibrationData scales again when it writes.
    if (!TryTextToFloat(number, values[i], format)) {
      LogDebugLazy(FLogId, [&] {
        return "TQM_BaseDevice.SetCalibrationDataString not a float: " + parts[i];
      });
      ok = false;
    } else if (!ScaleCalibrationValue(values[i], factor)) {
      LogDebugLazy(FLogId, [&] {
        return "TQM_BaseDevice.SetCalibrationDataString out of range: " + parts[i];
      });
      ok = false;
    }
  }
  // Nothing is written unless every part parsed and fit. Values the text leaves out stay 0 from
  // the zero-initialised table.
  return ok && SetCalibrationData(values);
}

// ---- High-resolution settings ----------------------------------------------------

bool TDeviceServiceState::SetOHRData(const TOHRSettings& settings) {
  // The peer is read once, so all blocks are encoded for the same peer type.
  const TQM_PeerType peer = FDevice.PeerType();
  // Blocks are numbered from 1 to kOHRBlockCount. A failed write returns false at once; the blocks
  // before it have already been written.
  for (int block = 1; block <= kOHRBlockCount; ++block) {
    const std::string command = OHRWriteCommand(peer, settings, block);
    if (!WriteServiceCommand("TQM_BaseDevice.SetOHRData", command)) return false;
    // The counter needs the pause of a storage write before the next block.
    if (block < kOHRBlockCount) PauseMs(PauseAfterCommandMs(command));
  }
  return true;
}

bool TDeviceServiceState::SetOHRDataString(std::string_view text) {
  LogDebugLazy(FLogId, [&] { return "TQM_BaseDevice.SetOHRDataString " + std::string(text); });
  TOHRSettings settings;
  // The format is set before FromText, so the numbers in the text are read with the device's
  // decimal separator.
  settings.FormatSettings = FormatSettings();
  if (!settings.FromText(text)) {
    LogDebugLazy(FLogId,
                 [&] { return "TQM_BaseDevice.SetOHRDataString failed " + settings.ErrorStr; });
    return false;
  }
  return SetOHRData(settings);
}

bool TDeviceServiceState::ReadOHRData(TQM_ReportDevice& sender) {
  int count = 0;
  bool repeat = false;
  {
    std::lock_guard lock(FLock);
    // Remembering `sender` makes OHRReadPending true and gives Check7902Report someone to ask for
    // the next block.
    FOHRSender = &sender;
    count = FOHRReadCount;
    LogDebugLazy(FLogId,
                 [&] { return "TQM_BaseDevice.ReadOHRData: OHRReadCount=" + IntToText(count); });
    // FOHRReadCount counts the blocks already received, so only 0 to kOHRBlockCount-1 are valid.
    // Any other count resets both counters and fails without writing anything.
    if (count < 0 || count >= kOHRBlockCount) {
      LogDebugLazy(FLogId, [&] {
        return "TQM_BaseDevice.ReadOHRData failed: invalid OHRReadCount=" + IntToText(count);
      });
      FOHRReadCount = 0;
      FOHRReadCountLast = -1;
      return false;
    }
    // Asking for the same block twice in a row counts as a repeat and is logged as an error. An
    // empty-flash retry from Check7902Report is one such case: it calls again with an unchanged
    // count.
    repeat = count == FOHRReadCountLast;
    FOHRReadCountLast = count;
  }
  if (repeat) {
    LogErrorText(FLogId, "TQM_BaseDevice.ReadOHRData repeat OHRReadCount=" + IntToText(count));
    // On a repeat, a pacing delay of exactly 1 ms is dropped to 0; any other delay stays.
    if (FDevice.GetDelayNextCmdMs() == 1) FDevice.SetDelayNextCmdMs(0);
  }
  // With count blocks already in, block count+1 is requested. After block 2 arrives,
  // Check7902Report sets the count to 2, so block 3 is asked for next.
  std::string command = OHRReadCommand(FDevice.PeerType(), count + 1);
  // The request goes through the report device, not through DeviceWrite; only QM_No_Err counts as
  // success.
  return sender.SendCommand(command) == QM_No_Err;
}

void TDeviceServiceState::ForgetOHRSender(const TQM_ReportDevice& sender) {
  std::lock_guard lock(FLock);
  // Only the sender currently registered is forgotten; another report device going away leaves the
  // running read alone.
  if (FOHRSender == &sender) ResetOHRRead();
}

bool TDeviceServiceState::OHRReadPending() const {
  std::lock_guard lock(FLock);
  return FOHRSender != nullptr;
}

// Every caller in this file holds FLock. Last is set to -1 so that the first request after a reset
// is never taken for a repeat.
void TDeviceServiceState::ResetOHRRead() {
  FOHRReadCount = 0;
  FOHRReadCountLast = -1;
  FOHRSender = nullptr;
  FOHREmptyRepeats = 0;
}

std::string TDeviceServiceState::Check7902Report(std::string_view payload) {
  LogDebugLazy(FLogId, [&] { return "TQM_BaseDevice.Check7902Report " + BytesToHex(payload); });
  std::string text;
  TQM_ReportDevice* next = nullptr;
  // Everything up to the end of the switch runs under FLock. `next` records whom to ask again, so
  // that the request is made after unlocking; ReadOHRData locks this non-recursive mutex itself.
  std::unique_lock lock(FLock);
  // A completed result is rendered as text with the current number format.
  FOHRReadSettings.FormatSettings = FFormatSettings;
  const auto settingsText = [&] { return "7902; " + FOHRReadSettings.ToText(); };
  switch (Classify7902(payload)) {
    case T7902Kind::EmptyFlash: {
      // An empty-flash answer is retried only when the hard features report flash and a read is
      // running; a retry requests the same block again.
      const bool readable =
          (FDevice.Identity().HardFeature() & kHardFeatureFlash) != 0 && FOHRSender != nullptr;
      // With kEmptyFlashRepeats at 3, three retries are made and the fourth empty answer in a row
      // gives up.
      if (readable && FOHREmptyRepeats < kEmptyFlashRepeats) {
        ++FOHREmptyRepeats;
        LogDebugLazy(FLogId, [&] {
          return "TQM_BaseDevice.Check7902Report repeat read " + IntToText(FOHRReadCount);
        });
        next = FOHRSender;
        break;
      }
      if (readable) {
        LogWarning(FLogId, "TQM_BaseDevice.Check7902Report flash still empty after " +
                               IntToText(kEmptyFlashRepeats) + " repeats");
      }
      // Giving up still produces a complete "7902; " result, made of cleared settings with their
      // factors updated, and the read state is reset.
      FOHRReadSettings.Clear();
      FOHRReadSettings.UpdateFactors();
      text = settingsText();
      ResetOHRRead();
      LogDebugLazy(FLogId,
                   [&] { return "TQM_BaseDevice.Check7902Report empty Flash Result=" + text; });
      break;
    }
    case T7902Kind::OHRBlock: {
      // The first payload byte is the block number, counted from 1.
      const int block = static_cast<uint8_t>(payload[0]);
      LogDebugLazy(FLogId,
                   [&] { return "TQM_BaseDevice.Check7902Report slice=" + IntToText(block); });
      FOHREmptyRepeats = 0;
      // Block 1 starts a fresh result, so values from an earlier read do not mix in; later blocks
      // add to it.
      if (block == 1) FOHRReadSettings.Clear();
      ReadOHRBlock(payload, FOHRReadSettings);
      // The last block completes the result. Any other block records how many blocks are in and,
      // if a sender is registered, asks for the next one.
      if (block == kOHRBlockCount) {
        FOHRReadSettings.UpdateFactors();
        text = settingsText();
        ResetOHRRead();
        LogDebugLazy(FLogId, [&] { return "TQM_BaseDevice.Check7902Report Result=" + text; });
      } else if (FOHRSender != nullptr) {
        FOHRReadCount = block;
        LogDebugLazy(
            FLogId, [&] { return "TQM_BaseDevice.Check7902Report next read " + IntToText(block); });
        next = FOHRSender;
      }
      break;
    }
    case T7902Kind::FRAM:
      // An empty FRAM answer gives cleared settings and ends the read. Any other FRAM answer gives
      // its own text and leaves the read state as it is.
      if (IsEmptyFRAM(payload)) {
        FOHRReadSettings.Clear();
        text = settingsText();
        LogDebugLazy(FLogId,
                     [&] { return "TQM_BaseDevice.Check7902Report empty FRAM Result=" + text; });
        ResetOHRRead();
      } else {
        text = FRAMAnswerText(payload);
        LogDebugLazy(FLogId, [&] { return "TQM_BaseDevice.Check7902Report Result=" + text; });
      }
      break;
  }
  // The lock is released before the device is touched.
  lock.unlock();
  // The pacing delay is cleared after each 0x7902 answer, so the next command goes out without it.
  FDevice.SetDelayNextCmdMs(0);
  // The chain continues here on the report thread; the result of the request is ignored.
  if (next != nullptr) ReadOHRData(*next);
  // The text stays empty unless this call completed a result.
  return text;
}

// ---- Flash read --------------------------------------------------------------------

TReadFlashStatus TDeviceServiceState::ReadFlash() {
  // Only CDC and remote devices with a ColdFire peer and firmware above 18 read the flash. In
  // every other case the current step is returned unchanged and nothing is written.
  if (FDevice.DevType() != QM_CDC && FDevice.DevType() != QM_Remote) {
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.ReadFlash not supported for device type " +
             DeviceTypeName(FDevice.DevType());
    });
    return StatusReadFlash();
  }
  if (FDevice.PeerType() != ptColdfire) {
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.ReadFlash not supported for peer type " +
             std::string(PeerTypeName(FDevice.PeerType()));
    });
    return StatusReadFlash();
  }
  if (FDevice.Identity().FirmwareVersionNumber() <= 18) {
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.ReadFlash not supported FirmwareVersion=" +
             IntToText(FDevice.Identity().FirmwareVersionNumber());
    });
    return StatusReadFlash();
  }
  LogDebugLazy(FLogId,
               [&] { return "TQM_BaseDevice.ReadFlash status=" + IntToText(StatusReadFlash()); });
  // Each call makes at most one step, apart from WaitFlashInfo handing over to TakeFlashInfo in
  // the same call. Done is never left here.
  switch (StatusReadFlash()) {
    case rfs_Idle:
      RequestFlashInfo();
      break;
    case rfs_Requested:
      TakeFlashInfo();
      break;
    case rfs_Waiting:
      WaitFlashInfo();
      break;
    case rfs_Done:
      break;
  }
  LogDebugLazy(FLogId, [&] {
    return "TQM_BaseDevice.ReadFlash END status=" + IntToText(StatusReadFlash());
  });
  return StatusReadFlash();
}

void TDeviceServiceState::RequestFlashInfo() {
  // The tools buffer is emptied so that the answer to this request is not mixed with older data.
  FDevice.ToolsBuffer().Clear();
  // Nobody else takes the tools buffer's cleared flag, and reads fail while
  // it is set.
  FDevice.ToolsBuffer().BufferCleared();
  // Until the new answer is taken, the serial number counts as unread and no flash block is held.
  FDevice.Identity().SetSerialNumberRead(false);
  {
    std::lock_guard lock(FLock);
    FFlashVariables.clear();
  }
  const std::string command = FlashInfoReadCommand();
  Log(CommandLine(command));
  const TQM_Result result = FDevice.DeviceWrite(command);
  // A failed write leaves the step at Idle, so the next ReadFlash tries again.
  if (result != QM_No_Err) {
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.ReadFlash Block1 failed: ErrorCode=" + std::string(ResultName(result));
    });
    FStatusReadFlash = rfs_Idle;
    return;
  }
  // The tick is taken only after a successful write; WaitFlashInfo measures its timeout from it.
  FTickReadFlash = FClock.MonotonicMs();
  FStatusReadFlash = rfs_Requested;
}

void TDeviceServiceState::TakeFlashInfo() {
  const size_t amount = FDevice.ToolsBuffer().Amount();
  // No data yet means waiting, not failure.
  if (amount == 0) {
    Log("TQM_BaseDevice.ReadFlash start wait Amount=0");
    FStatusReadFlash = rfs_Waiting;
    return;
  }
  // A partial answer fails at once and goes back to Idle.
  if (amount < kFlashInfoSize) {
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.ReadFlash failed Amount=" + IntToText(static_cast<int64_t>(amount)) +
             ", requested=" + IntToText(kFlashInfoSize);
    });
    FStatusReadFlash = rfs_Idle;
    return;
  }
  // Blocks left from earlier requests come first: the last one is the answer.
  std::string block;
  std::string piece;
  while (FDevice.ToolsBuffer().ReadAnsiString(kFlashInfoSize, piece)) block.swap(piece);
  LogDebugLazy(FLogId, [&] { return "TQM_BaseDevice.ReadFlash ToolsBuffer=" + BytesToHex(block); });
  // A block with no readable serial number still completes the read, with kUnknownSerial as the
  // value, so GetDeviceInfo keeps returning nothing.
  const uint32_t serial = FlashSerialNumber(block).value_or(TDeviceIdentity::kUnknownSerial);
  {
    std::lock_guard lock(FLock);
    FFlashVariables = block;
  }
  // The value is stored before the read flag, so a reader that sees the flag set also finds the
  // new value.
  FDevice.Identity().SetSerialNumberValue(serial);
  FDevice.Identity().SetSerialNumberRead(true);
  LogDebugLazy(FLogId,
               [&] { return "TQM_BaseDevice.ReadFlash SerialNumberValue=" + IntToHex(serial, 8); });
  FStatusReadFlash = rfs_Done;
}

void TDeviceServiceState::WaitFlashInfo() {
  LogDebugLazy(FLogId, [&] {
    return "TQM_BaseDevice.ReadFlash wait for Amount=" + IntToText(kFlashInfoSize);
  });
  const size_t amount = FDevice.ToolsBuffer().Amount();
  // With enough data, the step hands over to TakeFlashInfo in the same call.
  if (amount >= kFlashInfoSize) {
    FStatusReadFlash = rfs_Requested;
    TakeFlashInfo();
  } else if (FClock.MonotonicMs() - FTickReadFlash >= kFlashAnswerTimeoutMs) {
    LogErrorText(FLogId, "TQM_BaseDevice.ReadFlash wait Failed Amount=" +
                             IntToText(static_cast<int64_t>(amount)) +
                             ", requested=" + IntToText(kFlashInfoSize));
    FStatusReadFlash = rfs_Idle;
  } else {
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.ReadFlash wait again, Amount=" +
             IntToText(static_cast<int64_t>(amount));
    });
  }
}

}  // namespace orb
