// Management requests of network counters: their bytes, and each
// registration answer read from a scripted peer on 127.0.0.31.
#include "devices/network/ManagementRequests.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/TcpClient.h"
#include "platform/TcpServer.h"

namespace orb {
namespace {

constexpr uint32_t kPeerAddress = 0x7F00001F;  // 127.0.0.31

// Answers every request with a fixed reply, then closes when asked to.
class TAnsweringPeer : public ITcpConnectionHandler {
 public:
  // Sent whole in answer to every data chunk, whatever the chunk holds; an empty reply writes
  // nothing.
  std::string reply;
  // When set, the connection is shut down right after the reply; with an empty reply this is a
  // peer that closes without answering.
  bool closeAfterReply = false;
  void OnConnect(TTcpConnection&) override {}
  void OnData(TTcpConnection& connection, std::span<const uint8_t>) override {
    connection.Write(reply);
    if (closeAfterReply) connection.Shutdown();
  }
  void OnDisconnect(TTcpConnection&, const TSocketResult&) override {}
};

TEST(ManagementRequestsTest, RequestBytesCarryUserDigitAndBinaryAddress) {
  // Address and port are sent in binary, high byte first: 0xC0A80D0A becomes C0 A8 0D 0A, whose
  // last two bytes are CR LF, so a request's end cannot be found by searching for the first CR LF.
  const TDataLinkAddress link{0xC0A80D0A, 0x1234};  // 192.168.13.10, CR LF inside
  // User 2 is sent as the digit 1, and user 255 as a space.
  EXPECT_EQ(EncodeRequest("CONNECT", 2, link), "CONNECT1\xC0\xA8\x0D\x0A:\x12\x34\r\n");
  EXPECT_EQ(EncodeRequest("DISCONN", 255, link), "DISCONN \xC0\xA8\x0D\x0A:\x12\x34\r\n");
  // A command carries "CMD.... ", the address, a colon, the port, a space and a one-byte length
  // before the command bytes.
  EXPECT_EQ(EncodeCommand(link, "\x85\x10"), "CMD.... \xC0\xA8\x0D\x0A:\x12\x34 \x02\x85\x10");
  // 255 bytes fit: 8 for the prefix, 7 for address, colon and port, 2 for space and length, then
  // the command, 272 in all. 256 bytes do not fit the length byte and give an empty string.
  EXPECT_EQ(EncodeCommand(link, std::string(255, 'x')).size(), 8u + 7 + 2 + 255);
  EXPECT_EQ(EncodeCommand(link, std::string(256, 'x')), "");
}

TEST(ManagementRequestsTest, EachRegistrationAnswerGivesItsCodeAndMessage) {
  // Sixteen bytes of user table; only the refusal of user 2 carries them, and answer.userTable
  // must hold them unchanged.
  const std::string table("\x7F\x00\x00\x01\x0D\x0A\x0D\x0A\x00\x00\x00\x00\x01\x02\x03\x04", 16);
  struct Case {
    std::string reply;
    bool close;
    uint8_t user;
    TQM_Result code;
    std::string message;
    std::string userTable;
  };
  const std::string target = "127.0.0.31:1024";
  // An empty line and a close without answer both count as a time-out; "ta" and "fe" replies ask
  // for a repeat; "ab" is a refusal whose message depends on the user and the table; any other
  // text is a denial that quotes it.
  const Case cases[] = {
      {"ok\r\n", false, 1, QM_No_Err, "", ""},
      {"\r\n", false, 1, QM_Err_RequestTimeout, "CONNECT-Request timed out", ""},
      {"", true, 1, QM_Err_RequestTimeout, "CONNECT-Request timed out", ""},
      {"sv\r\n", false, 1, QM_Err_AlreadyConnected, "Already connected", ""},
      {"ta\r\n", false, 1, QM_Err_RepeatRequest, "Please repeat CONNECT-Request(ta)", ""},
      {"fe17\r\n", false, 1, QM_Err_RepeatRequest, "Please repeat CONNECT-Request(fe17)", ""},
      {"ab\r\n", false, 255, QM_TooManyUser, "CONNECT-Request to " + target + " failed: Too many users", ""},
      {"ab\x01\x02" + table + "\r\n", false, 2, QM_TooManyUser,
       "CONNECT-Request to " + target + " failed: UserID 2 already in use", table},
      {"x\r\n", false, 1, QM_Err_RequestDenied, "CONNECT-Request to " + target + " failed: x", ""},
      {"what?\r\n", false, 1, QM_Err_RequestDenied, "CONNECT-Request to " + target + " failed: what?", ""},
  };
  for (const Case& c : cases) {
    TAnsweringPeer peer;
    peer.reply = c.reply;
    peer.closeAfterReply = c.close;
    // A fresh peer and server for each case, on port 0 so the system picks a free port, read back
    // with server.Port().
    TTcpServer server(peer);
    ASSERT_TRUE(server.Start(kPeerAddress, 0).Ok());
    TTcpClient client;
    ASSERT_TRUE(client.Connect(kPeerAddress, server.Port(), 5000).Ok());
    ASSERT_TRUE(client.Write(EncodeRequest("CONNECT", c.user, {0x7F000001, 5000}), 5000).Ok());
    const TConnectAnswer answer = ReadConnectAnswer(client, 5000);
    // The target text is used only inside messages, while the user picks which "ab" message
    // applies.
    const TConnectOutcome outcome = ClassifyConnectAnswer(answer, target, c.user);
    EXPECT_EQ(outcome.code, c.code) << c.reply;
    EXPECT_EQ(outcome.message, c.message) << c.reply;
    EXPECT_EQ(answer.userTable, c.userTable) << c.reply;
    // Only an AlreadyConnected outcome leaves a disconnect owed.
    EXPECT_EQ(outcome.disconnectOwed, c.code == QM_Err_AlreadyConnected) << c.reply;
  }
}

}  // namespace
}  // namespace orb
