/*
 * Builds the six-channel environment sensor and its demo variant, which makes up samples instead
 * of reading hardware. GenerateData hands each generated set to StoreSample, drawing its random
 * values from a Mersenne Twister seeded in the constructor, so one seed repeats one series within
 * one build.
 */
#include "sensors/DemoSensorDevice.h"

namespace orb {

TEnvironmentSensorDevice::TEnvironmentSensorDevice(TSensorDeviceType type, std::string dbgTag,
                                                   const TSensorDeviceServices& services,
                                                   double voltageNull, int tempRangeDiff,
                                                   int tempRangeFaktor)
    : TORB_BaseSensorDevice(type, std::move(dbgTag), services),
      FVoltageNull(voltageNull),
      FTempRangeDiff(tempRangeDiff),
      FTempRangeFaktor(tempRangeFaktor) {
  // The signals must exist before channels are mapped to them; the qualified call runs this
  // class's own version.
  TEnvironmentSensorDevice::UpdateOptions();
  // Channel k uses signal kChannelToSignal[k - 1]: channels 1 and 2 Voltage (3), 3 and 5
  // Temperature (1), 4 and 6 Humidity (2).
  static constexpr int kChannelToSignal[] = {3, 3, 1, 2, 1, 2};
  for (int k = 1; k <= 6; ++k) SetChannelToSignal(k, kChannelToSignal[k - 1]);
  SetHighChannel(6);
}

void TEnvironmentSensorDevice::UpdateOptions() {
  const int unit = TempUnit();
  // The temperature null is 21 for unit 0 (Celsius) and 70 for any other unit.
  SetSignal(1, {"Temperature", std::string(TempUnitName(unit)), unit == 0 ? 21.0 : 70.0,
                FTempRangeDiff, FTempRangeFaktor});
  SetSignal(2, {"Humidity", "%", 50.0, 2, -1});
  SetSignal(3, {"Voltage", "V", FVoltageNull, 2, -1});
}

TORB_DemoSensorDevice::TORB_DemoSensorDevice(const TSensorDeviceServices& services, uint32_t seed)
    : TEnvironmentSensorDevice(sdtDemo, "TORB_DemoSensorDevice", services, 11.0, 1, 0),
      FRandom(seed) {}

TORB_DemoSensorDevice::~TORB_DemoSensorDevice() { CloseConnection(); }

void TORB_DemoSensorDevice::GenerateData() {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool fahrenheit = TempUnit() != 0;
  const int count = ChannelCount();
  std::vector<double> values;
  values.reserve(static_cast<size_t>(count));
  for (int k = 1; k <= count; ++k) {
    double value = 0;
    switch (k) {
      case 1:
        value = 8 + unit(FRandom);
        break;
      case 2:
        // 20.0 is stored and kept; 20.5 is stored and resets the ramp, so the next sample is 0.5.
        FTestValue += 0.5;
        value = FTestValue;
        if (FTestValue > 20) FTestValue = 0;
        break;
      case 3:
      case 5:
        value = 21.5 + unit(FRandom);
        if (fahrenheit) value = CelsiusToFahrenheit(value);
        break;
      // Channels 4 and 6, and any channel above 6, get values from 45.5 to 50.5.
      default:
        value = 45.5 + 5 * unit(FRandom);
        break;
    }
    values.push_back(value);
  }
  StoreSample(values);
}

}  // namespace orb
