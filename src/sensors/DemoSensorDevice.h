#pragma once
// The demo sensor: generated values, no hardware. Channel 1 noise around
// 8.5 V, channel 2 a ramp 0..20, channels 3 and 5 temperatures around 22 °C,
// channels 4 and 6 humidities around 48 %.

#include <random>

#include "sensors/SensorDevice.h"

namespace orb {

// The six channels the demo and the SNMP monitor share: two voltages,
// temperature 1, humidity 1, temperature 2, humidity 2. Their signals differ
// only in the voltage's null value and the temperature's scale.
class TEnvironmentSensorDevice : public TORB_BaseSensorDevice {
 public:
  void UpdateOptions() override;

 protected:
  TEnvironmentSensorDevice(TSensorDeviceType type, std::string dbgTag,
                           const TSensorDeviceServices& services, double voltageNull,
                           int tempRangeDiff, int tempRangeFaktor);

 private:
  const double FVoltageNull;
  const int FTempRangeDiff;
  const int FTempRangeFaktor;
};

class TORB_DemoSensorDevice final : public TEnvironmentSensorDevice {
 public:
  explicit TORB_DemoSensorDevice(const TSensorDeviceServices& services, uint32_t seed = 5489);
  ~TORB_DemoSensorDevice() override;

 protected:
  void GenerateData() override;

 private:
  std::mt19937 FRandom;  // sampling thread only
  double FTestValue = 0;
};

}  // namespace orb
