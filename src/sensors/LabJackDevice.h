#pragma once
// The LabJack T4 data-acquisition module through the vendor library: its
// eight analog inputs AIN0..AIN7 as volts, read in one call per sample.
// A failed read stores no sample; while the error stands, GetReport
// delivers nothing.

#include <atomic>
#include <string>

#include "sensors/LjmLibrary.h"
#include "sensors/SensorDevice.h"

namespace orb {

class TLabJack_Device final : public TORB_BaseSensorDevice {
 public:
  static constexpr int kChannels = 8;
  static constexpr int kTypeFloat32 = 3;
  static constexpr int kDeviceT4 = 4;
  static constexpr int kConnectionAny = 0;
  static constexpr int kConnectionUSB = 1;
  static constexpr int kConnectionTCP = 3;
  static constexpr const char* kDemoIdentifier = "-2";

  TLabJack_Device(const TSensorDeviceServices& services, ILjmApi& library);
  ~TLabJack_Device() override;

  void UpdateOptions() override {}
  // "DemoSensor" (the library's demo mode), an IPv4 address, or another
  // identifier the library accepts.
  std::string OpenConnection(const std::string& identifier) override;
  void CloseConnection() override;
  TQM_Result GetReport(std::vector<double>& values, std::string& message) override;

 protected:
  void GenerateData() override;

 private:
  ILjmApi& FLibrary;
  std::atomic<int> FHandle{-1};
};

}  // namespace orb
