#pragma once
// Sensor sessions: a session whose transport is a sensor device. It opens
// the device from its open string, takes the sample sets on the report
// thread into its store (one log line each) and warns when a channel leaves
// its range.
//
// Threads: opening, closing, commands and settings on the main thread
// (while the report thread keeps away from the session); GetReport on the
// report thread. A lost device is only noted there; the main thread closes
// and frees it (HandleCloseRequest).

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "sensors/SensorAlarm.h"
#include "sensors/SensorDataManagement.h"
#include "sensors/LjmLibrary.h"
#include "sensors/SensorDevice.h"
#include "session/SensorSessionFactory.h"

namespace orb {

class TSensorSessionItem;

// What the multi-sampler learns of a sensor session, answered from a copy
// (the sampler asks under its lock, also while the report thread holds the
// store lock). Also the way the store's lines reach the sampler, renewing
// the copy first when something marked it stale.
class TSensorSamplerLink final : public IDataSampler, public ISamplerSession {
 public:
  TSensorSamplerLink(IDataSampler* sampler, const TSensorSessionItem& session);

  void MarkStale() { FStale.store(true, std::memory_order_release); }
  // Only the thread that owns the session.
  void Refresh();

  void AddStrings(int SessId, bool SessIsCopy, const TReportStrings& Strings) override;
  void AddStringsVirtual(int, bool, const TReportStrings&) override {}
  void AddStringsSpecial(int, bool, const TReportStrings&) override {}
  void SetSessionSyncTime(int, bool, std::string_view) override {}
  void AddWarning(int SessId, bool SessIsCopy, std::string_view Text) override;
  void UpdateSession(int SessId, bool SessIsCopy, int Code, std::string_view Text) override;

  int Index() const override;
  bool IsCopy() const override { return false; }
  bool IsSensor() const override { return true; }
  int IntervalMs() const override;
  int64_t SerialNumber() const override { return -1; }
  TLogSourceInfo LogSourceInfo() const override;
  void SetSamplerLogTypes(uint32_t types) override;

 private:
  void RefreshIfStale() {
    if (FStale.load(std::memory_order_acquire)) Refresh();
  }

  IDataSampler* FSampler;
  const TSensorSessionItem& FSession;
  std::atomic<bool> FStale{true};
  std::atomic<uint32_t> FLogTypes{0};
  mutable std::mutex FLockObj;  // lock rank 45, leaf: the copy below
  TLogSourceInfo FInfo;
  int FIndex = 0;
  int FIntervalMs = 1000;
};

class TSensorSessionItem : public TSensorSessionBase {
 public:
  static constexpr int kSessionType = 1;
  static constexpr int kLowestRate = 6;  // 100 ms
  static constexpr int kMsgConnect = 71;
  static constexpr int kMsgLost = 72;
  static constexpr int kMsgDeviceError = 21;
  static constexpr int kMsgCommandFailed = 76;
  static constexpr int kMsgCommand = 75;
  static constexpr int kMsgInterval = 13;
  static constexpr int kMsgRangeWarning = 42;
  static constexpr int kTempUnitChanged = 4;

  TSensorSessionItem(const TSensorSessionServices& services, int aLogId, TOnSessionMsg aOnMsg,
                     TOnSessionUpdate aOnUpdate, int aIndex);
  ~TSensorSessionItem() override;

  TDataManagement* DataManagement() const override { return FMy_DM.get(); }
  TORB_SensorDM& SensorDM() const { return *FMy_DM; }
  // Null while no device exists.
  TORB_BaseSensorDevice* Device() const { return FDevice.get(); }
  // 1 for this class.
  virtual int SessionTypeValue() const { return kSessionType; }
  // The lowest interval index the session offers (highest is 13).
  bool OpenDevice(std::string& error) override;
  void CloseDevice(bool stopServer) override;
  bool GetReport() override;
  void ReadSettings(TAppSettings& Settings, const std::string& Prefix) override;
  void SaveSettings(TAppSettings& Settings, const std::string& Prefix) override;
  void SetOpenParams(const std::string& aOpenString, int aConnectionType,
                     const std::string& friendly, int32_t aColor) override;
  void UpdateIndex(int aIndex) override;
  // The device's debug file "Sensor_" + letter + ".txt" in the debug path.
  bool Debug(bool Value, std::string& error) override;
  void DebugFlags(bool Report, bool LowLevel) override;
  bool SetDebugPath(const std::string& Value, std::string& error) override;

  ISamplerSession& SamplerSession() override { return *FLink; }
  void RefreshSamplerInfo() override;
  bool CloseRequested() const override { return FCloseRequested.load(); }
  void HandleCloseRequest() override;
  void UpdateOptions(int flags) override;
  void SetRateCommand(int rateIndex) override;
  int RateIndex() const override { return FDevice ? FDevice->Rate() : -1; }

  // A one-byte command; `text` names it in the message.
  void SetCommand(uint8_t command, const std::string& text);
  // Channel 1..24.
  void SetRangeInfo(int channel, const TSensorRangeInfo& range);
  TSensorRangeInfo RangeInfo(int channel) const;
  void SetSensorAlarm(const TSensorAlarm& alarm);
  const TSensorAlarm& SensorAlarm() const { return FAlarmCheck.Alarm(); }
  int GetIntervalMs() const { return FDevice ? FDevice->GetInterval() : IntervalMs(); }
  bool NotConnected() const { return FNotConnected.load(); }
  // What the sampler is told about this session.
  TLogSourceInfo LogSourceInfo() const;

 protected:
  // The device of the open string and its connection string; null with
  // `error` set for an open string this session does not know.
  virtual std::unique_ptr<TORB_BaseSensorDevice> CreateDevice(const std::string& openString,
                                                              std::string& connection,
                                                              std::string& error);
  TSensorDeviceServices DeviceServices() const;
  // The connect message of a device that opened.
  virtual std::string ConnectText() const;
  void FreeDevice();

  const TSensorSessionServices FServices;

 private:
  // The device's interval became the session's: the main thread learns it,
  // `text` (if any) becomes info 13.
  void ReportInterval(const std::string& text);
  // Gives a new device the session's debug folder, flags and file.
  void SetUpDeviceDebug(TORB_BaseSensorDevice& device);
  std::string CheckValues(std::span<const double> values, bool& logIt);
  void Queue(int what, int code, int value);

  std::unique_ptr<TSensorSamplerLink> FLink;
  std::unique_ptr<TORB_SensorDM> FMy_DM;
  std::unique_ptr<TORB_BaseSensorDevice> FDevice;
  std::atomic<bool> FNotConnected{false};
  std::atomic<bool> FCloseRequested{false};
  TSensorAlarmCheck FAlarmCheck;  // report thread; changed under the session hold
  std::array<TSensorRangeInfo, TORB_BaseSensorDevice::kMaxChannels> FRangeInfos{};
  int FRangeChannels = 0;  // range keys kept without a device
  std::string FSettingsPrefix;
};

// The LabJack T4 session: "LabJack-T4: " + identifier, 5 ms .. 20 s.
class TLabJackSessionItem final : public TSensorSessionItem {
 public:
  static constexpr int kLabJackType = 2;
  static constexpr int kLabJackLowestRate = 2;  // 5 ms

  // `library` null: the program's library.
  TLabJackSessionItem(const TSensorSessionServices& services, int aLogId, TOnSessionMsg aOnMsg,
                      TOnSessionUpdate aOnUpdate, int aIndex, ILjmApi* library = nullptr);

  int SessionTypeValue() const override { return kLabJackType; }

 protected:
  std::unique_ptr<TORB_BaseSensorDevice> CreateDevice(const std::string& openString,
                                                      std::string& connection,
                                                      std::string& error) override;
  std::string ConnectText() const override { return "Connected to: " + FOpenString; }

 private:
  ILjmApi* FLibrary;
};

}  // namespace orb
