// orb-cli's mail commands against the aiosmtpd sink: the test e-mail of the
// stored account, and a run whose stored notification mails a message of
// the simulator.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "notify/SmtpPeers.h"
#include "settings/EMailServerLogin.h"
#include "settings/ORB_Settings.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using test::ReadFile;
using test::TSmtpSink;

// Each test runs the built orb-cli binary through the shell with --home set to a fresh temporary
// folder, so the command reads the settings that StoreAccount writes there.
class CliMailTest : public ::testing::Test {
 protected:
  // The own account at the sink, chosen over the (empty) built-in one.
  void StoreAccount(int port, const std::string& user = "", const std::string& password = "",
                    const std::string& extra = "") {
    TORBSettings settings((FHome / "ORB_App.ini").string(), FHome.Path().string());
    TEMailServerLogin(user, !user.empty(), "orb@example.org", password, "127.0.0.1", port)
        .SaveSettings(settings, kConfigLoginPrefix);
    settings.SetValue("eMail_isDefault", false);
    // extra is appended as raw ini text after the saved keys, then written with them, so a test
    // can add notification entries.
    settings.SetText(settings.Text() + extra);
    settings.SaveSettings();
  }

  int Cli(const std::string& arguments) {
    // Standard output and error are redirected to files in the home folder and read back once the
    // command has ended.
    const std::string command = std::string(ORB_CLI) + " --home '" + FHome.Path().string() + "' " + arguments +
                                " > '" + (FHome / "out.txt").string() + "' 2> '" + (FHome / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    FOut = ReadFile(FHome / "out.txt");
    FErr = ReadFile(FHome / "err.txt");
    // A process that did not exit normally reports -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TTempFolder FHome;
  std::string FOut;
  std::string FErr;
};

TEST_F(CliMailTest, TheTestMailGoesOutWithTheStoredAccount) {
  TSmtpSink sink;
  StoreAccount(sink.Port());
  // The sink must hold exactly one message, with envelope headers, subject and body lines all
  // ending in CRLF.
  EXPECT_EQ(Cli("mail --test ops@example.org"), 0) << FErr;
  EXPECT_EQ(FOut, "Test Email Server Configuration: Ok\n");
  const auto received = sink.Received();
  ASSERT_EQ(received.size(), 1u);
  for (const char* expected : {"X-Envelope-From: orb@example.org\r\n", "X-Envelope-To: ops@example.org\r\n",
                               "\r\nSubject: Test EMail\r\n",
                               "\r\n\r\nTest email\r\nTest outgoing email server configuration\r\n"}) {
    EXPECT_NE(received[0].find(expected), std::string::npos) << expected << "\n" << received[0];
  }
}

TEST_F(CliMailTest, TheTestMailReportsWhatWentWrong) {
  TSmtpSink sink("orb-user", "right password");
  // A wrong password is expected to fail with exit 1 and an error beginning "send eMail failed: ",
  // and the sink receives nothing.
  StoreAccount(sink.Port(), "orb-user", "wrong password");
  EXPECT_EQ(Cli("mail --test ops@example.org"), 1);
  EXPECT_EQ(FErr.rfind("send eMail failed: ", 0), 0u) << FErr;
  EXPECT_TRUE(sink.Received().empty());

  StoreAccount(sink.Port(), "orb-user", "right password");
  // With the right password, a malformed recipient is refused as a configuration failure. The
  // count of one afterwards shows that neither failed attempt delivered anything.
  EXPECT_EQ(Cli("mail --test 'ops@example.org>, x'"), 1);
  EXPECT_EQ(FErr.rfind("Configuration failure: invalid recipient address", 0), 0u) << FErr;
  EXPECT_EQ(Cli("mail --test ops@example.org"), 0) << FErr;
  EXPECT_EQ(sink.Received().size(), 1u);
}

TEST_F(CliMailTest, WithoutAnAccountNothingIsSent) {
  // No account was stored, so the home folder has no ini file and the command fails on the missing
  // host name.
  EXPECT_EQ(Cli("mail --test ops@example.org"), 1);
  EXPECT_EQ(FErr, "SMTP Host name missing\n");
}

TEST_F(CliMailTest, ARunMailsTheNotifiedMessageOnceAndPrintsPopups) {
  TSmtpSink sink;
  // The rule's code 71 is the one the mail names as 71=0x47. Its extra line appears in the body
  // after the message text.
  StoreAccount(sink.Port(), "", "",
               "Notification_Count=1\n"
               "Notification_1=True, 0, 0, 0, ops@example.org, <ORB Default Notification>, 1\n"
               "Notification_1_Codes=71\n"
               "Notification_1_LinesCount=1\n"
               "Notification_1_Line1=Lab 2, rack 4\n");
  // Runs the simulator source for three seconds; popup messages go to standard error.
  EXPECT_EQ(Cli("run --open DemoData --seconds 3"), 0) << FErr;
  // The simulator's version is an information that pops up.
  EXPECT_EQ(FErr.rfind("ORB Message: A: VERSION Simulator", 0), 0u) << FErr;

  const auto received = sink.Received();
  ASSERT_EQ(received.size(), 1u) << FOut;
  EXPECT_NE(received[0].find("\r\nSubject: "), std::string::npos);
  EXPECT_NE(received[0].find(" Source A Connected to: DemoData\r\n"), std::string::npos) << received[0];
  EXPECT_NE(received[0].find("\r\n\r\nConnected to: DemoData\r\nLab 2, rack 4\r\n"), std::string::npos)
      << received[0];
  EXPECT_NE(received[0].find(" Notification(71=0x47) Source A\r\n"), std::string::npos) << received[0];
  // The once-rule is complete and stays switched off.
  EXPECT_NE(ReadFile(FHome / "ORB_App.ini").find("\nNotification_1=False, 0, 0, 0, ops@example.org"),
            std::string::npos);
}

}  // namespace
}  // namespace orb
