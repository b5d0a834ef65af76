#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedSource.h"
#include "devices/simulator/QM_Simulator.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

class SourceItemTest : public ::testing::Test {
 protected:
  SourceItemTest() {
    machine.Files = {};
    services.Factory = &factory;
    services.Environment = &machine;
    services.Clock = &clock;
  }

  std::unique_ptr<TSourceItem> NewSource() {
    return std::make_unique<TSourceItem>(3, true, std::make_shared<TEvent>(clock), services);
  }

  TFakeClock clock;
  test::TFakeConnectionEnvironment machine;
  TDeviceFactory factory;
  TSourceServices services;
  test::TTempFolder folder;
};

// The simulator through the record pump: records in order with a device
// time that never goes back, and at least one measurement per interval.
TEST_F(SourceItemTest, SimulatorDeliversRecordsEndToEnd) {
  auto source = NewSource();
  std::string message;
  ASSERT_EQ(source->OpenConnectionString("DemoData ReportStruct", false, message), QM_No_Err)
      << message;
  auto& simulator = dynamic_cast<TQM_SimulDevice&>(source->ActualDevice()->Device());
  int data = 0;
  int stamps = 0;
  int64_t lastMs = -1;
  TQM_ReportStruct record;
  for (int step = 0; step < 30; ++step) {
    clock.Advance(100);
    simulator.WaitGenerated();
    for (source->GetReportStruct(record); record.GetReportType() != rt_None;
         source->GetReportStruct(record)) {
      ASSERT_NE(record.GetReportType(), rt_Error) << record.GetErrorText();
      EXPECT_GE(record.GetDeviceMs(), lastMs);
      lastMs = record.GetDeviceMs();
      if (record.GetHeader() < 0x7000) ++data;
      if (record.GetHeader() == 0x7015) ++stamps;
    }
  }
  EXPECT_EQ(stamps, 3);
  EXPECT_GE(data, stamps - 1);
  EXPECT_GT(lastMs, 0);

  source->CloseConnection();
  EXPECT_EQ(source->ActualDevice(), nullptr);
  source->GetReportStruct(record);
  EXPECT_EQ(record.GetReportType(), rt_None);  // a closed source delivers nothing
  // Opening again makes a new device.
  ASSERT_EQ(source->OpenConnectionString("DemoData", false, message), QM_No_Err);
  EXPECT_NE(source->ActualDevice(), nullptr);
}

// A recording that the disk refuses (a file size limit stands in for a
// full disk; the child process that runs the source has it, not the test
// runner): the failure is reported once with the file and the reason, the
// reports of the next second are dropped, then the recording goes on in a
// new file. Every file holds whole lines.
TEST_F(SourceItemTest, ARecordingOnAFullDiskIsReportedOnceAndGoesOnInANewFile) {
  constexpr rlim_t kFileBytes = 600;
  const std::string report = test::ReportOfChild([&] {
    const rlimit limit{kFileBytes, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string text;
    services.OnFileMessage = [&](bool isError, const std::string& line) {
      text += (isError ? "E " : "I ") + line + " @" + std::to_string(clock.MonotonicMs()) + "\n";
    };
    auto source = NewSource();
    std::string message;
    source->SetOutputPath(folder.Path().string(), message);
    source->OpenConnectionString("DemoData ReportStruct", false, message);
    source->StartSaveReportData(1, message);
    auto& simulator = dynamic_cast<TQM_SimulDevice&>(source->ActualDevice()->Device());
    TQM_ReportStruct record;
    for (int step = 0; step < 80; ++step) {
      clock.Advance(100);
      simulator.WaitGenerated();
      for (source->GetReportStruct(record); record.GetReportType() != rt_None;
           source->GetReportStruct(record)) {
      }
    }
    source.reset();
    return text;
  });

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    if (entry.path().string().ends_with("_QM_ReportData.txt")) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 2u) << report;
  for (const std::string& file : files) {
    const std::string text = test::ReadFile(file);
    EXPECT_LE(text.size(), kFileBytes) << file;
    EXPECT_TRUE(text.ends_with("\r\n")) << file;
  }
  // One error per run of failures, each followed by the file that goes on
  // a second or more later, after the reports of that second.
  std::istringstream lines(report);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(line.starts_with("E Recording not written: cannot write " + files[0] +
                               ": File too large @"))
      << report;
  const int64_t failedAt = std::stoll(line.substr(line.rfind('@') + 1));
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(line.starts_with("I Recording continues in " + files[1] + " after ")) << report;
  EXPECT_GE(std::stoll(line.substr(line.rfind('@') + 1)), failedAt + TWriteFailures::kRetryMs);
  EXPECT_GE(std::stoi(line.substr(line.find(" after ") + 7)), 1) << line;
}

// Every device kind has one row with both makers; a kind outside the table
// says so.
TEST(DeviceFactoryTest, EveryKindHasOneRow) {
  std::set<TDeviceKind> kinds;
  for (const TDeviceKindRow& row : DeviceKinds()) {
    EXPECT_TRUE(kinds.insert(row.Kind).second) << row.Name;
    EXPECT_NE(row.MakeDevice, nullptr) << row.Name;
    EXPECT_NE(row.MakeDecoder, nullptr) << row.Name;
  }
  EXPECT_EQ(kinds.size(), static_cast<size_t>(TDeviceKind::File) + 1);

  TDeviceTarget target;
  target.Kind = static_cast<TDeviceKind>(static_cast<int>(TDeviceKind::File) + 1);
  TCreatedDevice created;
  std::string message;
  EXPECT_EQ(
      TDeviceFactory().Create(target, TConnectionString(), TDeviceContext(), created, message),
      QM_DeviceNotFound);
  EXPECT_EQ(message, "Unknown devices are not available in this build");
  EXPECT_EQ(created.Device, nullptr);
}

TEST_F(SourceItemTest, RefusedConnectionsSayWhy) {
  auto source = NewSource();
  std::string message;
  EXPECT_EQ(source->OpenConnectionString(":4001", false, message), QM_Err_BadFormat);
  EXPECT_EQ(message, "Invalid connection string: :4001");
  EXPECT_EQ(source->OpenConnectionString("CAN:RACKZ", false, message), QM_Err_BadFormat);
  EXPECT_EQ(message, "Invalid CAN address: CAN:RACKZ");
  EXPECT_EQ(source->OpenConnectionString("/no/such.bin", false, message), QM_DeviceNotFound);
  EXPECT_EQ(source->ActualDevice(), nullptr);
}

TEST_F(SourceItemTest, OutputPathIsProbedWithoutTouchingTheUsersFiles) {
  auto source = NewSource();
  test::WriteFile(folder / "test.txt", "mine");
  std::string message;
  ASSERT_TRUE(source->SetOutputPath(folder.Path().string(), message)) << message;
  EXPECT_EQ(test::ReadFile(folder / "test.txt"), "mine");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
  EXPECT_EQ(source->OutputPath(), folder.Path().string() + "/");

  EXPECT_FALSE(source->SetOutputPath("/no/such/folder", message));
  EXPECT_EQ(message.rfind("Invalid path(/no/such/folder): ", 0), 0u) << message;
}

// Recordings started within one second get their own files, and hold the
// delivered reports as lines.
TEST_F(SourceItemTest, ReportRecordingsNeverOverwriteEachOther) {
  auto source = NewSource();
  std::string message;
  ASSERT_TRUE(source->SetOutputPath(folder.Path().string(), message));
  ASSERT_EQ(source->OpenConnectionString("DemoData ReportStruct", false, message), QM_No_Err);
  ASSERT_TRUE(source->StartSaveReportData(3, message)) << message;
  const std::filesystem::path first = source->ReportDataFile();
  ASSERT_TRUE(source->StartSaveReportData(3, message));
  const std::filesystem::path second = source->ReportDataFile();
  EXPECT_TRUE(first.filename().string().ends_with("_3_QM_ReportData.txt")) << first;
  EXPECT_TRUE(second.filename().string().ends_with("_3-2_QM_ReportData.txt")) << second;

  auto& simulator = dynamic_cast<TQM_SimulDevice&>(source->ActualDevice()->Device());
  TQM_ReportStruct record;
  int delivered = 0;
  for (int step = 0; step < 20; ++step) {
    clock.Advance(100);
    simulator.WaitGenerated();
    for (source->GetReportStruct(record); record.GetReportType() != rt_None;
         source->GetReportStruct(record)) {
      ++delivered;
    }
  }
  source->StopSaveReportData();
  const std::string lines = test::ReadFile(second);
  EXPECT_GT(delivered, 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), delivered);
  EXPECT_TRUE(lines.ends_with("\r\n"));
  EXPECT_TRUE(std::filesystem::exists(first));
}

// A replayed file waits 200 ms per report until it has shown a time stamp,
// then runs at full speed; with WAIT_INTERVAL every data report waits its
// measurement interval.
TEST_F(SourceItemTest, ReplayedFilesArePacedLikeTheirCounter) {
  const auto path = folder / "paced_QM_ReportData.txt";
  test::WriteFile(path, "2600;1.5\r\n2600;1.5\r\n7015; 1\r\n2600;1.5\r\n2600;1.5\r\n");
  const auto delivered = [](TSourceItem& source) {
    TQM_ReportStruct record;
    source.GetReportStruct(record);
    return record.GetReportType() == rt_None ? 0 : record.GetHeader();
  };
  machine.Files = {path.string()};
  auto source = NewSource();
  std::string message;
  ASSERT_EQ(source->OpenConnectionString(path.string() + " ReportStruct", false, message),
            QM_No_Err)
      << message;
  EXPECT_EQ(delivered(*source), 0x2600);
  EXPECT_EQ(delivered(*source), 0);
  clock.Advance(199);
  EXPECT_EQ(delivered(*source), 0);
  clock.Advance(1);
  EXPECT_EQ(delivered(*source), 0x2600);
  clock.Advance(200);
  EXPECT_EQ(delivered(*source), 0x7015);
  EXPECT_EQ(delivered(*source), 0x2600);  // a time stamp was seen: no pause
  EXPECT_EQ(delivered(*source), 0x2600);

  auto timed = NewSource();
  ASSERT_EQ(
      timed->OpenConnectionString(path.string() + " WAIT_INTERVAL ReportStruct", false, message),
      QM_No_Err);
  EXPECT_EQ(delivered(*timed), 0x2600);
  EXPECT_EQ(delivered(*timed), 0);
  clock.Advance(100);  // interval index 6: 100 ms
  EXPECT_EQ(delivered(*timed), 0x2600);
}

TEST(SourceUserCheck, TooManyUsersRefusesTheLinkAndOtherReportsAreKept) {
  TFakeClock clock;
  test::TScriptedSource full(clock, QM_CDC);
  TQM_ReportStruct refusal;
  refusal.SetMessage(0x7FFA, "too many users");
  full.factory.Script.push_back(refusal);
  std::string message;
  EXPECT_EQ(full.source->OpenConnectionString("10.0.0.1 USERID=2", false, message), QM_TooManyUser);
  EXPECT_EQ(message, "7FFA: UserID 2 already in use");
  EXPECT_EQ(full.source->ActualDevice(), nullptr);
  // The counter's table of connected users is told as the device read it.
  full.factory.Script.push_back(refusal);
  full.factory.UserTable = std::string("\x00\x00\x00\x02\x0A\x00\x00\x07", 8) + std::string(8, '\0');
  EXPECT_EQ(full.source->OpenConnectionString("10.0.0.1 USERID=2", false, message), QM_TooManyUser);
  EXPECT_EQ(message, "7FFA: UserID 2 already in use Connected: USB     10.0.0.7     ---     ---     ");

  test::TScriptedSource free(clock, QM_CDC);
  TQM_ReportStruct version;
  version.SetMessage(0x7FF2, "Scrambler in use!");
  free.factory.Script.push_back(version);
  ASSERT_EQ(free.Open(message), QM_No_Err) << message;
  TQM_ReportStruct record;
  free.source->GetReportStruct(record);
  EXPECT_EQ(record.GetHeader(), 0x7FF2);  // the report the check read comes first
}

// The connected-user request and the reset go to every counter, also to
// one whose version names its FPGA; only bare FPGA boards (and CAN,
// simulator, serial ColdFire links) are refused.
TEST(SourceDeviceFunctions, OnlyBareFpgaBoardsRefuseUserRequestAndReset) {
  struct Case {
    TQM_DeviceType type;
    std::string fpgaVersion;
    bool sent;
  };
  const Case cases[] = {
      {QM_Remote, "", true},
      {QM_Remote, "210315.01", true},
      {QM_FPGAUSB, "", false},
      {QM_FPGANet, "210315.01", false},
  };
  for (const Case& c : cases) {
    TFakeClock clock;
    test::TScriptedSource scripted(clock, c.type);
    scripted.factory.Firmware = 56;
    scripted.factory.FPGAVersion = c.fpgaVersion;
    std::string message;
    ASSERT_EQ(scripted.Open(message), QM_No_Err) << message;
    const TQM_Result expected = c.sent ? QM_No_Err : QM_DLL_internalError;
    EXPECT_EQ(scripted.source->RequestConnectedUser(), expected) << c.type << " " << c.fpgaVersion;
    EXPECT_EQ(scripted.source->ResetDevice(), expected) << c.type << " " << c.fpgaVersion;
    EXPECT_EQ(scripted.source->GetPendingCmdsCount(), c.sent ? 2 : 0) << c.type << " " << c.fpgaVersion;
  }
}

}  // namespace
}  // namespace orb
