#include <gtest/gtest.h>

#include <string>

#include "SmtpPeers.h"
#include "notify/EMailSender.h"

namespace orb {
namespace {

// Sends race with runs that are about to end: every queued message must go
// out, whether the running thread takes it or a new run starts for it.
TEST(EMailSenderConcurrencyTest, NoMessageQueuedWhileARunEndsIsLeftBehind) {
  test::TSmtpSink sink;
  constexpr int kMessages = 300;
  {
    TEMailSender sender;
    sender.SetLogin(TEMailServerLogin("", false, "orb@example.org", "", "127.0.0.1", sink.Port()));
    for (int i = 1; i < kMessages; ++i) {
      sender.Send(GeneratePlainEmail("orb@example.org", "ops@example.org", {"x"}, std::to_string(i)));
      (void)sender.GetStatus();
    }
    EXPECT_EQ(sender.SendAndWait(GeneratePlainEmail("orb@example.org", "ops@example.org", {"x"}, "last")), "");
    EXPECT_EQ(sender.QueuedCount(), 0u);
  }
  const auto received = sink.Received();
  ASSERT_EQ(received.size(), static_cast<size_t>(kMessages));
  EXPECT_NE(received.front().find("Subject: 1\r\n"), std::string::npos);
  EXPECT_NE(received.back().find("Subject: last\r\n"), std::string::npos);
}

}  // namespace
}  // namespace orb
