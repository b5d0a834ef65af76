#pragma once
// The TCW122B-CM Ethernet monitor read over SNMP v2c: two voltages, two
// temperatures and two humidities in tenths. The monitor's own temperature
// unit is asked before the first sample and after every failure, and
// channels 3 and 5 are converted to the unit the program shows.
//
// A request waits at most 1 s and is sent once more; once closing is asked
// for, the request in flight is given up and the rest of the sample skipped.

#include <atomic>
#include <cstdint>
#include <string>

#include "sensors/DemoSensorDevice.h"
#include "sensors/SnmpClient.h"

namespace orb {

class TSNMP_Device final : public TEnvironmentSensorDevice {
 public:
  static constexpr int kTimeoutMs = 1000;
  static constexpr int kRetries = 1;
  static constexpr const char* kUnitOid = "1.3.6.1.4.1.38783.3.15.0";
  // Channels 1..6: two voltages, temperature 1, humidity 1, temperature 2,
  // humidity 2.
  static constexpr const char* kValueOids[6] = {
      "1.3.6.1.4.1.38783.3.7.0",  "1.3.6.1.4.1.38783.3.8.0",  "1.3.6.1.4.1.38783.3.9.0",
      "1.3.6.1.4.1.38783.3.11.0", "1.3.6.1.4.1.38783.3.10.0", "1.3.6.1.4.1.38783.3.12.0"};

  explicit TSNMP_Device(const TSensorDeviceServices& services);
  ~TSNMP_Device() override;

  // "ADDRESS" or "ADDRESS:PORT" (port 161 without one).
  std::string OpenConnection(const std::string& connection) override;
  void CloseConnection() override;
  TQM_Result GetReport(std::vector<double>& values, std::string& message) override;

  // The monitor's unit as last read: 0 °C, 1 °F, -1 unknown.
  int DeviceUnit() const { return FDeviceUnit.load(); }
  // Requests begun since the device was made.
  uint64_t RequestCount() const { return FRequestCount.load(); }

 protected:
  void GenerateData() override;
  void StopRequested() override { FClient.Cancel(); }

 private:
  // False after a failed request (the error is set).
  bool Request(const char* oid, int64_t& value);

  TSnmpClient FClient;  // sampling thread while open
  std::string FAddress;
  std::atomic<int> FDeviceUnit{-1};
  std::atomic<uint64_t> FRequestCount{0};
};

}  // namespace orb
