// Archived hours served by a data server and replayed by the client, in a
// time zone three hours east of UTC: clients name local time, the store's
// files and records are UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "devices/remote/QM_TcpReceiver.h"
#include "devices/remote/RemoteRecords.h"
#include "logging/StoreDataLoader.h"
#include "protocol/BinaryFixtures.h"
#include "protocol/QM_Framing.h"
#include "server/QM_TcpServer.h"
#include "server/ServerPeers.h"
#include "sources/FakeConnectionEnvironment.h"
#include "sources/QM_SourceItem.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

TDateTime At(int hour, int minute, int second = 0) {
  TDateTime value;
  EXPECT_TRUE(TryEncodeDateTime({2026, 12, 9, hour, minute, second, 0}, value));
  return value;
}

std::string Item(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

class ArchiveServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    if (zone != nullptr) FOldZone = zone;
    setenv("TZ", "ABC-3", 1);  // UTC+3, no daylight saving
    tzset();
    TDataServerLimits limits;
    server = std::make_unique<TQM_TcpServer>(-1, clock, limits);
    server->SetStorageRoot((folder.Path() / "archive").string());
    server->SetStorageEnabled(true);
    ASSERT_TRUE(server->StartServer(0));
    // UTC hours 10 and 12 stored, 11 missing; 13 still in minute files.
    Archive(At(10, 5, 10), "early");
    Archive(At(10, 40, 0), "late");
    Archive(At(12, 10, 0), "noon");
    Archive(At(12, 50, 0), "afternoon");
    Archive(At(13, 2, 0), "next");
  }
  void TearDown() override {
    server.reset();
    if (FOldZone) setenv("TZ", FOldZone->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  void Archive(TDateTime utc, std::string_view text) {
    clock.SetUtc(utc);
    server->ArchiveData(Item(text));
  }
  std::string Ask(const std::string& line) { return test::Request(1, server->Port(), line); }

  test::TTempFolder folder;
  TFakeClock clock;
  std::unique_ptr<TQM_TcpServer> server;

 private:
  std::optional<std::string> FOldZone;
};

TEST_F(ArchiveServeTest, RequestsNameLocalTimeAndGetTheRightHour) {
  test::TSink sink(1);
  const std::string target = sink.Target();
  EXPECT_EQ(Ask("GETDATA " + target + " 20261209_133000"), "ERR unknown client: " + target);
  EXPECT_EQ(Ask("ARCHIVE " + target + " 2026120_9133000"), "ERR bad format (StartTime): 2026120_9133000");
  EXPECT_EQ(Ask("ARCHIVE " + target + " 20261209_143000"), "ERR no archive data");  // UTC 11
  ASSERT_EQ(Ask("ARCHIVE " + target + " 20261209_134500"), "OK");                   // UTC 10:45
  // The minute records of hour 10: 10:05:10-10:40 (ended before 10:45,
  // skipped) and 10:40-12:10.
  ASSERT_TRUE(test::Eventually([&] { return !sink.Token().empty(); }));
  const std::string token = " TOKEN=" + sink.Token();
  ASSERT_EQ(Ask("GETDATA " + target + " 20261209_134500" + token), "OK");
  ASSERT_EQ(Ask("GETDATA " + target + " 20261209_150000" + token), "OK");  // UTC 12
  std::vector<std::string> data;
  std::vector<TDateTime> starts;
  const auto frames = [&] {
    data.clear();
    starts.clear();
    TArchiveFrameReader reader;
    TLineReader auth;
    const std::string text = sink.Text();
    size_t used = 0;
    auth.Feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              [](std::string_view) { return false; }, &used);
    reader.Feed(std::span(reinterpret_cast<const uint8_t*>(text.data()) + used, text.size() - used),
                [&](const TArchiveFrameHeader& header, std::string_view chunk) {
                  if (starts.empty() || starts.back() != header.StartTime) {
                    starts.push_back(header.StartTime);
                    data.emplace_back();
                  }
                  data.back() += chunk;
                });
    return data.size();
  };
  ASSERT_TRUE(test::Eventually([&] { return frames() == 3; })) << data.size();
  EXPECT_EQ(data, (std::vector<std::string>{Item("noon"), Item("afternoon"), Item("next")}));
  EXPECT_EQ(starts, (std::vector<TDateTime>{At(10, 40), At(12, 10), At(12, 50)}));
  server->StopServer();
  EXPECT_EQ(Ask("ARCHIVE " + target + " 20261209_133000"), "<no connection>");
}

// The client asks hour by hour from local 13:45 to 15:45; the missing hour
// in between is an empty one, and the replay ends with end-of-file.
TEST_F(ArchiveServeTest, AReplayOverAMissingHourEndsWithEndOfFile) {
  std::mutex lock;
  std::string received;
  TReceiverOptions options;
  // The end comes from the record after the span, not from a silence (the
  // fake clock below runs far ahead of the data), nor is the server asked
  // whether it still knows the reader.
  options.ArchiveQuietMs = 3'600'000;
  options.ReceiveTimeoutMs = 3'600'000;
  TQM_TcpReceiver receiver(
      -1,
      [&](const std::string& data) {
        std::lock_guard guard(lock);
        received += data;
      },
      server->Port(), "127.0.0.1", clock, options);
  ASSERT_TRUE(receiver.OpenArchive(At(13, 45), At(15, 45), {})) << receiver.ErrorMessage();
  EXPECT_EQ(receiver.ArchiveProgress().HoursAsked, 3) << "13, 14 and 15 o'clock";
  ASSERT_TRUE(test::Eventually([&] {
    clock.Advance(50);
    return receiver.CheckDataTransferInterrupted();
  }));
  EXPECT_EQ(receiver.ErrorCode(), QM_Err_EndOfFile);
  EXPECT_EQ(receiver.ErrorMessage(), "End of archive data");
  EXPECT_EQ(receiver.ArchiveProgress().HoursDone, 3);
  std::lock_guard guard(lock);
  // Hour 10 from 10:45 on, the empty hour 11, hour 12 up to the record
  // that starts after the end (12:50 > UTC 12:45).
  EXPECT_EQ(received, Item("noon") + Item("afternoon"));
}

// A whole source replays the span: its lines are those of the same reports
// read from a recording, and the replay ends with end-of-file.
TEST_F(ArchiveServeTest, AnArchiveSourceGivesTheLinesOfTheSameReportsReadFromARecording) {
  const auto phases = [](int n) {
    std::string report = test::Header(0x0910);
    for (int channel = 0; channel < 2; ++channel) {
      report += test::ValueRecord(8, test::MantissaFor(0.125 * (n + channel), 8));
    }
    return report;
  };
  // Stored as the fixture's items; the span takes the third and fourth.
  TQM_TcpServer reports(-1, clock, TDataServerLimits{});
  reports.SetStorageRoot((folder.Path() / "reports").string());
  reports.SetStorageEnabled(true);
  ASSERT_TRUE(reports.StartServer(0));
  const TDateTime times[] = {At(10, 5, 10), At(10, 40, 0), At(12, 10, 0), At(12, 50, 0), At(13, 2, 0)};
  std::string recording;
  for (int n = 0; n < 5; ++n) {
    clock.SetUtc(times[n]);
    reports.ArchiveData(Item(phases(n)));
    if (n == 2 || n == 3) {
      ASSERT_TRUE(EncodeUSBFrame(phases(n), recording));
    }
  }
  test::WriteFile(folder / "usb.bin", recording);

  test::TFakeConnectionEnvironment machine;
  machine.Files = {(folder / "usb.bin").string()};
  TDeviceFactory factory;
  TSourceServices services;
  services.Factory = &factory;
  services.Environment = &machine;
  services.Clock = &clock;
  const auto linesOf = [&](const std::string& connection, TQM_Result& end) {
    TSourceItem source(1, true, std::make_shared<TEvent>(clock), services);
    source.SetReplayPacing(false);
    std::string message;
    EXPECT_EQ(source.OpenConnectionString(connection, false, message), QM_No_Err) << message;
    std::vector<std::string> lines;
    end = QM_No_Err;
    EXPECT_TRUE(test::Eventually([&] {
      std::string report;
      int64_t deviceMs = 0;
      for (int call = 0; call < 100 && end == QM_No_Err; ++call) {
        const TQM_Result result = source.GetReport(report, deviceMs);
        if (result != QM_No_Err && result != QM_No_Err_ASCII) end = result;
        else if (!report.empty()) lines.push_back(report);
      }
      return end != QM_No_Err;
    }));
    return lines;
  };
  TQM_Result fileEnd = QM_No_Err;
  const std::vector<std::string> expected = linesOf((folder / "usb.bin").string() + " ReportStruct", fileEnd);
  ASSERT_EQ(fileEnd, QM_Err_EndOfFile);
  ASSERT_EQ(expected.size(), 2u);  // one line per report
  TQM_Result archiveEnd = QM_No_Err;
  const std::vector<std::string> replayed =
      linesOf("ARCHIVE:127.0.0.1:" + IntToText(reports.Port()) + " 20261209_134500;20261209_154500", archiveEnd);
  EXPECT_EQ(archiveEnd, QM_Err_EndOfFile);
  EXPECT_EQ(replayed, expected);
}

}  // namespace
}  // namespace orb
