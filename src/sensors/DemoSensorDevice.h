#pragma once
// The demo sensor: generated values, no hardware. Channel 1 noise around
// 8.5 V, channel 2 a ramp 0..20, channels 3 and 5 temperatures around 22 °C,
// channels 4 and 6 humidities around 48 %.

#include <random>

#include "sensors/SensorDevice.h"

namespace orb {

class TORB_DemoSensorDevice final : public TORB_BaseSensorDevice {
 public:
  explicit TORB_DemoSensorDevice(const TSensorDeviceServices& services, uint32_t seed = 5489);
  ~TORB_DemoSensorDevice() override;

  void UpdateOptions() override;

 protected:
  void GenerateData() override;

 private:
  std::mt19937 FRandom;  // sampling thread only
  double FTestValue = 0;
};

// Signals 1..3 (temperature, humidity, voltage) that the demo and SNMP
// kinds share; the voltage's null value and the temperature's scale differ.
void SetUpEnvironmentSignals(int tempUnit, double voltageNull, int tempRangeDiff,
                             int tempRangeFaktor, TSensorSignalInfo (&signals)[3]);

}  // namespace orb
