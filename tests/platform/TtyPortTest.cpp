// The tty port against a pseudo-terminal: the read modes (a partial read is
// not the end of a total-deadline read), exclusivity, a lost port, cancel,
// and the symlink of the terminal.
#include "platform/TtyPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/TempFolder.h"

namespace orb {
namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void MasterWrite(const TPseudoTerminal& pty, std::string_view text) {
  ASSERT_EQ(::write(pty.Master(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Bytes waiting on the slave side, seen through a descriptor of our own.
int Waiting(int slave) {
  int count = 0;
  ::ioctl(slave, FIONREAD, &count);
  return count;
}

class TtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FPty.Open(), 0);
    ASSERT_TRUE(FPort.Open(FPty.SlavePath(), 115200).Ok());
  }
  std::string Read(size_t count) {
    std::string out(count, '\0');
    FLast = FPort.Read({reinterpret_cast<uint8_t*>(out.data()), count});
    out.resize(FLast.Count);
    return out;
  }

  TPseudoTerminal FPty;
  TTtyPort FPort;
  TTtyResult FLast;
};

TEST_F(TtyPortTest, TotalDeadlineReadWaitsForAllPartsUntilTheDeadline) {
  // The second part is written only once the reader has taken the first,
  // so the read surely returned early from read() in between.
  const int observer = ::open(FPty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(observer, 0);
  std::thread writer([&] {
    MasterWrite(FPty, "ORC");
    while (Waiting(observer) > 0) std::this_thread::yield();
    MasterWrite(FPty, "2abcd");
  });
  FPort.SetReadTimeout(20000);
  EXPECT_EQ(Read(8), "ORC2abcd");
  EXPECT_TRUE(FLast.Ok());
  EXPECT_FALSE(FLast.TimedOut);
  writer.join();
  ::close(observer);

  // Only the deadline ends a short read, with what came.
  FPort.SetReadTimeout(30);
  MasterWrite(FPty, "xyz");
  EXPECT_EQ(Read(8), "xyz");
  EXPECT_TRUE(FLast.TimedOut);
  EXPECT_EQ(Read(8), "");
  EXPECT_TRUE(FLast.TimedOut);

  // At once: what is there, or nothing, without waiting.
  FPort.SetReadTimeout(TTtyPort::kAtOnce);
  EXPECT_EQ(Read(4), "");
  EXPECT_TRUE(FLast.Ok());
  MasterWrite(FPty, "12");
  std::string got;
  while (got.size() < 2) got += Read(4);
  EXPECT_EQ(got, "12");
}

TEST_F(TtyPortTest, WritesReachThePeerAndModemCallsAreToleratedOnAPty) {
  ASSERT_TRUE(FPort.Write(Bytes("\xBE\x85`")).Ok());
  char got[3] = {};
  size_t have = 0;
  while (have < 3) {
    const ssize_t n = ::read(FPty.Master(), got + have, 3 - have);
    if (n > 0) have += static_cast<size_t>(n);
  }
  EXPECT_EQ(std::string(got, 3), "\xBE\x85`");
  EXPECT_TRUE(FPort.SetRts(false).Ok());
  EXPECT_TRUE(FPort.Purge().Ok());
}

TEST_F(TtyPortTest, AnotherHolderIsRefusedAndAGoneOrLostPortIsClassified) {
  // The lock belongs to an open description, so a second port in this
  // process meets it just as another process would; root passes TIOCEXCL.
  TTtyPort second;
  TTtyResult refused = second.Open(FPty.SlavePath(), 115200);
  EXPECT_EQ(refused.Error, TSysErr::kAccessDenied);
  FPort.Close();
  EXPECT_TRUE(second.Open(FPty.SlavePath(), 9600).Ok());
  second.Close();

  TTtyResult gone = second.Open("/dev/orb-no-such-port", 115200);
  EXPECT_EQ(gone.Error, TSysErr::kFileNotFound);
  EXPECT_EQ(gone.Errno, ENOENT);
  EXPECT_FALSE(gone.Text().empty());

  ASSERT_TRUE(FPort.Open(FPty.SlavePath(), 115200).Ok());
  FPty.Close();  // the cable is pulled
  FPort.SetReadTimeout(20000);
  EXPECT_EQ(Read(8), "");
  EXPECT_EQ(FLast.Error, TSysErr::kOperationAborted);
  EXPECT_EQ(FPort.Write(Bytes("x")).Error, TSysErr::kOperationAborted);

  FPort.Close();
  EXPECT_EQ(Read(1), "");
  EXPECT_EQ(FLast.Error, TSysErr::kInvalidHandle);
}

TEST_F(TtyPortTest, CancelWakesABlockedReadUntilReset) {
  FPort.SetReadTimeout(600000);
  std::atomic<bool> started{false};
  std::thread reader([&] {
    started = true;
    Read(8);
  });
  while (!started) std::this_thread::yield();
  FPort.Cancel();
  reader.join();
  EXPECT_EQ(FLast.Error, TSysErr::kOperationAborted);
  FPort.ResetCancel();
  FPort.SetReadTimeout(20000);
  MasterWrite(FPty, "ab");
  EXPECT_EQ(Read(2), "ab");
}

TEST(PseudoTerminalTest, TheLinkNamesTheSlaveAndGoesWithIt) {
  test::TTempFolder folder;
  const std::string link = (folder / "counter").string();
  TPseudoTerminal first;
  ASSERT_EQ(first.Open(link), 0);
  TTtyPort port;
  ASSERT_TRUE(port.Open(link, 115200).Ok());
  port.Close();
  // A new terminal behind the same name; the old one leaves it alone.
  TPseudoTerminal second;
  ASSERT_EQ(second.Open(link), 0);
  first.Close();
  char target[128] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), second.SlavePath());
  second.Close();
  EXPECT_NE(::access(link.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace orb
