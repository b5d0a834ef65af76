// The TCW122B-CM monitor against Debian's snmpd: the six values in tenths,
// the unit conversion of channels 3 and 5, an unanswered unit query, an
// object the agent does not have, and a close while a request is in flight.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SnmpAgent.h"
#include "platform/Clock.h"
#include "sensors/SensorSession.h"
#include "sensors/SensorSessions.h"
#include "sensors/SnmpDevice.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Eventually;
using test::TSnmpAgent;

// The monitor in °F: temperature 1 = 212.0 °F, temperature 2 = 32.0 °F.
std::map<std::string, int> MonitorValues() {
  return {{"15.0", 1},  {"7.0", 120},  {"8.0", 125}, {"9.0", 2120},
          {"11.0", 455}, {"10.0", 320}, {"12.0", 501}};
}

class SnmpDeviceTest : public ::testing::Test {
 protected:
  std::unique_ptr<TSNMP_Device> NewDevice() {
    TSensorDeviceServices services;
    services.Clock = &clock;
    services.ReceiveEvent = std::make_shared<TEvent>(clock);
    services.TempUnit = [this] { return tempUnit.load(); };
    return std::make_unique<TSNMP_Device>(services);
  }

  // A device open on the agent, or null (with a test failure).
  std::unique_ptr<TSNMP_Device> OpenOn(const TSnmpAgent& agent) {
    auto device = NewDevice();
    const std::string error = device->OpenConnection(agent.Address());
    EXPECT_EQ(error, "");
    return error.empty() ? std::move(device) : nullptr;
  }

  // The next tick's result: the values, or the error with its text.
  TQM_Result Sample(TSNMP_Device& device, std::vector<double>& values, std::string& message) {
    const uint64_t ticks = device.TickCount();
    clock.Advance(device.GetInterval());
    EXPECT_TRUE(Eventually([&] { return device.TickCount() > ticks; }));
    return device.GetReport(values, message);
  }

  TFakeClock clock;
  std::atomic<int> tempUnit{0};
};

#define START_AGENT(agent, values)                  \
  TSnmpAgent agent(values);                         \
  if (!agent.Started()) GTEST_SKIP() << agent.Problem()

TEST_F(SnmpDeviceTest, SixValuesInTenthsWithTheTemperaturesConverted) {
  START_AGENT(agent, MonitorValues());
  auto device = OpenOn(agent);
  ASSERT_NE(device, nullptr);
  std::vector<double> values;
  std::string message;
  ASSERT_EQ(Sample(*device, values, message), QM_No_Err) << message;
  EXPECT_EQ(device->DeviceUnit(), 1);
  // The program shows °C: only channels 3 and 5 are converted.
  EXPECT_EQ(values, (std::vector<double>{12.0, 12.5, 100.0, 45.5, 0.0, 50.1}));

  // Shown in °F as the monitor measures: as delivered.
  tempUnit = 1;
  ASSERT_EQ(Sample(*device, values, message), QM_No_Err) << message;
  EXPECT_EQ(values, (std::vector<double>{12.0, 12.5, 212.0, 45.5, 32.0, 50.1}));

  // Fewer channels asked for: fewer requests, fewer values.
  ASSERT_EQ(device->SendCommand("\x33"), QM_No_Err);
  ASSERT_EQ(Sample(*device, values, message), QM_No_Err) << message;
  EXPECT_EQ(values, (std::vector<double>{12.0, 12.5, 212.0}));
  device->CloseConnection();

  // The monitor switched to °C: read again when the device opens.
  ASSERT_TRUE(agent.SetInteger("15.0", 0));
  ASSERT_TRUE(agent.SetInteger("9.0", 215));
  tempUnit = 0;
  ASSERT_EQ(device->OpenConnection(agent.Address()), "");
  ASSERT_EQ(Sample(*device, values, message), QM_No_Err) << message;
  EXPECT_EQ(device->DeviceUnit(), 0);
  EXPECT_EQ(values, (std::vector<double>{12.0, 12.5, 21.5}));
}

TEST_F(SnmpDeviceTest, UnansweredUnitQueryMeansNoDevice) {
  START_AGENT(agent, MonitorValues());
  agent.Pause();
  auto device = OpenOn(agent);
  ASSERT_NE(device, nullptr);
  std::vector<double> values;
  std::string message;
  // Two attempts of 1 s and one retry each.
  EXPECT_EQ(Sample(*device, values, message), QM_DeviceNotConnected);
  EXPECT_EQ(message, "No device at 127.0.0.1 Please check SNMP support in the device");
  // It stays until the session closes the device, and nothing more is asked.
  agent.Resume();
  EXPECT_EQ(Sample(*device, values, message), QM_DeviceNotConnected);
  EXPECT_TRUE(values.empty());
  const auto start = std::chrono::steady_clock::now();
  device->CloseConnection();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(SnmpDeviceTest, MissingObjectIsReportedOnce) {
  std::map<std::string, int> values = MonitorValues();
  values.erase("12.0");  // humidity 2
  START_AGENT(agent, values);
  auto device = OpenOn(agent);
  ASSERT_NE(device, nullptr);
  std::vector<double> got;
  std::string message;
  EXPECT_EQ(Sample(*device, got, message), QM_Err_RequestFailed);
  EXPECT_EQ(message, "SNMP request failed noSuchObject");
  EXPECT_TRUE(got.empty()) << "no sample set without all of its values";
  EXPECT_EQ(device->GetReport(got, message), QM_No_Err) << "returned once, then cleared";
  // Five channels do without it.
  ASSERT_EQ(device->SendCommand("\x35"), QM_No_Err);
  EXPECT_EQ(Sample(*device, got, message), QM_No_Err) << message;
  EXPECT_EQ(got.size(), 5u);
}

TEST_F(SnmpDeviceTest, CloseGivesUpTheRequestInFlight) {
  START_AGENT(agent, MonitorValues());
  auto device = OpenOn(agent);
  ASSERT_NE(device, nullptr);
  std::vector<double> values;
  std::string message;
  ASSERT_EQ(Sample(*device, values, message), QM_No_Err) << message;
  // The agent stops answering while a request is out: a close neither
  // waits for its time-out (1 s, one retry) nor asks for the other values.
  agent.Pause();
  const uint64_t requests = device->RequestCount();
  clock.Advance(device->GetInterval());
  ASSERT_TRUE(Eventually([&] { return device->RequestCount() > requests; }));
  const auto start = std::chrono::steady_clock::now();
  device->CloseConnection();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(device->RequestCount(), requests + 1);
  EXPECT_EQ(device->GetReport(values, message), QM_No_Err) << "closing is no time-out: " << message;
  EXPECT_TRUE(values.empty()) << "the sample was abandoned";
  agent.Resume();
  // Opened again, it asks anew.
  ASSERT_EQ(device->OpenConnection(agent.Address()), "");
  ASSERT_EQ(Sample(*device, values, message), QM_No_Err) << message;
  EXPECT_EQ(values.size(), 6u);
}

TEST_F(SnmpDeviceTest, SensorSessionOpensTheMonitor) {
  START_AGENT(agent, MonitorValues());
  TSensorSessionFactory factory;
  const std::string openString = "TCW122B-CM: " + agent.Address();
  ASSERT_EQ(factory.SessionTypeOf(openString), 1);
  std::vector<std::string> messages;
  TSensorSessionServices services;
  services.Clock = &clock;
  services.ReceiveEvent = std::make_shared<TEvent>(clock);
  auto session = factory.Create(
      1, services, -1, [&](TMessageItem item) { messages.push_back(item.Text); }, nullptr, 0);
  session->SetOpenParams(openString, -1, "", 0);
  std::string error;
  ASSERT_TRUE(session->OpenDevice(error)) << error;
  EXPECT_EQ(messages, (std::vector<std::string>{"Connecting to: " + openString}));
  auto& sensor = static_cast<TSensorSessionItem&>(*session);
  const uint64_t ticks = sensor.Device()->TickCount();
  clock.Advance(1000);
  ASSERT_TRUE(Eventually([&] { return sensor.Device()->TickCount() > ticks; }));
  ASSERT_TRUE(session->GetReport());
  EXPECT_EQ(sensor.SensorDM().GetTextValues()[2], 100.0);
  session->CloseDevice(true);

  session->SetOpenParams("TCW122B-CM: 10.0.0", -1, "", 0);
  EXPECT_FALSE(session->OpenDevice(error));
  EXPECT_EQ(error, "Invalid IP address: 10.0.0");
}

TEST(SnmpDeviceOpen, ConnectionStrings) {
  TSensorDeviceServices services;
  services.ReceiveEvent = std::make_shared<TEvent>();
  TSNMP_Device device(services);
  for (const char* bad : {"", "10.0.0", "host.example", "127.0.0.1:", "127.0.0.1:0",
                          "127.0.0.1:70000", "127.0.0.1:x"}) {
    EXPECT_EQ(device.OpenConnection(bad), std::string("Invalid IP address: ") + bad);
  }
}

}  // namespace
}  // namespace orb
