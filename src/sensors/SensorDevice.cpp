/*
 * Holds the part shared by every sensor device: a sampling thread that calls GenerateData at a
 * fixed interval, and a receive ring buffer that StoreSample fills with count-prefixed blocks and
 * GetReport empties on the report thread. OpenConnection sets the first tick and starts the
 * thread. SetRate moves the tick and wakes the thread. CloseConnection sets the stop flag, wakes
 * the thread, lets the device cut its wait short and joins it. The interval, channel count,
 * ranges, signals and error slot the session reads live here too, next to the settings text of a
 * range and the temperature conversions.
 */
#include "sensors/SensorDevice.h"

#include <cstring>
#include <exception>

#include "debuglog/LogUnit.h"
#include "platform/Files.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"
#include "session/ORB_ChannelData.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

// A sample set never holds more channels than this; a larger count in the
// buffer means the buffer is damaged.
constexpr uint32_t kMaxSampleValues = TORB_BaseSensorDevice::kMaxChannels;

// Puts the interval index into the high byte of the report header, keeping only its low four bits:
// index 9 gives 0x0900, the default header.
uint16_t HeaderOfRate(int index) { return static_cast<uint16_t>((index & 0x0F) << 8); }

}  // namespace

std::string RangeInfoToText(const TSensorRangeInfo& info, const NumberFormat& format) {
  // Min 0, Max 30.5 and Warn set give "0, 30.5, True", with the numbers in the given format.
  return FloatToText(info.Min, format) + ", " + FloatToText(info.Max, format) + ", " +
         (info.Warn ? "True" : "False");
}

bool RangeInfoFromText(std::string_view text, const NumberFormat& format, TSensorRangeInfo& info) {
  const auto parts = SplitItemList(text, ", ");
  TSensorRangeInfo read;
  // `info` is written only when all three parts parse; any third part other than "True" reads as
  // no warning.
  if (parts.size() != 3 || !TryTextToFloat(parts[0], read.Min, format) ||
      !TryTextToFloat(parts[1], read.Max, format)) {
    return false;
  }
  read.Warn = parts[2] == "True";
  info = read;
  return true;
}

// 0 gives the Celsius name; any other value gives the Fahrenheit name.
std::string_view TempUnitName(int unit) { return unit == 0 ? "\xC2\xB0" "C" : "\xC2\xB0" "F"; }
// 100 gives 212, and FahrenheitToCelsius turns 212 back into 100.
double CelsiusToFahrenheit(double value) { return value * 1.8 + 32; }
double FahrenheitToCelsius(double value) { return (value - 32) * 5 / 9; }

TORB_BaseSensorDevice::TORB_BaseSensorDevice(TSensorDeviceType type, std::string dbgTag,
                                             const TSensorDeviceServices& services)
    : FServices(services),
      FClock(*services.Clock),
      FDevType(type),
      FDbgTag(std::move(dbgTag)),
      FLogId(CreateLogger(*services.Clock)),
      FOutputPath(ProgramFolder().string() + "/"),
      FReceiveEvent(services.ReceiveEvent ? services.ReceiveEvent
                                          : std::make_shared<TEvent>(*services.Clock)),
      FReceiveBuffer(FLogId, FReceiveEvent, *services.Clock) {}

TORB_BaseSensorDevice::~TORB_BaseSensorDevice() {
  // A derived device closes in its own destructor; this only makes sure no
  // thread is left.
  TORB_BaseSensorDevice::CloseConnection();
  // An empty name closes the device's debug file.
  SetLogFile(FLogId, "", false);
}

bool TORB_BaseSensorDevice::SetOutputPath(const std::string& path, std::string& error) {
  std::string reason;
  // An empty path fails before the folder is probed; on any failure the old output path stays.
  if (path.empty() || !ProbeWritableFolder(path, reason)) {
    error = "Invalid path(" + path + "): " + (path.empty() ? "empty path" : reason);
    return false;
  }
  // A trailing slash is added so file names can be appended directly.
  FOutputPath = path.back() == '/' ? path : path + "/";
  SetSavePath(FLogId, FOutputPath);
  return true;
}

std::string TORB_BaseSensorDevice::SetDebugLog(bool on, const std::string& id, bool errorOnly,
                                               std::string& error) {
  error.clear();
  if (!on) {
    SetLogFile(FLogId, "", false);
    return "";
  }
  const std::string name = FOutputPath + "Sensor_" + id + ".txt";
  SetLogFile(FLogId, name, errorOnly);
  if (!IsLogEnabled(FLogId)) {
    error = GetLogErrorMsg(FLogId);
    // The log unit's own error text wins; the fallback names the file.
    if (error.empty()) error = "cannot open " + name;
    return "";
  }
  return name;
}

std::string TORB_BaseSensorDevice::OpenConnection(const std::string& connection) {
  // A running thread means the device is already open, so the rhythm is left untouched.
  if (FThread.Joinable()) return "Already open";
  Log(".OpenConnection " + connection);
  {
    std::lock_guard lock(FWakeLock);
    FStopping = false;
    // Taken here, not in the thread, so the first tick does not depend on
    // when the thread gets going.
    FNextTick = FClock.MonotonicMs() + FWaitMs.load();
  }
  FThread.Start("SensorSampler", [this](std::stop_token stop) { Execute(stop); });
  return "";
}

void TORB_BaseSensorDevice::CloseConnection() {
  if (!FThread.Joinable()) return;
  {
    std::lock_guard lock(FWakeLock);
    FStopping = true;
  }
  // The flag is set under FWakeLock before notifying, so the waiting predicate cannot miss it.
  FWake.notify_all();
  // Runs before the join so that a GenerateData blocked on the hardware returns and the join does
  // not hang.
  StopRequested();
  FThread.Join();
  Log(".CloseConnection done");
}

bool TORB_BaseSensorDevice::Terminating() const {
  std::lock_guard lock(FWakeLock);
  return FStopping;
}

void TORB_BaseSensorDevice::Execute(std::stop_token stop) {
  (void)stop;
  try {
    // FWakeLock is held while waiting and reading FNextTick, and released around GenerateData, so
    // SetRate and CloseConnection are not held up by a slow sample.
    std::unique_lock lock(FWakeLock);
    for (;;) {
      const int64_t deadline = FNextTick;
      FClock.WaitUntil(FWake, lock, deadline,
                       [&] { return FStopping || FNextTick != deadline; });
      if (FStopping) break;
      if (FNextTick != deadline) continue;  // a new interval set a new tick
      lock.unlock();
      const int64_t woke = FClock.MonotonicMs();
      // How many ms after the deadline sampling started; this is what FOnTick gets.
      const int64_t late = woke - deadline;
      GenerateData();
      FTickCount.fetch_add(1);
      if (FOnTick) FOnTick(late);
      lock.lock();
      // A tick that SetRate moved during GenerateData wins over the computed next one.
      if (FNextTick != deadline) continue;
      // A fixed rhythm; behind the schedule it starts again from the time it
      // woke rather than catch up. Not from the time the sample set is done:
      // the clock may have moved on meanwhile, and that tick is then due.
      FNextTick = deadline + FWaitMs.load();
      // Interval 1000 and deadline 5000: woken at 5200, the next tick is 6000; woken at 6300, 6000
      // has passed, so the next is 7300.
      if (FNextTick <= woke) FNextTick = woke + FWaitMs.load();
    }
  } catch (const std::exception& e) {
    LogError(".Execute failed: " + std::string(e.what()));
  }
}

void TORB_BaseSensorDevice::StoreSample(const std::vector<double>& values) {
  // Values beyond kMaxSampleValues are cut, so the count never exceeds what GetReport accepts; 3
  // values make a 28-byte block.
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(values.size(), kMaxSampleValues));
  std::vector<uint8_t> block(4 + 8 * static_cast<size_t>(count));
  // Little-endian count, then the doubles as the machine holds them (x86 and
  // ARM Linux are little-endian).
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(count >> (8 * i));
  std::memcpy(block.data() + 4, values.data(), 8 * static_cast<size_t>(count));
  if (FReportLog.load(std::memory_order_relaxed) && LogActive(FLogId)) {
    std::string text = ".StoreSample: ";
    for (size_t k = 0; k < count; ++k) text += (k == 0 ? "" : ", ") + FloatToText(values[k]);
    Log(text);
  }
  // A failed write is only logged, and the sample set is lost.
  if (!FReceiveBuffer.Write(block)) LogError(".StoreSample: buffer full, sample set dropped");
}

TQM_Result TORB_BaseSensorDevice::GetReport(std::vector<double>& values, std::string& message) {
  values.clear();
  message.clear();
  uint8_t head[4];
  // Only the 4-byte count is looked at first; nothing is removed until the whole block is there.
  if (!FReceiveBuffer.PeekData(head)) return QM_No_Err;
  const uint32_t count = uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                         uint32_t{head[3]} << 24;
  // StoreSample never writes such a count, so the buffer is emptied rather than read out of step.
  if (count > kMaxSampleValues) {
    Log(".GetReport: bad sample count " + IntToText(count) + ", buffer cleared");
    FReceiveBuffer.Clear();
    return QM_No_Err;
  }
  const size_t size = 4 + 8 * static_cast<size_t>(count);
  // A block still being written waits for the next call; `values` stays empty, which means none
  // waiting.
  if (FReceiveBuffer.Amount() < size) return QM_No_Err;
  std::vector<uint8_t> block(size);
  if (!FReceiveBuffer.Read(block)) return QM_No_Err;
  values.resize(count);
  std::memcpy(values.data(), block.data() + 4, 8 * static_cast<size_t>(count));
  return QM_No_Err;
}

void TORB_BaseSensorDevice::SetRate(int index) {
  FRate = index;
  const int ms = IntervalIndexToMs(index);
  // `exchange` gives the old wait, so the tick is reset and the thread woken only when the
  // interval really changes.
  if (FWaitMs.exchange(ms) != ms) {
    {
      // A new interval starts a new rhythm from now.
      std::lock_guard lock(FWakeLock);
      FNextTick = FClock.MonotonicMs() + ms;
    }
    FWake.notify_all();
  }
  const uint16_t header = HeaderOfRate(index);
  // Raised only when the header differs, and cleared by GetHeaderChanged.
  if (FReportHeader.exchange(header) != header) FHeaderChanged = true;
}

bool TORB_BaseSensorDevice::SetInterval(int ms) {
  // The first index whose interval equals `ms` wins; any other value returns false and leaves the
  // rate as it was.
  for (int index = 0; index < kIntervalCount; ++index) {
    if (IntervalIndexToMs(index) == ms) {
      SetRate(index);
      return true;
    }
  }
  return false;
}

int TORB_BaseSensorDevice::GetInterval() const { return IntervalIndexToMs(FRate.load()); }

TQM_Result TORB_BaseSensorDevice::SendCommand(std::string_view command) {
  FCommandMessage.clear();
  if (command.size() != 1) return QM_CmdIgnored;
  const uint8_t byte = static_cast<uint8_t>(command[0]);
  // The low four bits are the argument and bits 4 to 6 the command; 0x29 sets interval index 9,
  // and 0x35 asks for 5 channels.
  const int value = byte & 0x0F;
  const auto unknown = [&] {
    FCommandMessage = "Unknown command " + IntToHex(byte, 2);
    return QM_CmdIgnored;
  };
  switch (byte & 0x70) {
    case kCmdInterval:
      if (value >= kIntervalCount) return unknown();
      SetRate(value);
      return QM_No_Err;
    case kCmdChannelCount:
      // 0 means all channels the hardware has; a larger count is capped at FHighChannel.
      FChannelCount = value == 0 ? FHighChannel : std::min(value, FHighChannel);
      return QM_No_Err;
    default:
      return unknown();
  }
}

TSensorRangeInfo TORB_BaseSensorDevice::GetRangeInfo(int channel) const {
  if (channel < 1 || channel > kMaxChannels) return {};
  std::lock_guard lock(FStateLock);
  return FRangeInfos[channel - 1];
}

void TORB_BaseSensorDevice::SetRangeInfo(int channel, const TSensorRangeInfo& info) {
  if (channel < 1 || channel > kMaxChannels) return;
  std::lock_guard lock(FStateLock);
  FRangeInfos[channel - 1] = info;
}

TSensorSignalInfo TORB_BaseSensorDevice::GetSignalInfo(int signal) const {
  // A signal number out of range falls back to signal 1 rather than failing.
  if (signal < 1 || signal > kMaxSignals) signal = 1;
  return FSignalsInfo[signal - 1];
}

std::string TORB_BaseSensorDevice::GetSignalName(int signal) const {
  return GetSignalInfo(signal).SignalName;
}

std::string TORB_BaseSensorDevice::GetChannelSignalName(int channel) const {
  const int signal = ChannelToSignal(channel);
  // A channel without a signal, or out of range, gives an empty name.
  return signal == 0 ? std::string() : GetSignalName(signal);
}

std::string TORB_BaseSensorDevice::GetChannelUnitName(int channel) const {
  const int signal = ChannelToSignal(channel);
  if (signal < 1 || signal > kMaxSignals) return "";
  return FSignalsInfo[signal - 1].UnitName;
}

int TORB_BaseSensorDevice::ChannelToSignal(int channel) const {
  if (channel < 1 || channel > kMaxChannels) return 0;
  return FChannelToSignal[channel - 1];
}

void TORB_BaseSensorDevice::SetSignal(int signal, TSensorSignalInfo info) {
  if (signal < 1 || signal > kMaxSignals) return;
  FSignalsInfo[signal - 1] = std::move(info);
  // The count is the highest signal number set so far, not how many were set.
  FSignalTypeCount = std::max(FSignalTypeCount, signal);
}

void TORB_BaseSensorDevice::SetChannelToSignal(int channel, int signal) {
  if (channel >= 1 && channel <= kMaxChannels) FChannelToSignal[channel - 1] = signal;
}

void TORB_BaseSensorDevice::SetHighChannel(int channels) {
  // Limited to 0..24; the channel count is reset to every channel the hardware has.
  FHighChannel = std::clamp(channels, 0, kMaxChannels);
  FChannelCount = FHighChannel;
}

TQM_Result TORB_BaseSensorDevice::ErrorCode() const {
  std::lock_guard lock(FStateLock);
  return FErrorCode;
}

std::string TORB_BaseSensorDevice::ErrorMessage() const {
  std::lock_guard lock(FStateLock);
  return FErrorMessage;
}

void TORB_BaseSensorDevice::SetError(TQM_Result code, const std::string& message) {
  std::lock_guard lock(FStateLock);
  FErrorCode = code;
  FErrorMessage = message;
}

TQM_Result TORB_BaseSensorDevice::TakeError(std::string& message) {
  std::lock_guard lock(FStateLock);
  const TQM_Result code = FErrorCode;
  // `message` takes the text and the slot is reset, so the next call reports no error.
  message = std::move(FErrorMessage);
  FErrorCode = QM_No_Err;
  FErrorMessage.clear();
  return code;
}

void TORB_BaseSensorDevice::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  const NumberFormat& format = settings.FormatSettings();
  // Only the hardware's channels are read; a key that is missing or does not parse leaves that
  // range as it was.
  for (int k = 1; k <= FHighChannel; ++k) {
    TSensorRangeInfo info;
    if (RangeInfoFromText(settings.GetValue(prefix + "RangeInfo_" + IntToText(k), ""), format,
                          info)) {
      SetRangeInfo(k, info);
    }
  }
}

void TORB_BaseSensorDevice::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  const NumberFormat& format = settings.FormatSettings();
  for (int k = 1; k <= FHighChannel; ++k) {
    settings.SetValue(prefix + "RangeInfo_" + IntToText(k), RangeInfoToText(GetRangeInfo(k), format));
  }
}

void TORB_BaseSensorDevice::Log(std::string_view text) const {
  // Debug text is built only while the log is active; errors are passed on regardless.
  if (LogActive(FLogId)) LogDebug(FLogId, FDbgTag + std::string(text));
}

void TORB_BaseSensorDevice::LogError(std::string_view text) const {
  LogErrorText(FLogId, FDbgTag + std::string(text));
}

}  // namespace orb
