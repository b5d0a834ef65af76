// An LTV calibration as the calibration table's rules accept it goes to
// the simulated counter, which keeps it in its storage and answers with
// its calibration report; the session's calibration is then what the
// counter answered, channel by channel.
#include <gtest/gtest.h>

#include <string>

#include "display/NominalFrequencyRules.h"
#include "session/AppCoreHarness.h"

namespace orb {
namespace {

class DeviceSettingsRoundTripTest : public test::TAppCoreHarness {
 protected:
  void SetUp() override {
    core = NewCore();
    std::string error;
    ASSERT_EQ(core->AddSession("DemoData", ctUnknown, error), 0) << error;
    ASSERT_EQ(core->StartUp(), 1);
    // Running, with the version report read and the calibration read of
    // the start answered: a late answer to it would otherwise follow the
    // answer to the change.
    ASSERT_TRUE(test::Eventually([&] {
      Step(*core, 100);
      TQMSessionItem& session = *core->Session(0);
      return session.ORC_DM().ChannelCount() > 0 && (session.HardFeature() & kHardFeatureFlash) != 0 &&
             session.LTV_DM().DeviceCalibrationSet();
    }));
    for (int i = 0; i < 30; ++i) Step(*core, 100);
  }
  void TearDown() override {
    if (core) core->ShutDown();
  }

  std::unique_ptr<TAppCore> core;
};

TEST_F(DeviceSettingsRoundTripTest, AChangedCalibrationComesBackFromTheCounter) {
  const NumberFormat format = core->Settings().FormatSettingsWin();
  TCalibrationData values{};
  values[1] = ReadCalibrationText("12.5", format).Value;
  values[2] = ReadCalibrationText("-3.25", format).Value;
  bool accepted = true;
  core->WithSession(0, [&](TQMSessionItem& s) {
    for (double& value : values) accepted = accepted && s.CheckCalibrationRange(value);
    s.SetUseDeviceCalibration(true);
    EXPECT_TRUE(s.UserChangedDeviceCalibration(values));
  });
  ASSERT_TRUE(accepted);
  TQMSessionItem& session = *core->Session(0);
  ASSERT_TRUE(test::Eventually([&] {
    Step(*core, 100);
    return session.LTV_DM().GetDeviceCalibration() == values;
  }));
  EXPECT_EQ(session.LTV_DM().GetCalibrationValues(), values);
}

}  // namespace
}  // namespace orb
