// The sensor session on its own: opening by open string, the sample sets
// into the store and one log line each, range warnings, commands and the
// settings keys. The report thread's part is called directly.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sensors/SensorSession.h"
#include "session/ORB_Sync.h"
#include "settings/App_Settings.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::Eventually;

// Records what the session hands to the multi-sampler.
class TRecordingSampler final : public IDataSampler {
 public:
  void AddStrings(int SessId, bool, const TReportStrings& Strings) override {
    Lines.push_back(std::to_string(SessId) + "|" + Strings[0]);
  }
  void AddStringsVirtual(int, bool, const TReportStrings&) override {}
  void AddStringsSpecial(int, bool, const TReportStrings&) override {}
  void SetSessionSyncTime(int, bool, std::string_view) override {}
  void AddWarning(int, bool, std::string_view Text) override { Warnings.emplace_back(Text); }
  void UpdateSession(int, bool, int Code, std::string_view) override { Updates.push_back(Code); }

  std::vector<std::string> Lines;
  std::vector<std::string> Warnings;
  std::vector<int> Updates;
};

// A device whose next GetReport gives a scripted result.
class TScriptedDevice final : public TORB_BaseSensorDevice {
 public:
  explicit TScriptedDevice(const TSensorDeviceServices& services)
      : TORB_BaseSensorDevice(sdtSNMP, "TScriptedDevice", services) {
    SetHighChannel(6);
  }
  ~TScriptedDevice() override { CloseConnection(); }
  void UpdateOptions() override {}
  TQM_Result GetReport(std::vector<double>& values, std::string& message) override {
    values = Values;
    message = Message;
    return Result;
  }
  void GenerateData() override {}

  TQM_Result Result = QM_No_Err;
  std::string Message;
  std::vector<double> Values;
};

// A sensor session with the scripted device for "Scripted".
class TScriptedSession final : public TSensorSessionItem {
 public:
  using TSensorSessionItem::TSensorSessionItem;
  TScriptedDevice* Scripted = nullptr;

 protected:
  std::unique_ptr<TORB_BaseSensorDevice> CreateDevice(const std::string& openString,
                                                      std::string& connection,
                                                      std::string& error) override {
    if (openString != "Scripted") return TSensorSessionItem::CreateDevice(openString, connection, error);
    auto device = std::make_unique<TScriptedDevice>(DeviceServices());
    Scripted = device.get();
    return device;
  }
};

class SensorSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TSensorSessionServices services;
    services.Sampler = &sampler;
    services.Queue = &queue;
    services.Options = &options;
    services.Clock = &clock;
    services.ReceiveEvent = std::make_shared<TEvent>(clock);
    session = std::make_unique<TScriptedSession>(
        services, -1, [this](TMessageItem item) { messages.push_back(Text(item)); }, nullptr, 1);
  }

  static std::string Text(const TMessageItem& item) {
    return std::to_string(item.MsgType) + " " + std::to_string(item.Code) + " " + item.Text;
  }

  bool Open(const std::string& openString) {
    session->SetOpenParams(openString, ctUnknown, "", 0xFF0000);
    std::string error;
    const bool opened = session->OpenDevice(error);
    lastError = error;
    return opened;
  }

  // Moves the clock by one interval and takes the sample set as the report
  // thread would.
  void NextSample() {
    TORB_BaseSensorDevice& device = *session->Device();
    const uint64_t ticks = device.TickCount();
    clock.Advance(device.GetInterval());
    ASSERT_TRUE(Eventually([&] { return device.TickCount() > ticks; }));
    ASSERT_TRUE(session->GetReport());
  }

  TFakeClock clock;
  TRecordingSampler sampler;
  TMainSyncQueue queue{nullptr};
  TLogOptionsSnapshot options;
  std::vector<std::string> messages;
  std::string lastError;
  std::unique_ptr<TScriptedSession> session;
};

TEST_F(SensorSessionTest, OpenStrings) {
  EXPECT_FALSE(Open("Thermometer 7"));
  EXPECT_EQ(lastError, "Unknown Device: Thermometer 7");
  EXPECT_FALSE(session->IsRunning());
  EXPECT_EQ(session->Device(), nullptr);

  ASSERT_TRUE(Open("DemoSensor"));
  EXPECT_TRUE(session->IsRunning());
  EXPECT_EQ(messages, (std::vector<std::string>{"2 71 Connected to: DemoSensor"}));
  session->CloseDevice(true);
  EXPECT_FALSE(session->IsRunning());
  EXPECT_EQ(messages.back(), "2 71 Disconnect");
  EXPECT_EQ(sampler.Updates.back(), suClosed);
}

TEST_F(SensorSessionTest, EverySampleSetIsOneLogLine) {
  ASSERT_TRUE(Open("DemoSensor"));
  EXPECT_FALSE(session->GetReport()) << "nothing sampled yet";
  NextSample();
  NextSample();
  ASSERT_EQ(sampler.Lines.size(), 2u);
  // Session index, then six values of 26 characters with two decimals.
  const std::string& line = sampler.Lines[1];
  ASSERT_EQ(line.size(), 2 + 6 * 26u) << line;
  EXPECT_EQ(line.substr(2, 26).find_first_not_of(' '), 22u) << "8.xx right-aligned";
  EXPECT_EQ(line.substr(2 + 26, 26), std::string(22, ' ') + "1.00") << "the ramp";
  EXPECT_EQ(session->SensorDM().ChannelCount(), 6);
  EXPECT_EQ(session->SamplerSession().LogSourceInfo().ChannelCount, 6);
  EXPECT_TRUE(session->SamplerSession().IsSensor());
  EXPECT_EQ(session->SamplerSession().LogSourceInfo().ChannelNames[2], "Sensor_B3");
  EXPECT_EQ(session->SensorDM().GetTextValues()[1], 1.0);
}

TEST_F(SensorSessionTest, RangeWarningsBecomeMessagesAndLogLines) {
  // Channel 2 is the ramp 0.5, 1.0, 1.5 ...: above 0.7 from the second set.
  session->SetRangeInfo(2, {0, 0.7, true});
  session->SetSensorAlarm({2, 10, true});
  ASSERT_TRUE(Open("DemoSensor"));
  for (int n = 0; n < 4; ++n) NextSample();
  const std::string warning = "Sensor warning on channel 2: 1.50";
  int count = 0;
  for (const std::string& text : messages) count += text == "1 42 " + warning ? 1 : 0;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sampler.Warnings, (std::vector<std::string>{warning}));

  // Without "LogAlarm" the warning is a message only.
  sampler.Warnings.clear();
  session->SetSensorAlarm({1, 0, false});
  NextSample();
  EXPECT_TRUE(sampler.Warnings.empty());
  EXPECT_EQ(messages.back(), "1 42 Sensor warning on channel 2: 2.50");
}

TEST_F(SensorSessionTest, Commands) {
  session->SetCommand(0x26, "Interval 100ms");
  EXPECT_EQ(messages.back(), "0 76 Command 26 ignored: no device");
  ASSERT_TRUE(Open("DemoSensor"));
  session->SetCommand(0x2E, "bad");
  EXPECT_EQ(messages.back(), "0 76 Unknown command 2E");
  session->SetCommand(0x26, "Interval 100ms");
  EXPECT_EQ(messages.back(), "2 75 Cmd Interval 100ms");
  EXPECT_EQ(session->GetIntervalMs(), 100);
  // The interval reaches the session and the main thread with the next set.
  NextSample();
  EXPECT_EQ(session->IntervalMs(), 100);
  EXPECT_EQ(messages.back(), "2 13 Interval setting changed to 100ms");
  bool rateQueued = false;
  while (auto data = queue.Pop()) {
    if (data->What == swRateIndex) rateQueued = data->Code == 6 && data->aInt == 100;
  }
  EXPECT_TRUE(rateQueued);
  session->SetCommand(0x32, "2 channels");
  NextSample();
  EXPECT_EQ(session->SensorDM().ChannelCount(), 2);
  EXPECT_EQ(sampler.Updates.back(), suHeaderChanged);
}

TEST_F(SensorSessionTest, SettingsKeys) {
  TAppSettings settings;
  settings.SetValue("Session_1_Interval", int32_t{5000});
  settings.SetValue("Session_1_Alarm", "4, 15, True");
  settings.SetValue("Session_1_RangeInfo_3", "20, 25.5, True");
  settings.SetValue("Session_1_RangeInfo_9", "1, 2, False");
  session->ReadSettings(settings, "Session_1_");
  EXPECT_EQ(session->SessionType(), 1);
  EXPECT_EQ(session->RangeInterval().minI, 6);  // 100 ms; the menus offer no faster rate
  EXPECT_EQ(session->SensorAlarm(), (TSensorAlarm{4, 15, true}));
  EXPECT_EQ(session->RangeInfo(3), (TSensorRangeInfo{20, 25.5, true}));
  ASSERT_TRUE(Open("DemoSensor"));
  EXPECT_EQ(session->Device()->GetInterval(), 5000);
  EXPECT_EQ(session->Device()->GetRangeInfo(3), (TSensorRangeInfo{20, 25.5, true}));

  TAppSettings saved;
  session->SaveSettings(saved, "Session_0_");
  EXPECT_EQ(saved.GetValue("Session_0_SessionType", int32_t{0}), 1);
  EXPECT_EQ(saved.GetValue("Session_0_Interval", int32_t{0}), 5000);
  EXPECT_EQ(saved.GetValue("Session_0_Alarm", ""), "4, 15, True");
  EXPECT_EQ(saved.GetValue("Session_0_RangeInfo_3", ""), "20, 25.5, True");
  EXPECT_EQ(saved.GetValue("Session_0_OpenString", ""), "DemoSensor");

  // An interval the sensor session does not offer falls back to 1 s.
  TSensorSessionItem other(TSensorSessionServices{}, -1, nullptr, nullptr, 2);
  settings.SetValue("Session_2_Interval", int32_t{20});
  other.ReadSettings(settings, "Session_2_");
  other.SetOpenParams("DemoSensor", ctUnknown, "", 0);
  std::string error;
  ASSERT_TRUE(other.OpenDevice(error));
  EXPECT_EQ(other.GetIntervalMs(), 1000);
}

TEST_F(SensorSessionTest, DeviceErrors) {
  ASSERT_TRUE(Open("Scripted"));
  TScriptedDevice& device = *session->Scripted;
  // A single unanswered request only leaves a gap.
  device.Result = QM_Err_RequestTimeout;
  EXPECT_FALSE(session->GetReport());
  // Another error is shown and the session stays open.
  device.Result = QM_Err_RequestFailed;
  device.Message = "SNMP request failed 2";
  EXPECT_TRUE(session->GetReport());
  EXPECT_EQ(messages.back(), "0 21 SNMP request failed 2");
  EXPECT_TRUE(session->IsRunning());
  // A lost device: the report thread only notes it ...
  device.Result = QM_DeviceNotConnected;
  const std::string lost = "No device at 127.0.0.1 Please check SNMP support in the device";
  device.Message = lost;
  EXPECT_TRUE(session->GetReport());
  EXPECT_EQ(messages.back(), "0 72 " + lost);
  EXPECT_TRUE(session->CloseRequested());
  EXPECT_NE(session->Device(), nullptr);
  EXPECT_FALSE(session->GetReport()) << "nothing more is asked of a lost device";
  // ... and the main thread closes and frees it, without "Disconnect".
  session->HandleCloseRequest();
  EXPECT_FALSE(session->IsRunning());
  EXPECT_EQ(session->Device(), nullptr);
  EXPECT_TRUE(session->NotConnected());
  EXPECT_EQ(messages.back(), "0 72 " + lost);
  EXPECT_FALSE(session->GetReport());
}

TEST_F(SensorSessionTest, StoreRepeatsTheNewestValue) {
  ASSERT_TRUE(Open("DemoSensor"));
  NextSample();
  NextSample();
  NextSample();
  const TORB_SensorDM& store = session->SensorDM();
  const int first = store.GetNewX(3, hsNone);
  EXPECT_EQ(store.GetValues(2, first, 5), (std::vector<double>{0.5, 1.0, 1.5, 1.5, 1.5}));
  EXPECT_TRUE(store.GetValues(0, first, 3).empty());
  EXPECT_TRUE(store.GetValues(25, first, 3).empty());
  EXPECT_TRUE(store.GetValues(2, first, 0).empty());
}

// The files of `folder` whose names begin with `stem`.
std::vector<std::filesystem::path> FilesStartingWith(const std::filesystem::path& folder, const std::string& stem) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(stem)) files.push_back(entry.path());
  }
  return files;
}

// The device writes its own debug file "Sensor_" + letter in the session's
// debug folder; switches set before the device exists reach it when it
// opens.
TEST_F(SensorSessionTest, TheDeviceKeepsItsOwnDebugFile) {
  test::TTempFolder folder;
  std::string error;
  ASSERT_TRUE(session->SetDebugPath(folder.Path().string(), error)) << error;
  ASSERT_TRUE(session->Debug(true, error)) << error;
  session->DebugFlags(true, false);
  ASSERT_TRUE(Open("DemoSensor"));
  NextSample();
  ASSERT_TRUE(session->Debug(false, error)) << error;
  const auto files = FilesStartingWith(folder.Path(), "Sensor_B");
  ASSERT_EQ(files.size(), 1u);
  const std::string text = test::ReadFile(files[0]);
  EXPECT_NE(text.find("TORB_DemoSensorDevice.OpenConnection DemoSensor"), std::string::npos) << text;
  EXPECT_NE(text.find(".StoreSample: 8"), std::string::npos) << "the report log is on";
}

// A debug folder that cannot be written: the device opens without its file
// and the session's switch goes off; with a device the folder is refused.
TEST_F(SensorSessionTest, AnUnwritableDebugFolderSwitchesTheFileOff) {
  test::TTempFolder folder;
  const std::string plainFile = (folder / "plain").string();
  test::WriteFile(plainFile, "");
  std::string error;
  ASSERT_TRUE(session->SetDebugPath(plainFile, error)) << "checked when a device takes it";
  ASSERT_TRUE(session->Debug(true, error));
  ASSERT_TRUE(Open("DemoSensor"));
  EXPECT_FALSE(session->DebugLog());
  EXPECT_FALSE(session->SetDebugPath(plainFile, error));
  EXPECT_NE(error.find("Invalid path("), std::string::npos) << error;
  ASSERT_TRUE(session->SetDebugPath(folder.Path().string(), error)) << error;
  ASSERT_TRUE(session->Debug(true, error)) << error;
  EXPECT_EQ(FilesStartingWith(folder.Path(), "Sensor_B").size(), 1u);
}

}  // namespace
}  // namespace orb
