/*
 * Tests how connection strings are split into flags, address and parameter, and how SelectDevice
 * turns the result into a device target with kind, address, port and extra settings. The fixture
 * runs both steps against a fake machine whose files, local devices and host table decide which
 * kind a name becomes. One TConnectionString, target and message are reused for every case, so
 * each call must overwrite what the one before left. Refused strings are checked for both their
 * result code and their message.
 */
#include <gtest/gtest.h>

#include "FakeConnectionEnvironment.h"
#include "protocol/QM_TextUtils.h"
#include "sources/QM_ConnectionString.h"

namespace orb {
namespace {

class ConnectionStringTest : public ::testing::Test {
 protected:
  ConnectionStringTest() {
    // "cancel.txt" is listed as a file so that it is not read as a CAN address, and twin.lab
    // resolves to two addresses so that it can be refused.
    machine.Files = {"/data/rec.bin", "/data/odd:name.txt", "cancel.txt"};
    machine.LocalDevices = {"/dev/ttyACM0", "/dev/serial/by-id/usb-Q:M-if00"};
    machine.Hosts = {{"counter.lab", {"10.0.0.7"}}, {"twin.lab", {"10.0.0.8", "10.0.0.9"}}};
  }

  TQM_Result Split(std::string_view text) {
    return SplitConnectionString(text, machine, -1, connection);
  }
  // A split failure is returned as is, without calling SelectDevice.
  TQM_Result Select(std::string_view text) {
    const TQM_Result split = Split(text);
    if (split != QM_No_Err) return split;
    return SelectDevice(connection, machine, -1, target, message);
  }

  test::TFakeConnectionEnvironment machine;
  TConnectionString connection;
  TDeviceTarget target;
  std::string message;
};

TEST_F(ConnectionStringTest, KeywordsPrefixesAndTheLastColon) {
  struct Case {
    std::string Text;
    bool Orc2, Host, Struct, Loop, Wait;
    int UserId;
    std::string Address, Parameter;
  };
  // Keywords are matched in any case and surrounding blanks are trimmed. ORC2:/ and HOST:/ set
  // flags and are removed, and cdc: and SERIAL: are removed too, while ARCHIVE: stays in the
  // address. Without a matching file, the text after the last colon becomes the parameter. A user
  // id of 2 or 4 is kept, while 7 or an overflowing number leaves the default 255.
  const Case cases[] = {
      {"ORC2:/HOST:/counter.lab:4001 USERID=2 ReportStruct", true, true, true, false, false, 2,
       "counter.lab", "4001"},
      {"  orc2:/192.168.1.5 reportstruct  ", true, false, true, false, false, 255, "192.168.1.5",
       ""},
      {"/dev/ttyACM0:115200", false, false, false, false, false, 255, "/dev/ttyACM0", "115200"},
      {"/data/rec.bin LOOP_FOR_EVER", false, false, false, true, false, 255, "/data/rec.bin", ""},
      {"/data/rec.bin wait_interval Loop_For_Ever", false, false, false, true, true, 255,
       "/data/rec.bin", ""},
      // A path with ":" is all address when the whole names a file.
      {"/data/odd:name.txt", false, false, false, false, false, 255, "/data/odd:name.txt", ""},
      {"USERID=7 10.0.0.1", false, false, false, false, false, 255, "10.0.0.1", ""},
      {"USERID=4 10.0.0.1", false, false, false, false, false, 4, "10.0.0.1", ""},
      {"USERID=99999999999999999999 10.0.0.1", false, false, false, false, false, 255, "10.0.0.1",
       ""},
      {"ARCHIVE:10.0.0.1:4000 20240101_000000;20240102_000000", false, false, false, false, false,
       255, "ARCHIVE:10.0.0.1", "4000 20240101_000000;20240102_000000"},
      {"DemoData", false, false, false, false, false, 255, "DemoData", ""},
      {"cdc:/tmp/orb-counter USERID=2", false, false, false, false, false, 2, "/tmp/orb-counter", ""},
      {"SERIAL:/dev/pts/3:9600", false, false, false, false, false, 255, "/dev/pts/3", "9600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(Split(c.Text), QM_No_Err);
    EXPECT_EQ(connection.FisORC2, c.Orc2);
    EXPECT_EQ(connection.FisHost, c.Host);
    EXPECT_EQ(connection.FReportStruct, c.Struct);
    EXPECT_EQ(connection.FileDataLoopForEver, c.Loop);
    EXPECT_EQ(connection.FileDataWait, c.Wait);
    EXPECT_EQ(connection.FUserId, c.UserId);
    EXPECT_EQ(connection.FAddress, c.Address);
    EXPECT_EQ(connection.FParameter, c.Parameter);
  }
  // An address that is empty, even after trimming, is a format error.
  EXPECT_EQ(Split(":4001"), QM_Err_BadFormat);
  EXPECT_EQ(Split("  :4001"), QM_Err_BadFormat);
}

TEST_F(ConnectionStringTest, DeviceKindsAndTheirParameters) {
  struct Case {
    std::string Text;
    TDeviceKind Kind;
    std::string Address;
    int Port;
  };
  // The rack digit is hexadecimal, so RACKF gives node 15, and a missing channel shows as /0.
  // After a local port, the colon part is a baud rate and the port stays 0. HOST:/ is replaced by
  // the one address it resolves to.
  const Case cases[] = {
      {"CAN:RACK3", TDeviceKind::CanRack, "Rack 3/0", 0},
      {"can:rackF channel2 type=0x21", TDeviceKind::CanRack, "Rack F/2", 0},
      {"TCP:10.0.0.1:5000", TDeviceKind::TcpServer, "10.0.0.1", 5000},
      {"ARCHIVE:10.0.0.1:4000 20240101_000000", TDeviceKind::Archive, "10.0.0.1", 4000},
      {"DemoData:anything", TDeviceKind::Simulator, "DemoData", 0},
      {"10.0.0.1", TDeviceKind::Network, "10.0.0.1", 0},
      {"10.0.0.1:4001", TDeviceKind::Network, "10.0.0.1", 4001},
      {"HOST:/counter.lab:4001", TDeviceKind::Network, "10.0.0.7", 4001},
      {"/dev/ttyACM0:9600", TDeviceKind::Local, "/dev/ttyACM0", 0},
      {"/dev/serial/by-id/usb-Q:M-if00", TDeviceKind::Local, "/dev/serial/by-id/usb-Q:M-if00", 0},
      {"/data/rec.bin", TDeviceKind::File, "/data/rec.bin", 0},
      // A file whose name starts like a CAN adapter stays a file.
      {"cancel.txt", TDeviceKind::File, "cancel.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(Select(c.Text), QM_No_Err) << message;
    EXPECT_EQ(target.Kind, c.Kind);
    EXPECT_EQ(target.Address, c.Address);
    EXPECT_EQ(target.Port, c.Port);
  }

  ASSERT_EQ(Select("CAN:RACKF channel2 type=0x21"), QM_No_Err);
  EXPECT_EQ(target.CanNode, 15);
  EXPECT_EQ(target.CanChannel, 2);
  EXPECT_EQ(target.CanType, 0x21);
  // A baud rate that is not a number falls back to kDefaultBaud instead of failing.
  ASSERT_EQ(Select("/dev/ttyACM0:fast"), QM_No_Err);
  EXPECT_EQ(target.Baud, kDefaultBaud);
  ASSERT_EQ(Select("/dev/ttyACM0:9600"), QM_No_Err);
  EXPECT_EQ(target.Baud, 9600);
  ASSERT_EQ(Select("TCP:10.0.0.1:5000"), QM_No_Err);
  EXPECT_EQ(target.Splash, "Connecting to TCP-Server 10.0.0.1:5000. Please wait...");
  ASSERT_EQ(Select("ARCHIVE:10.0.0.1:4000 20240101_000000;20240102_000000"), QM_No_Err);
  EXPECT_EQ(target.Splash, "Connecting to TCP-Archiv 10.0.0.1:4000. Please wait...");
  EXPECT_FALSE(target.ArchiveOpenEnd);
  // With both times given, the end lies exactly one day after the start. With only a start time,
  // the end is left open.
  EXPECT_DOUBLE_EQ(target.ArchiveEnd.Days - target.ArchiveStart.Days, 1.0);
  ASSERT_EQ(Select("ARCHIVE:10.0.0.1:4000 20240101_000000"), QM_No_Err);
  EXPECT_TRUE(target.ArchiveOpenEnd);
  ASSERT_EQ(Select("HOST:/counter.lab"), QM_No_Err);
  EXPECT_EQ(target.Splash, "Connecting to 10.0.0.7. Please wait...");
}

// A pseudo-terminal is not named like a USB port: the prefix says what it is.
// A named transport never falls back to a file of that name.
TEST_F(ConnectionStringTest, APrefixNamesTheTransportOfALocalPort) {
  // /dev/pts/3 is made a local device here so that all three spellings resolve to it.
  machine.LocalDevices.insert("/dev/pts/3");
  const std::pair<std::string, TLocalTransport> cases[] = {
      {"/dev/pts/3", TLocalTransport::kByName},
      {"CDC:/dev/pts/3", TLocalTransport::kCdc},
      {"Serial:/dev/pts/3:9600", TLocalTransport::kSerial},
  };
  for (const auto& [text, transport] : cases) {
    SCOPED_TRACE(text);
    ASSERT_EQ(Select(text), QM_No_Err) << message;
    EXPECT_EQ(target.Kind, TDeviceKind::Local);
    EXPECT_EQ(target.Address, "/dev/pts/3");
    EXPECT_EQ(target.Transport, transport);
  }
  // The fake machine does hold /data/rec.bin as a file, yet a CDC prefix still reports it as not
  // found.
  EXPECT_EQ(Select("CDC:/data/rec.bin"), QM_DeviceNotFound);
  EXPECT_EQ(message, "Device not found: /data/rec.bin");
}

TEST_F(ConnectionStringTest, RefusedStringsSayWhy) {
  struct Case {
    std::string Text;
    TQM_Result Result;
    std::string Message;
  };
  // Format errors carry only their prefix, with nothing after ": ", while not-found errors append
  // the name. A host with two addresses is refused like an unknown one. "demodata" in lower case
  // is not the simulator, unlike "DemoData".
  const Case cases[] = {
      {"CANOPEN:1", QM_Err_BadFormat, "Invalid CAN address: "},
      {"CAN:RACK", QM_Err_BadFormat, "Invalid CAN address: "},
      {"CAN:RACK1 CHANNEL4", QM_Err_BadFormat, "Invalid CAN address: "},
      {"CAN:RACK1 TYPE=0x22", QM_Err_BadFormat, "Invalid CAN address: "},
      {"TCP:10.0.0:5000", QM_Err_BadFormat, "Invalid TCP-Server address: "},
      {"TCP:10.0.0.1:65536", QM_Err_BadFormat, "Invalid TCP-Server address: "},
      {"TCP:10.0.0.1", QM_Err_BadFormat, "Invalid TCP-Server address: "},
      {"ARCHIVE:10.0.0.1:4000", QM_Err_BadFormat, "TCP-Archive StartTime missing: "},
      {"ARCHIVE:10.0.0.1:4000 2024", QM_Err_BadFormat, "Invalid TCP-Archive StartTime: "},
      {"ARCHIVE:10.0.0.1:4000 20240101_000000;20241301_000000", QM_Err_BadFormat,
       "Invalid TCP-Archive EndTime: "},
      {"10.0.0.1:port", QM_Err_BadFormat, "Invalid port: "},
      {"HOST:/twin.lab", QM_DeviceNotFound, "Host name not found: twin.lab"},
      {"HOST:/nowhere.lab", QM_DeviceNotFound, "Host name not found: nowhere.lab"},
      {"demodata", QM_DeviceNotFound, "Device not found: demodata"},
      {"/data/missing.bin", QM_DeviceNotFound, "Device not found: /data/missing.bin"},
      {"", QM_DeviceNotFound, "Device not found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Select(c.Text), c.Result);
    EXPECT_EQ(message, c.Message);
  }
}

// Uses the real system: /dev/null counts as a device but not as a file, and an IP literal resolves
// to itself.
TEST(SystemConnectionEnvironment, FilesDevicesAndLocalHost) {
  const TSystemConnectionEnvironment machine;
  EXPECT_TRUE(machine.IsLocalDevice("/dev/null"));
  EXPECT_FALSE(machine.IsLocalDevice("/etc/hostname"));
  EXPECT_FALSE(machine.FileExists("/dev/null"));
  EXPECT_FALSE(machine.FileExists("/no/such/file"));
  EXPECT_EQ(machine.ResolveHost("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
}  // namespace orb
