// The serial device against the counter behind a pseudo-terminal: the
// ColdFire handshake through the report device, peer recognition from the
// first bytes, the ESP resumption after a checksum error, a cable pull with
// reopening through the link, a silent counter, and a port that another
// process holds. The device's pauses run on a fake clock; the port and the
// counter run in real time.
#include "devices/serial/QM_SerialDevice.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "devices/FakeReportHost.h"
#include "devices/QM_ReportDevice.h"
#include "devices/serial/ESPBufferAddress.h"
#include "devices/serial/PtyCounterSimulator.h"
#include "devices/serial/SerialDecoder.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_Framing.h"
#include "protocol/QM_TextUtils.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::Eventually;

class SerialDeviceTest : public ::testing::Test {
 protected:
  void StartCounter(TPtyProtocol protocol, bool paced = false, bool silent = false) {
    FCounter = std::make_unique<TPtyCounterSimulator>(TPtyCounterOptions{
        .Protocol = protocol, .Link = Link(), .RateIndex = 6, .Paced = paced, .Silent = silent});
    ASSERT_EQ(FCounter->Start(), 0);
  }
  std::string Link() const { return (FFolder / "counter").string(); }
  void MakeDevice(const std::string& path) {
    FDevice = std::make_unique<TQM_SerialDevice>(-1, path, 115200, FClock, std::make_shared<TEvent>());
  }
  TQM_Result Open(std::string path = {}) {
    MakeDevice(path.empty() ? Link() : path);
    std::string message;
    FResult = FDevice->OpenPort(message);
    FMessage = message;
    return FResult;
  }
  // Everything the receive buffer holds now, taken out.
  std::string TakeReceived() {
    FDevice->ReceiveBufferCleared();
    std::string all;
    std::string piece;
    while (FDevice->BufferAmount() > 0 && FDevice->ReceiveBuffer().ReadAnsiString(FDevice->BufferAmount(), piece))
      all += piece;
    return all;
  }

  test::TTempFolder FFolder;
  TFakeClock FClock;
  std::unique_ptr<TPtyCounterSimulator> FCounter;
  std::unique_ptr<TQM_SerialDevice> FDevice;
  TQM_Result FResult = QM_No_Err;
  std::string FMessage;
};

TEST_F(SerialDeviceTest, ColdfireHandshakeCarriesFramesAcknowledgementsAndEchoedCommands) {
  StartCounter(TPtyProtocol::kSerial);
  ASSERT_EQ(Open(), QM_No_Err);
  test::TFakeReportHost host;
  TSourceCodecState codec;
  TQM_ReportDevice report(*FDevice, codec, std::make_unique<TSerialDecoder>(host, FClock));
  // Reports of the given type byte, read through the handshake.
  auto readReports = [&](uint8_t type, int wanted) {
    int seen = 0;
    return Eventually([&] {
      std::string text;
      if (report.GetReport(text) == QM_No_Err && !text.empty() && static_cast<uint8_t>(text[0]) == type) ++seen;
      return seen >= wanted;
    });
  };
  FCounter->SendNow(3);
  ASSERT_TRUE(readReports(0x06, 3));  // phase, 100 ms
  EXPECT_EQ(FDevice->PeerType(), ptColdfire);

  // A command goes out in place of the next acknowledgement, echoed byte
  // by byte; the acknowledgement follows the echo.
  std::string command = "\x28";  // interval index 8
  ASSERT_EQ(report.SendCommand(command), QM_No_Err);
  FCounter->SendNow(1);
  ASSERT_TRUE(Eventually([&] {
    std::string text;
    report.GetReport(text);
    const std::string received = FCounter->Received();
    const size_t at = received.find('\x28');
    return at != std::string::npos && at + 1 < received.size();
  }));
  FCounter->SendNow(2);
  ASSERT_TRUE(readReports(0x08, 2)) << BytesToHex(FCounter->Received());

  const std::string received = FCounter->Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(static_cast<uint8_t>(received[0]), 0xBE);  // registration first
  EXPECT_NE(received.find('\xBF'), std::string::npos);
  EXPECT_NE(received.find('\xBD'), std::string::npos);  // end bytes alternate
  EXPECT_NE(received.find('\x28'), std::string::npos);
  EXPECT_EQ(FDevice->TakeError().Code, QM_No_Err);
}

// What the first bytes after opening make of the peer.
TEST_F(SerialDeviceTest, FirstBytesTellThePeerAndWhatIsDropped) {
  std::string frame;
  ASSERT_TRUE(EncodeSerialFrame(std::string("\x70\x15\x00\x00\x00\x07", 6), 0xBF, frame));
  TESPBlock stamp = ESPTimestampBlock(100, 1);
  ESPSetChecksum(stamp);
  const std::string block = ESPEncodeBlock(stamp);
  struct TCase {
    const char* name;
    std::string sent;
    TQM_PeerType peer;
    std::string delivered;
  } cases[] = {
      {"0x01 before a frame", "\x01" + frame, ptColdfire, frame},
      {"a frame", frame, ptColdfire, frame},
      {"noise before ORC2", "xyz" + block, ptESP, block},
      {"anything else", "\x01\x02\x03\x04\x05\x06\x07\x08\x09", ptColdfire, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPseudoTerminal pty;
    ASSERT_EQ(pty.Open(), 0);
    ASSERT_EQ(Open(pty.SlavePath()), QM_No_Err);
    ASSERT_EQ(::write(pty.Master(), c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() >= c.delivered.size(); }));
    EXPECT_EQ(FDevice->PeerType(), c.peer);
    EXPECT_EQ(TakeReceived(), c.delivered);
    FDevice->ClosePort();
  }
}

TEST_F(SerialDeviceTest, EspChecksumErrorResumesFromTheLastGoodAddressAndRecoversOnce) {
  StartCounter(TPtyProtocol::kEsp, /*paced=*/true);
  ASSERT_EQ(Open(), QM_No_Err);
  ASSERT_TRUE(Eventually([&] { return FDevice->PeerType() == ptESP && FDevice->BufferAmount() > 0; }));
  TakeReceived();
  FCounter->CorruptNext();
  int interrupted = 0;
  int recovered = 0;
  std::string blocks;
  auto noteErrors = [&] {
    const TDeviceError error = FDevice->TakeError();
    interrupted += error.Code == QM_Err_DataTransferInterrupted;
    if (error.Code == QM_No_Err_Recovered) {
      ++recovered;
      EXPECT_EQ(error.Message, "Data transmission recovered");
    }
  };
  ASSERT_TRUE(Eventually([&] {
    noteErrors();
    blocks += TakeReceived();
    return recovered > 0 && blocks.size() > 1500;
  }));
  noteErrors();
  EXPECT_EQ(recovered, 1);
  EXPECT_LE(interrupted, 1);
  EXPECT_EQ(FCounter->Resumptions(), 1);
  EXPECT_EQ(FDevice->Resumptions(), 1);
  // The blocks delivered follow each other without a gap: the corrupt one
  // came again, the ones sent after it before the resumption were dropped.
  size_t at = 0;
  std::optional<uint32_t> expected;
  int count = 0;
  while (at + esp_block::kHeaderSize <= blocks.size()) {
    const auto* header = reinterpret_cast<const uint8_t*>(blocks.data()) + at;
    const size_t size = esp_block::kHeaderSize + esp_block::kValueSize * header[5];
    ASSERT_LE(at + size, blocks.size());
    EXPECT_TRUE(ESPChecksumOk(std::string_view(blocks).substr(at, size)));
    const uint32_t address = esp_address::OfBlock(LoadLE<uint32_t>(header + 12));
    if (expected) {
      EXPECT_EQ(address, *expected) << "block " << count;
    }
    expected = esp_address::Next(address, size);
    at += size;
    ++count;
  }
  EXPECT_GT(count, 10);
}

TEST_F(SerialDeviceTest, CablePullInterruptsAndTheLinkReopensTheNewPort) {
  StartCounter(TPtyProtocol::kSerial);
  ASSERT_EQ(Open(), QM_No_Err);
  FCounter->SendNow(1);
  ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() > 0; }));
  TakeReceived();

  FCounter->Unplug();
  // The reader notes the loss; the line watch closes and pauses.
  ASSERT_TRUE(Eventually([&] { return FDevice->CheckDeviceClosed(); }));
  TDeviceError error = FDevice->TakeError();
  EXPECT_EQ(error.Code, QM_Err_DataTransferInterrupted);
  EXPECT_EQ(error.Message, "Data transfer interrupted. Please check connection cable");
  EXPECT_FALSE(FDevice->PortIsOpened());
  // Nothing behind the link yet: the reopen fails and the interruption stays.
  FClock.Advance(TQM_SerialDevice::kReopenPauseMs);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  EXPECT_EQ(FDevice->ErrorCode(), QM_Err_DataTransferInterrupted);

  ASSERT_EQ(FCounter->Replug(), 0);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());  // still in the pause
  FClock.Advance(TQM_SerialDevice::kReopenPauseMs);
  EXPECT_FALSE(FDevice->CheckDeviceClosed());
  EXPECT_TRUE(FDevice->PortIsOpened());
  ASSERT_TRUE(Eventually([&] { return FCounter->Registrations() == 2; }));
  FDevice->TakeError();
  FCounter->SendNow(1);
  ASSERT_TRUE(Eventually([&] { return FDevice->BufferAmount() > 0; }));
  error = FDevice->TakeError();
  EXPECT_EQ(error.Code, QM_No_Err_Recovered);
  EXPECT_EQ(error.Message, "Data transmission recovered");
}

TEST_F(SerialDeviceTest, SilentColdfireCounterIsAHardwareFault) {
  StartCounter(TPtyProtocol::kSerial, /*paced=*/true, /*silent=*/true);
  ASSERT_EQ(Open(), QM_No_Err);
  FClock.Advance(TQM_SerialDevice::kSilentAfterMs);
  EXPECT_FALSE(FDevice->CheckDeviceClosed());
  FClock.Advance(1);
  EXPECT_TRUE(FDevice->CheckDeviceClosed());
  const TDeviceError error = FDevice->TakeError();
  EXPECT_EQ(error.Code, QM_HardwareFault);
  EXPECT_EQ(error.Message,
            "Serial device does not send measurement data: Please check measurement hardware and baud rate settings!");
}

TEST_F(SerialDeviceTest, PortHeldByAnotherProcessIsRefused) {
  StartCounter(TPtyProtocol::kSerial);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TTtyPort port;
    const char held = port.Open(Link(), 9600).Ok() ? 'y' : 'n';
    [[maybe_unused]] ssize_t io = ::write(ready[1], &held, 1);
    char done = 0;
    io = ::read(release[0], &done, 1);
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  EXPECT_EQ(Open(), QM_System_Err);
  EXPECT_NE(FMessage.find("Error open Serial Device " + Link() + ": (5)="), std::string::npos) << FMessage;
  EXPECT_FALSE(FDevice->PortIsOpened());
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(Open(), QM_No_Err);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// A service connection: the counter enters context-tool mode after the
// registration, an ESP counter is not asked for its hard features, and
// the mode is left before the stop at close.
TEST_F(SerialDeviceTest, AContextToolConnectionEntersTheModeAndLeavesItBeforeTheStop) {
  StartCounter(TPtyProtocol::kEsp, /*paced=*/true);
  // The system's clock: the close waits for the reader thread to write
  // what is queued.
  TQM_SerialDevice device(-1, Link(), 115200, SystemClock(), std::make_shared<TEvent>());
  device.SetContextTool(true);
  std::string message;
  ASSERT_EQ(device.OpenPort(message), QM_No_Err) << message;
  ASSERT_TRUE(Eventually([&] { return device.PeerType() == ptESP && device.BufferAmount() > 0; }));
  EXPECT_EQ(BytesToHex(FCounter->Received()), "BE8510");
  device.ClosePort();
  EXPECT_TRUE(Eventually([&] { return BytesToHex(FCounter->Received()) == "BE851085118560"; }))
      << BytesToHex(FCounter->Received());
}

}  // namespace
}  // namespace orb
