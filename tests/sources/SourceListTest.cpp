/*
 * Checks the source list's public calls against a scripted device factory and a fake connection
 * environment: result codes folded into interface codes, answers for unknown source numbers and
 * bad command lengths, open, read and close, recovery after the pump throws, and option codes that
 * reach old and new sources. The last two tests use the real device factory instead, on a text
 * recording with an over-long line and on a pseudo-terminal counter opened with a "CDC:" prefix.
 * The fixture tests each build their own list from the fixture's services, so the factory's script
 * and its last device are shared only within one test.
 */
#include "sources/QM_SourceList.h"

#include <gtest/gtest.h>

#include <string>

#include "ScriptedSource.h"
#include "devices/serial/PtyCounterSimulator.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

// Gathers the fake clock, fake environment and scripted factory into one TSourceServices; the
// services hold pointers to these members, so a list built from them must not outlive the fixture.
class SourceListTest : public ::testing::Test {
 protected:
  SourceListTest() {
    services.Factory = &factory;
    services.Environment = &machine;
    services.Clock = &clock;
  }
  TFakeClock clock;
  test::TFakeConnectionEnvironment machine;
  test::TScriptedFactory factory;
  TSourceServices services;
};

// The last row sets bit 0x80 on a write error and still expects mcWriteError, so the high bit is
// dropped before a result is mapped; several results share mcNotConnected, and results without a
// code of their own fall into mcOtherError.
TEST(SourceListCodes, ResultsMapByTheirLowSevenBits) {
  const std::pair<TQM_Result, TMultiCode> cases[] = {
      {QM_No_Err, mcSuccess},
      {QM_WriteError, mcWriteError},
      {QM_Err_ServerDown, mcServerDown},
      {QM_DeviceNotConnected, mcNotConnected},
      {QM_Err_EndOfFile, mcNotConnected},
      {QM_Err_Disconnected, mcNotConnected},
      {QM_Err_ReceiveBufferOverflow, mcOverflow},
      {QM_HardwareFault, mcHardwareFault},
      {QM_CmdIgnored, mcCommandRefused},
      {QM_Err_Reconnected, mcReconnected},
      {QM_No_Err_Recovered, mcRecovered},
      {QM_Err_Exception, mcException},
      {QM_Err_BadFormat, mcOtherError},
      {QM_DeviceNotFound, mcOtherError},
      {static_cast<TQM_Result>(0x80 | QM_WriteError), mcWriteError},
  };
  for (const auto& [result, code] : cases) {
    // ResultName goes into the failure message, so a mismatch names the result that failed.
    EXPECT_EQ(InterfaceCode(result), code) << ResultName(result);
  }
}

// A new list already holds source 0 (Count is 1), so -1, 1 and 99 are all unknown numbers.
TEST_F(SourceListTest, UnknownNumbersAnswerTenOrTheNotFoundText) {
  TSourceList list(services);
  EXPECT_EQ(list.Count(), 1);
  for (const int id : {-1, 1, 99}) {
    SCOPED_TRACE(id);
    std::string text = "10.0.0.1";
    // The text argument is in and out: on an unknown number it is overwritten with the not-found
    // text.
    EXPECT_EQ(list.Multi_OpenConnectionEx(id, text, false), mcUnknownSource);
    EXPECT_EQ(text, TSourceList::NotFoundText(id));
    std::string command = "\x01";
    EXPECT_EQ(list.Multi_SendCommand(id, command), mcUnknownSource);
    std::string report;
    int64_t ms = 0;
    EXPECT_EQ(list.Multi_GetReportEx(id, report, ms), mcUnknownSource);
    EXPECT_EQ(report, "Source-ID " + std::to_string(id) + " not found");
    TQM_ReportStruct record;
    list.Multi_GetReportStruct(record, id);
    // The record form has no return code, so the not-found answer is carried as the record's error
    // code.
    EXPECT_EQ(record.GetErrorCode(), QM_Err_SourceNotFound);
    // Multi_SetOutputPath answers with text rather than a code.
    EXPECT_EQ(list.Multi_SetOutputPath(id, "/tmp"), TSourceList::NotFoundText(id));
    EXPECT_EQ(list.Multi_SetDecimalSeparator(id, ','), mcUnknownSource);
  }
  // None of the refused calls added a source, so the first added source still gets number 1.
  EXPECT_EQ(list.Multi_AddSource(), 1);
}

TEST_F(SourceListTest, CommandLengthsOutsideOneTo127AreRefused) {
  TSourceList list(services);
  // 0 and 128 lie just outside the range 1..127; the refusal text names the length that was given.
  for (const size_t length : {size_t{0}, size_t{128}}) {
    std::string command(length, '\x01');
    EXPECT_EQ(list.Multi_SendCommand(0, command), mcCommandRefused);
    EXPECT_EQ(command, "Invalid command length = " + std::to_string(length) + ", valid: 1..127");
  }
  std::string command = "\x01";
  // A valid length is still refused while source 0 is not connected; rfind with position 0 checks
  // only that the answer starts with the no-connection prefix.
  EXPECT_EQ(list.Multi_SendCommand(0, command), mcCommandRefused);  // not connected
  EXPECT_EQ(command.rfind("No connection, Command ignored: ", 0), 0u) << command;
}

TEST_F(SourceListTest, ConnectsReadsAndCutsLongTexts) {
  TSourceList list(services);
  std::string text = "nowhere";
  // An address the scripted factory does not know fails with mcOtherError, and the text gets
  // "Device not found: " in front of it.
  EXPECT_EQ(list.Multi_OpenConnectionEx(0, text, false), mcOtherError);
  EXPECT_EQ(text, "Device not found: nowhere");

  text = "10.0.0.1";
  ASSERT_EQ(list.Multi_OpenConnectionEx(0, text, false), mcSuccess) << text;
  TQM_ReportStruct data;
  data.SetDoubles(0x0910, 1, TQM_Doubles{});
  factory.Script.push_back(data);
  std::string report;
  int64_t ms = 0;
  // The one scripted record is turned into text that starts with its header in four hex digits.
  EXPECT_EQ(list.Multi_GetReportEx(0, report, ms), mcSuccess);
  EXPECT_EQ(report.substr(0, 4), "0910");
  EXPECT_FALSE(list.Multi_IsFileDevice(0));
  list.Multi_CloseConnection(0);
  factory.Script.push_back(data);
  // After the close the pushed record stays unread, yet the call still answers mcSuccess, with an
  // empty report.
  EXPECT_EQ(list.Multi_GetReportEx(0, report, ms), mcSuccess);
  EXPECT_EQ(report, "");  // closed: nothing is read
}

// Whatever escapes the pump, the request ends with it: the next request of
// either form reads again instead of answering "is running yet".
TEST_F(SourceListTest, AThrowingPumpDoesNotLockTheSourceOut) {
  TSourceList list(services);
  std::string text = "10.0.0.1";
  ASSERT_EQ(list.Multi_OpenConnectionEx(0, text, false), mcSuccess) << text;
  TQM_ReportStruct data;
  data.SetDoubles(0x0910, 1, TQM_Doubles{});
  std::string report;
  int64_t ms = 0;
  TQM_ReportStruct record;
  // A second round shows that recovering from the first throw did not itself leave the source
  // locked.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // With ThrowForeign set the scripted pump throws a type the list does not catch, and both
    // request forms pass it on to the caller.
    factory.ThrowForeign = true;
    EXPECT_THROW(list.Multi_GetReportEx(0, report, ms), test::TForeignFailure);
    EXPECT_THROW(list.Multi_GetReportStruct(record, 0), test::TForeignFailure);
    factory.ThrowForeign = false;
    factory.Script.push_back(data);
    EXPECT_EQ(list.Multi_GetReportEx(0, report, ms), mcSuccess);
    EXPECT_EQ(report.substr(0, 4), "0910");
    factory.Script.push_back(data);
    list.Multi_GetReportStruct(record, 0);
    EXPECT_EQ(record.GetHeader(), 0x0910);
  }
}

// The option codes reach the sources there are and those added later; other
// codes change nothing.
TEST_F(SourceListTest, OptionCodesReachEverySourceAndItsDevice) {
  TSourceList list(services);
  // 0x1234 is a code that changes nothing, so the device opened next still has Opt7019 off.
  list.Multi_SetOptionCode(0x1234);
  std::string text = "10.0.0.1";
  ASSERT_EQ(list.Multi_OpenConnectionEx(0, text, false), mcSuccess) << text;
  EXPECT_FALSE(factory.Last->Opt7019());
  // kStorageValueCode reaches the device that is already open.
  list.Multi_SetOptionCode(TSourceList::kStorageValueCode);
  EXPECT_TRUE(factory.Last->Opt7019());
  // A source added after the code was set gets it too when its device is opened.
  const int added = list.Multi_AddSource();
  text = "10.0.0.2";
  ASSERT_EQ(list.Multi_OpenConnectionEx(added, text, false), mcSuccess) << text;
  EXPECT_TRUE(factory.Last->Opt7019());
}

// A source list with the real device factory on this machine.
struct TRealSources {
  // Adds source 1 beside the default source 0; the tests here open number 1.
  TRealSources() { list.Multi_AddSource(); }
  TSystemConnectionEnvironment machine;
  TDeviceFactory factory;
  // Members are built in declaration order, and services takes the addresses of machine and
  // factory while list takes services, so this order must be kept.
  TSourceServices services{.Factory = &factory, .Environment = &machine};
  TSourceList list{services};
};

// A text recording's line is handed out as it stands, cut at 1024 bytes.
TEST(SourceListText, LinesLongerThanTheLimitAreCut) {
  test::TTempFolder folder;
  std::string line = "0910";
  while (line.size() <= TSourceList::kMaxText) line += ";1.000000000000000000000000000000";
  const auto path = folder / "long_QM_ReportData.txt";
  test::WriteFile(path, line + "\r\n");
  TRealSources sources;
  TSourceList& list = sources.list;
  std::string text = path.string();
  ASSERT_EQ(list.Multi_OpenConnectionEx(1, text, false), mcSuccess) << text;
  EXPECT_TRUE(list.Multi_IsFileDevice(1));
  std::string report;
  int64_t ms = 0;
  // A cut line answers mcTextCut instead of mcSuccess, with its first kMaxText bytes.
  EXPECT_EQ(list.Multi_GetReportEx(1, report, ms), mcTextCut);
  EXPECT_EQ(report, line.substr(0, TSourceList::kMaxText));
}

// A pseudo-terminal is not named like a USB port; "CDC:" in front of its
// link opens it as one (what `orb-cli run --open CDC:/link` does), and the
// counter's CDC blocks become reports.
TEST(SourceListLocal, APseudoTerminalNamedAsCdcDeliversTheCountersReports) {
  test::TTempFolder folder;
  const std::string link = (folder / "counter").string();
  // At rate index 6 the counter's reports have the 0600 header that the read below waits for.
  TPtyCounterSimulator counter({.Protocol = TPtyProtocol::kCdc, .Link = link, .RateIndex = 6});
  ASSERT_EQ(counter.Start(), 0);
  TRealSources sources;
  TSourceList& list = sources.list;
  std::string text = "CDC:" + link;
  ASSERT_EQ(list.Multi_OpenConnectionEx(1, text, true), mcSuccess) << text;
  std::string report;
  int64_t ms = 0;
  // The counter sends on its own timing, so reads are retried until a data report arrives.
  EXPECT_TRUE(test::Eventually([&] {
    return list.Multi_GetReportEx(1, report, ms) == mcSuccess && report.starts_with("0600;");
  })) << report;
  // A single registration shows that the open reached the counter once.
  EXPECT_EQ(counter.Registrations(), 1);
  list.Multi_CloseConnection(1);
}

}  // namespace
}  // namespace orb
