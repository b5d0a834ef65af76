// The LabJack T4 through a fake vendor library built beside the tests: the
// all-or-none loading, the demo mode, read errors, and the session.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sensors/LabJackDevice.h"
#include "sensors/SensorSession.h"
#include "sensors/SensorSessions.h"
#include "support/Eventually.h"

namespace orb {
namespace {

using test::Eventually;

// Each test gets a fake clock, device services whose receive event runs on that clock, the fake
// library fully loaded, and a second handle on the same library file so the test can reach the
// fake's read-error switch.
class LabJackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library = std::make_unique<TLjmLibrary>(FAKE_LJM_FULL);
    ASSERT_TRUE(library->Loaded()) << dlerror();
    // The same loaded library, for the test's own switch.
    self = dlopen(FAKE_LJM_FULL, RTLD_NOW | RTLD_LOCAL);
    // The switch takes an error code and an error address; (0, -1) clears it, so every test starts
    // with reads that succeed.
    setReadError = reinterpret_cast<void (*)(int, int)>(dlsym(self, "FakeLjm_SetReadError"));
    ASSERT_NE(setReadError, nullptr);
    setReadError(0, -1);
    services.Clock = &clock;
    services.ReceiveEvent = std::make_shared<TEvent>(clock);
  }
  void TearDown() override {
    // Clearing the switch again here keeps a read error set by a failing test from reaching the
    // next one. The null checks cover a SetUp that stopped at an assertion.
    if (setReadError != nullptr) setReadError(0, -1);
    if (self != nullptr) dlclose(self);
  }

  // The sampler waits for the fake clock, so moving it by one interval lets the next tick run.
  // Waiting until TickCount grows before GetReport makes the report see that new sample set.
  TQM_Result Sample(TORB_BaseSensorDevice& device, std::vector<double>& values,
                    std::string& message) {
    const uint64_t ticks = device.TickCount();
    clock.Advance(device.GetInterval());
    EXPECT_TRUE(Eventually([&] { return device.TickCount() > ticks; }));
    return device.GetReport(values, message);
  }

  TFakeClock clock;
  TSensorDeviceServices services;
  std::unique_ptr<TLjmLibrary> library;
  void* self = nullptr;
  void (*setReadError)(int, int) = nullptr;
};

TEST_F(LabJackTest, LibraryIsLoadedWithAllSevenFunctionsOrNotAtAll) {
  // Two kinds of failure: a library that lacks one of the seven functions, and a path with no
  // file. Neither counts as loaded, a call through it throws, and a device built on it fails to
  // open with the same text.
  for (const char* path : {FAKE_LJM_SIX_PATH, "/no/such/libLabJackM.so"}) {
    TLjmLibrary partial(path);
    EXPECT_FALSE(partial.Loaded()) << path;
    int handle = 0;
    try {
      partial.Open(0, 0, "-2", &handle);
      ADD_FAILURE() << "a call without the library must throw";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Library LabJackM.dll not loaded");
    }
    TLabJack_Device device(services, partial);
    EXPECT_EQ(device.OpenConnection("DemoSensor"),
              "Open DemoSensor failed: Library LabJackM.dll not loaded");
    EXPECT_FALSE(device.IsOpen());
  }
}

TEST_F(LabJackTest, DemoModeReadsTheEightInputs) {
  TLabJack_Device device(services, *library);
  // An open string other than "DemoSensor" reaches the fake's open, which fails with error 1227.
  // The device turns that into the returned message.
  EXPECT_EQ(device.OpenConnection("470012345"), "Open LabJack device failed: FAKE_ERROR_1227");
  ASSERT_EQ(device.OpenConnection("DemoSensor"), "");
  std::vector<double> values;
  std::string message;
  ASSERT_EQ(Sample(device, values, message), QM_No_Err);
  EXPECT_EQ(values, (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5}));
  EXPECT_EQ(device.GetChannelUnitName(8), "V");

  // A read error: no sample, and nothing delivered while it stands.
  setReadError(1239, 4);
  // During a read error GetReport still returns QM_No_Err, but with no values. The failure is seen
  // only through ErrorMessage and ErrorCode.
  EXPECT_EQ(Sample(device, values, message), QM_No_Err);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(device.ErrorMessage(),
            "Reading from LabJack device failed: FAKE_ERROR_1239, error address=4");
  EXPECT_EQ(device.ErrorCode(), QM_System_Err);
  setReadError(0, -1);
  // With the switch cleared, the next tick delivers all eight values again and resets the error
  // code.
  ASSERT_EQ(Sample(device, values, message), QM_No_Err);
  EXPECT_EQ(values.size(), 8u);
  EXPECT_EQ(device.ErrorCode(), QM_No_Err);
  device.CloseConnection();
}

TEST_F(LabJackTest, Session) {
  TSensorSessionFactory factory;
  EXPECT_EQ(factory.SessionTypeOf("LabJack-T4: DemoSensor"), 2);
  std::vector<std::string> messages;
  TSensorSessionServices sessionServices;
  sessionServices.Clock = &clock;
  sessionServices.ReceiveEvent = services.ReceiveEvent;
  TLabJackSessionItem session(
      sessionServices, -1, [&](TMessageItem item) { messages.push_back(item.Text); }, nullptr, 2,
      library.get());
  EXPECT_EQ(session.SessionType(), 2);
  EXPECT_EQ(session.RangeInterval().minI, 2);  // 5 ms
  session.SetOpenParams("DemoSensor", -1, "", 0);
  std::string error;
  // Without the "LabJack-T4: " prefix, this session does not recognise the open string.
  EXPECT_FALSE(session.OpenDevice(error));
  EXPECT_EQ(error, "Unknown Device: DemoSensor");

  session.SetOpenParams("LabJack-T4: DemoSensor", -1, "", 0);
  ASSERT_TRUE(session.OpenDevice(error)) << error;
  EXPECT_EQ(messages.back(), "Connected to: LabJack-T4: DemoSensor");
  // 5 ms is offered to this session (not to the other sensors).
  session.SetCommand(0x22, "Interval 5ms");
  EXPECT_EQ(session.GetIntervalMs(), 5);
  const uint64_t ticks = session.Device()->TickCount();
  // Five milliseconds is exactly the interval just set, so one advance is enough for a new tick.
  clock.Advance(5);
  ASSERT_TRUE(Eventually([&] { return session.Device()->TickCount() > ticks; }));
  ASSERT_TRUE(session.GetReport());
  EXPECT_EQ(session.SensorDM().GetTextValues()[7], 7.5);
  session.CloseDevice(true);
}

}  // namespace
}  // namespace orb
