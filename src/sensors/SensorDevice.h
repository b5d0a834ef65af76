#pragma once
// The base of every sensor device: a sampling thread at a fixed rhythm that
// writes sample sets into a receive ring buffer, from which the session takes
// them on the report thread. The base keeps the interval, the channel count,
// the range of each channel and the signal descriptions for the views.
//
// Threads: the sampling thread calls GenerateData; the report thread calls
// GetReport; the main thread opens, closes, changes the interval and the
// channel count. The interval, the channel count and the wait are atomics;
// the error slot and the ranges sit under FStateLock.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "debuglog/LogUnit.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/WorkerThread.h"
#include "protocol/CircularBuffer.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

class TAppSettings;
struct NumberFormat;

enum TSensorDeviceType { sdtDemo, sdtSNMP, sdtLabJack };

struct TSensorRangeInfo {
  double Min = 0;
  double Max = 0;
  bool Warn = false;
  bool operator==(const TSensorRangeInfo&) const = default;
};

struct TSensorSignalInfo {
  std::string SignalName;
  std::string UnitName;
  double NullValue = 0;
  int RangeDiff = 0;
  int RangeFaktor = 0;
};

// The temperature unit the program shows: 0 °C, 1 °F. Read by any thread.
using TTempUnitSource = std::function<int()>;

// What a sensor device needs from its owner.
struct TSensorDeviceServices {
  IClock* Clock = &SystemClock();
  std::shared_ptr<TEvent> ReceiveEvent;  // set with every sample set; none: one of its own
  TTempUnitSource TempUnit;              // none: °C
};

// A range as the settings keep it: "Min, Max, True"; false for a text
// without exactly three parts or with a bad number.
std::string RangeInfoToText(const TSensorRangeInfo& info, const NumberFormat& format);
bool RangeInfoFromText(std::string_view text, const NumberFormat& format, TSensorRangeInfo& info);

// °C/°F names; `unit` 0 is °C.
std::string_view TempUnitName(int unit);
double CelsiusToFahrenheit(double value);
double FahrenheitToCelsius(double value);

class TORB_BaseSensorDevice {
 public:
  static constexpr int kMaxChannels = 24;
  static constexpr int kMaxSignals = 5;
  static constexpr int kDefaultRate = 9;  // 1000 ms
  static constexpr uint16_t kDefaultHeader = 0x0900;
  // One-byte commands: the interval (+ index 0..13) and the channel count
  // (+ count, 0: all the hardware has).
  static constexpr uint8_t kCmdInterval = 0x20;
  static constexpr uint8_t kCmdChannelCount = 0x30;

  virtual ~TORB_BaseSensorDevice();
  TORB_BaseSensorDevice(const TORB_BaseSensorDevice&) = delete;
  TORB_BaseSensorDevice& operator=(const TORB_BaseSensorDevice&) = delete;

  TSensorDeviceType DevType() const { return FDevType; }
  const std::string& DbgTag() const { return FDbgTag; }

  // The temperature unit setting changed.
  virtual void UpdateOptions() = 0;
  // Empty on success. The base starts the sampling thread.
  virtual std::string OpenConnection(const std::string& connection);
  // Stops and joins the sampling thread; returns without waiting out the
  // interval.
  virtual void CloseConnection();
  bool IsOpen() const { return FThread.Joinable(); }
  // The oldest sample set; an empty `values` means none waiting.
  // A pending error comes with its text in `message`.
  virtual TQM_Result GetReport(std::vector<double>& values, std::string& message);
  // A one-byte command (interval 0x2n, channel count 0x3n).
  virtual TQM_Result SendCommand(std::string_view command);
  // Why the last command was refused; main thread.
  const std::string& CommandMessage() const { return FCommandMessage; }

  // One of the 14 interval values, else false.
  bool SetInterval(int ms);
  int GetInterval() const;
  int Rate() const { return FRate.load(); }
  // True once after the interval changed.
  bool GetHeaderChanged() { return FHeaderChanged.exchange(false); }
  uint16_t ReportHeader() const { return FReportHeader.load(); }

  int ChannelCount() const { return FChannelCount.load(); }
  int HighChannel() const { return FHighChannel; }

  // Channels 1..24; others give an empty range and are not set.
  TSensorRangeInfo GetRangeInfo(int channel) const;
  void SetRangeInfo(int channel, const TSensorRangeInfo& info);

  // Signal types in use: 1 .. SignalTypeCount.
  int SignalTypeCount() const { return FSignalTypeCount; }
  // Signal types 1..5; outside gives type 1.
  TSensorSignalInfo GetSignalInfo(int signal) const;
  std::string GetSignalName(int signal) const;
  std::string GetChannelSignalName(int channel) const;
  // Empty outside 1..5.
  std::string GetChannelUnitName(int channel) const;
  // 0 outside 1..24.
  int ChannelToSignal(int channel) const;

  // The error of the last attempt and its text.
  TQM_Result ErrorCode() const;
  std::string ErrorMessage() const;

  // prefix + "RangeInfo_" + k for k = 1 .. the hardware's channels.
  virtual void ReadSettings(TAppSettings& settings, const std::string& prefix);
  virtual void SaveSettings(TAppSettings& settings, const std::string& prefix) const;

  // The device's own debug file, FOutputPath + "Sensor_" + id + ".txt";
  // `on` false closes it. Gives the file's name, or an empty text with
  // `error` set when the file cannot be opened. Main thread.
  std::string SetDebugLog(bool on, const std::string& id, bool errorOnly, std::string& error);
  void SetDebugLimit(TLogLimitType type, uint32_t size) { SetLogLimit(FLogId, type, size); }
  std::string GetDebugFilename() const { return GetLogFileName(FLogId); }
  // Each sample set (report log) and each exchange with the hardware (low
  // level) go to the debug file too.
  void SetReportLog(bool on) { FReportLog = on; }
  void SetLowLevelLog(bool on) { FLowLevelLog = on; }
  // False with `error` set for a folder that cannot be written.
  bool SetOutputPath(const std::string& path, std::string& error);

  // Sampling ticks run so far (for tests and the jitter benchmark).
  uint64_t TickCount() const { return FTickCount.load(); }
  // Called after every tick with the lateness in ms; sampling thread.
  void SetOnTick(std::function<void(int64_t lateMs)> onTick) { FOnTick = std::move(onTick); }

 protected:
  TORB_BaseSensorDevice(TSensorDeviceType type, std::string dbgTag,
                        const TSensorDeviceServices& services);

  // One sample from the hardware, in the sampling thread.
  virtual void GenerateData() = 0;
  // Closing was asked for (main thread): cut short what GenerateData waits
  // for, before the sampling thread is joined.
  virtual void StopRequested() {}
  // Writes one sample set (count + doubles) as one block.
  void StoreSample(const std::vector<double>& values);
  void SetError(TQM_Result code, const std::string& message);
  void ClearError() { SetError(QM_No_Err, ""); }
  // Takes the pending error and clears it.
  TQM_Result TakeError(std::string& message);
  bool Terminating() const;
  int TempUnit() const { return FServices.TempUnit ? FServices.TempUnit() : 0; }
  void Log(std::string_view text) const;
  void LogError(std::string_view text) const;
  bool LowLevelLog() const { return FLowLevelLog.load(std::memory_order_relaxed); }

  void SetSignal(int signal, TSensorSignalInfo info);
  void SetChannelToSignal(int channel, int signal);
  void SetHighChannel(int channels);

  const TSensorDeviceServices FServices;
  IClock& FClock;

 private:
  void Execute(std::stop_token stop);
  void SetRate(int index);

  const TSensorDeviceType FDevType;
  const std::string FDbgTag;
  const int FLogId;
  std::string FOutputPath;
  std::atomic<bool> FLowLevelLog{false};
  std::atomic<bool> FReportLog{false};
  std::shared_ptr<TEvent> FReceiveEvent;
  TCircularBuffer FReceiveBuffer;
  std::atomic<uint16_t> FReportHeader{kDefaultHeader};
  std::atomic<int> FRate{kDefaultRate};
  std::atomic<bool> FHeaderChanged{false};
  std::atomic<int> FWaitMs{1000};
  std::atomic<int> FChannelCount{0};
  int FHighChannel = 0;
  int FSignalTypeCount = 0;
  std::array<TSensorSignalInfo, kMaxSignals> FSignalsInfo;
  std::array<int, kMaxChannels> FChannelToSignal{};
  std::atomic<uint64_t> FTickCount{0};
  std::string FCommandMessage;
  std::function<void(int64_t)> FOnTick;

  mutable std::mutex FStateLock;  // lock rank 43, leaf: error slot and ranges
  TQM_Result FErrorCode = QM_No_Err;
  std::string FErrorMessage;
  std::array<TSensorRangeInfo, kMaxChannels> FRangeInfos{};

  mutable std::mutex FWakeLock;  // lock rank 44, leaf: the sampling wait
  std::condition_variable FWake;
  bool FStopping = false;
  int64_t FNextTick = 0;  // monotonic ms of the next sample
  TWorkerThread FThread;  // last: joined before the rest goes
};

}  // namespace orb
