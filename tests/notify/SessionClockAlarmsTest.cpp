/*
 * Builds a single counter session from fake services: a fake clock, a fake connection environment,
 * a null sampler and a factory that makes clock alarm definitions. The session reads a stored
 * alarm definition under its prefix, then learns a nominal frequency through SetNomFreq and saves
 * again. The saved text must keep definition 2 unchanged, add a definition 3 that holds the new
 * frequency with default values, and keep the repeat count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/NullDataSampler.h"
#include "notify/ClockAlarmDefs.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "sources/DeviceFactory.h"
#include "sources/FakeConnectionEnvironment.h"
#include "sources/QM_SourceList.h"

namespace orb {
namespace {

// A counter session keeps its clock alarms with its own keys, and hands its
// nominal frequencies on to them.
TEST(SessionClockAlarmsTest, TheSessionReadsSavesAndUpdatesItsClockAlarms) {
  TFakeClock clock;
  test::TFakeConnectionEnvironment machine;
  TDeviceFactory factory;
  TSourceServices sourceServices;
  sourceServices.Factory = &factory;
  sourceServices.Environment = &machine;
  sourceServices.Clock = &clock;
  TSourceList sources(sourceServices);
  TMainSyncQueue queue(nullptr);
  TNullDataSampler sampler;
  TLogOptionsSnapshot options;
  TSessionServices services{&sources, &queue, &sampler, &options};
  services.Clock = &clock;
  // The session builds its clock alarms through this factory, which hands on the same fake clock.
  services.NewClockAlarms = [](const IClock& c) { return std::make_unique<TClockAlarmDefs>(c); };
  TQMSessionItem session(services, -1, nullptr, nullptr, 0);

  TAppSettings settings;
  settings.SetText("INI_Version=6\nSession_0_Alarm_Def2=5000000, 0.5, True, True\nSession_0_Alarm_Repeat=3\n");
  settings.GetVersionFormat();
  session.ReadSettings(settings, "Session_0_");
  // Channel 3 has no stored definition, so saving writes one built from 1000000 with "0.001,
  // False, False", as checked below.
  session.SetNomFreq(3, 1000000);

  TAppSettings saved;
  session.SaveSettings(saved, "Session_0_");
  EXPECT_EQ(saved.GetValue("Session_0_Alarm_Def2", ""), "5000000, 0.5, True, True");
  EXPECT_EQ(saved.GetValue("Session_0_Alarm_Def3", ""), "1000000, 0.001, False, False");
  EXPECT_EQ(saved.GetValue("Session_0_Alarm_Repeat", int32_t{0}), 3);
}

}  // namespace
}  // namespace orb
