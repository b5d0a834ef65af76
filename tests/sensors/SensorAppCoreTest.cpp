// Sensor sessions in the application core with the real report thread: a
// monitor that stops answering is reported by the report thread and closed
// by the main thread's tick.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SnmpAgent.h"
#include "sensors/SensorSession.h"
#include "sensors/SensorSessions.h"
#include "session/AppCore.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::Eventually;

TEST(SensorAppCore, LostMonitorIsClosedOnTheMainThread) {
  test::TSnmpAgent agent({{"15.0", 0}, {"7.0", 120}, {"8.0", 125}, {"9.0", 215},
                          {"11.0", 455}, {"10.0", 220}, {"12.0", 501}});
  if (!agent.Started()) GTEST_SKIP() << agent.Problem();
  test::TTempFolder folder;
  TSensorSessionFactory factory;
  TAppCoreServices services;
  services.Home = folder.Path();
  services.Sensors = &factory;
  services.ReceiveEvent = std::make_shared<TEvent>();
  TAppCore core(services);
  std::vector<std::string> texts;
  core.SetOnNewMessage([&](const TMessageItem& item) {
    texts.push_back(std::to_string(item.Code) + " " + item.Text);
  });
  std::string error;
  const int index = core.AddSession("TCW122B-CM: " + agent.Address(), ctUnknown, error);
  ASSERT_EQ(index, 0) << error;
  ASSERT_NE(core.SensorSession(index), nullptr);
  EXPECT_EQ(core.Session(index), nullptr) << "not a counter session";
  ASSERT_EQ(core.StartUp(), 1);
  auto& session = static_cast<TSensorSessionItem&>(*core.SensorSession(index));
  ASSERT_TRUE(Eventually([&] {
    core.Tick();
    return session.SensorDM().ChannelCount() == 6;
  }));
  // The monitor stops answering: its unit is asked again only after a
  // failure, so the first unanswered value leaves a gap, then the unit
  // query fails twice.
  agent.Pause();
  ASSERT_TRUE(Eventually([&] {
    core.Tick();
    return !session.IsRunning();
  }));
  agent.Resume();
  EXPECT_EQ(session.Device(), nullptr) << "freed with the close";
  EXPECT_TRUE(session.NotConnected());
  const std::string lost = "72 No device at 127.0.0.1 Please check SNMP support in the device";
  EXPECT_NE(std::find(texts.begin(), texts.end(), lost), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "71 Disconnect"), texts.end());
  core.ShutDown();
}

TEST(SensorAppCore, TemperatureUnitReachesTheSensors) {
  test::TTempFolder folder;
  TSensorSessionFactory factory;
  TAppCoreServices services;
  services.Home = folder.Path();
  services.Sensors = &factory;
  services.ReceiveEvent = std::make_shared<TEvent>();
  TAppCore core(services);
  std::string error;
  ASSERT_EQ(core.AddSession("DemoSensor", ctUnknown, error), 0) << error;
  ASSERT_EQ(core.StartUp(), 1);
  auto& session = static_cast<TSensorSessionItem&>(*core.SensorSession(0));
  EXPECT_EQ(session.Device()->GetChannelUnitName(3), "\xC2\xB0" "C");
  core.Settings().SetTempUnit(1);
  core.UpdateOptions(TSensorSessionItem::kTempUnitChanged);
  EXPECT_EQ(session.Device()->GetChannelUnitName(3), "\xC2\xB0" "F");
  EXPECT_EQ(session.Device()->GetSignalInfo(1).NullValue, 70.0);
  // The values follow the setting: channel 3 around 71.6 °F.
  ASSERT_TRUE(Eventually([&] {
    core.Tick();
    return session.SensorDM().GetTextValues()[2] > 60;
  }));
  core.ShutDown();
}

}  // namespace
}  // namespace orb
