/*
 * Tests TEMailSender against loopback peers: a sink that records each message and can demand a
 * login, a fake server with scripted RCPT and DATA replies or a dropped connection, and a listener
 * that never answers. SendAndWait queues the message, runs the sender and returns "" on success or
 * an error starting with kSendFailedPrefix. A refusal of the mailbox or message drops it from the
 * queue, while login failures, busy replies, lost connections and timeouts keep it queued. A later
 * run sends what was kept, in order.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "SmtpPeers.h"
#include "notify/EMailSender.h"

namespace orb {
namespace {

using test::TFakeSmtpServer;
using test::TSmtpSink;

TEMailServerLogin Login(int port, const std::string& user = "", const std::string& password = "") {
  // Authentication is requested exactly when a user name is given.
  return TEMailServerLogin(user, !user.empty(), "orb@example.org", password, "127.0.0.1", port);
}

TEMailMessage Message(const std::string& subject) {
  return GeneratePlainEmail("orb@example.org", "ops@example.org, lab@example.org", {"line one", "line two"},
                            subject);
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

TEST(EMailSenderTest, AMessageArrivesWithItsEnvelopeHeadersAndBody) {
  TSmtpSink sink;
  TEMailSender sender;
  sender.SetLogin(Login(sink.Port()));
  EXPECT_EQ(sender.SendAndWait(Message("Frequency warning on channel 3")), "");
  EXPECT_EQ(sender.GetStatus(), TEMailStatus::esReady);

  const auto received = sink.Received();
  ASSERT_EQ(received.size(), 1u);
  const std::string& mail = received[0];
  // The sink records the SMTP envelope as X-Envelope headers. In the envelope the recipients are
  // joined by "," with no space, unlike the To header.
  for (const char* expected : {"X-Envelope-From: orb@example.org\r\n",
                               "X-Envelope-To: ops@example.org,lab@example.org\r\n",
                               "\r\nFrom: orb@example.org\r\n", "\r\nTo: ops@example.org, lab@example.org\r\n",
                               "\r\nSubject: Frequency warning on channel 3\r\n",
                               "\r\n\r\nline one\r\nline two\r\n"}) {
    EXPECT_NE(mail.find(expected), std::string::npos) << expected << "\n" << mail;
  }
}

TEST(EMailSenderTest, ARefusedLoginKeepsTheMessageForTheNextRun) {
  TSmtpSink sink("orb-user", "right password");
  TEMailSender sender;
  sender.SetLogin(Login(sink.Port(), "orb-user", "wrong password"));
  const std::string error = sender.SendAndWait(Message("first"));
  EXPECT_TRUE(StartsWith(error, kSendFailedPrefix)) << error;
  EXPECT_EQ(sender.GetStatus(), TEMailStatus::esSendFailed);
  EXPECT_EQ(sender.SendError(), error);
  // The refused login keeps the message queued, and the next run delivers it before "second".
  EXPECT_EQ(sender.QueuedCount(), 1u);
  EXPECT_TRUE(sink.Received().empty());

  sender.SetLogin(Login(sink.Port(), "orb-user", "right password"));
  EXPECT_EQ(sender.SendAndWait(Message("second")), "");
  const auto received = sink.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].find("Subject: first\r\n"), std::string::npos);
  EXPECT_NE(received[1].find("Subject: second\r\n"), std::string::npos);
}

TEST(EMailSenderTest, FailuresGiveTheErrorTextAndKeepOrDropTheMessageByTheirKind) {
  struct TCase {
    const char* name;
    std::string rcptReply;
    bool dropOnData;
    std::string dataReply;
    size_t queuedAfter;  // a refusal of the message drops it; anything else keeps it
  };
  // The 550 and 554 replies refuse the mailbox or the message, so it is dropped. The 450 reply and
  // a connection lost during DATA keep it for a retry.
  const TCase cases[] = {
      {"mailbox refused", "550 no such user", false, "250 OK", 0},
      {"message refused", "250 OK", false, "554 rejected", 0},
      {"busy mailbox", "450 try later", false, "250 OK", 1},
      {"connection dropped in DATA", "250 OK", true, "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeSmtpServer server(c.rcptReply, c.dropOnData, c.dataReply);
    TEMailSender sender;
    sender.SetLogin(Login(server.Port()));
    const std::string error = sender.SendAndWait(Message("m"));
    EXPECT_TRUE(StartsWith(error, kSendFailedPrefix)) << error;
    EXPECT_EQ(sender.QueuedCount(), c.queuedAfter);
  }

  // A closed port: nothing listens there any more.
  const int closedPort = test::FreeLoopbackPort();
  TEMailSender sender;
  sender.SetLogin(Login(closedPort));
  const std::string error = sender.SendAndWait(Message("m"));
  EXPECT_TRUE(StartsWith(error, kSendFailedPrefix)) << error;
  EXPECT_EQ(sender.QueuedCount(), 1u);

  // Without an account nothing is sent and nothing is lost.
  TEMailSender noLogin;
  // With no login set the sender fails with the login-settings text and keeps the message.
  EXPECT_EQ(noLogin.SendAndWait(Message("m")), std::string(kSendFailedPrefix) + std::string(kLoginSettingsError));
  EXPECT_EQ(noLogin.QueuedCount(), 1u);
}

// A peer that takes the connection and then never says a word.
class TStalledPeer {
 public:
  TStalledPeer() {
    // Binding to port 0 lets the system pick a free port, which getsockname reads back. Because
    // accept is never called, connections only wait in the listen backlog and get no greeting.
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(FSocket, 4) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    FPort = ntohs(address.sin_port);
  }
  ~TStalledPeer() { close(FSocket); }
  TStalledPeer(const TStalledPeer&) = delete;
  TStalledPeer& operator=(const TStalledPeer&) = delete;
  int Port() const { return FPort; }

 private:
  int FSocket = -1;
  int FPort = 0;
};

TEST(EMailSenderTest, AStalledServerTimesOutAndKeepsTheMessage) {
  TStalledPeer peer;
  {
    // A short second timing value makes the run itself time out waiting for the greeting.
    TEMailSender sender({1000, 300, 10000});
    sender.SetLogin(Login(peer.Port()));
    const std::string error = sender.SendAndWait(Message("stalled"));
    EXPECT_TRUE(StartsWith(error, kSendFailedPrefix)) << error;
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    EXPECT_EQ(sender.QueuedCount(), 1u);
  }
  // The caller gives up first: the run goes on, and ends with the sender.
  TEMailSender sender({1000, 60000, 200});
  sender.SetLogin(Login(peer.Port()));
  EXPECT_EQ(sender.SendAndWait(Message("stalled")), kSendAndWaitTimeout);
  // The status stays esSending because the run is still in progress; it ends when the sender is
  // destroyed.
  EXPECT_EQ(sender.GetStatus(), TEMailStatus::esSending);
}

}  // namespace
}  // namespace orb
