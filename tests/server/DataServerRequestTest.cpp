// The request lines of the data server's control connection, and the texts
// its commands carry.
#include <gtest/gtest.h>

#include "server/DataServerRequest.h"

namespace orb {
namespace {

// Table-driven: each case pairs a line with its expected reply, where empty means accepted, and
// accepted lines also have their IP, port, data and token compared. Fields default to empty or 0,
// so rejected cases list only line and reply.
TEST(DataServerRequestTest, EveryShapeOfLineGetsItsReply) {
  struct Case {
    const char* line;
    const char* reply;  // empty: accepted
    const char* ip = "";
    int port = 0;
    const char* data = "";
    const char* token = "";
  };
  // The cases pin these rules. Only a last "TOKEN=" field with a value becomes the token: "a
  // TOKEN=x TOKEN=ABC" gives data "a TOKEN=x" and token "ABC", while a middle or empty TOKEN=
  // stays data. A space before the colon is accepted. The port must be 0 to 65535. Lower-case
  // "connect" and "SHUTDWN" get "not supported", while "CONNEC", "CONNECTS" and a bare "CONNECT"
  // are unknown.
  const Case cases[] = {
      {"CONNECT 127.0.0.1:6000", "", "127.0.0.1", 6000, ""},
      // A trailing token field is the request's, not part of its data.
      {"DISCONN 127.0.0.1:6000 TOKEN=ABC", "", "127.0.0.1", 6000, "", "ABC"},
      {"GETDATA 127.0.0.1:6000 20240102_030405 TOKEN=ABC", "", "127.0.0.1", 6000, "20240102_030405",
       "ABC"},
      {"APPDATA 127.0.0.1:6000 a TOKEN=x TOKEN=ABC", "", "127.0.0.1", 6000, "a TOKEN=x", "ABC"},
      {"APPDATA 127.0.0.1:6000 TOKEN=ABC more", "", "127.0.0.1", 6000, "TOKEN=ABC more", ""},
      {"DISCONN 127.0.0.1:6000 TOKEN=", "", "127.0.0.1", 6000, "TOKEN=", ""},
      {"CONNECT 127.0.0.1:6000 MODE=FREQLOG UTC-Time=hh:nn", "", "127.0.0.1", 6000,
       "MODE=FREQLOG UTC-Time=hh:nn"},
      {"GETDATA  10.0.0.5 :0 20240102_030405", "", "10.0.0.5", 0, "20240102_030405"},
      {"APPDATA 1.2.3.4:65535 ", "", "1.2.3.4", 65535, ""},
      {"CONNEC 127.0.0.1:6000", "ERR unknown request: CONNEC 127.0.0.1:6000"},
      {"CONNECTS 127.0.0.1:6000", "ERR unknown request: CONNECTS 127.0.0.1:6000"},
      {"CONNECT", "ERR unknown request: CONNECT"},
      {"", "ERR unknown request: "},
      {"CONNECT 1.2.3:80", "ERR bad format (IP:Port): 1.2.3:80"},
      {"CONNECT 10.0.0.1:70000", "ERR bad format (IP:Port): 10.0.0.1:70000"},
      {"CONNECT 10.0.0.1:", "ERR bad format (IP:Port): 10.0.0.1:"},
      {"CONNECT 10.0.0.1:-1", "ERR bad format (IP:Port): 10.0.0.1:-1"},
      {"CONNECT 10.0.0.1:99999999999999999999",
       "ERR bad format (IP:Port): 10.0.0.1:99999999999999999999"},
      {"CONNECT 10.0.0.256:80", "ERR bad format (IP:Port): 10.0.0.256:80"},
      {"CONNECT 10.0..1.2:80", "ERR bad format (IP:Port): 10.0..1.2:80"},
      {"CONNECT 127.0.0.1", "ERR bad format (IP:Port): 127.0.0.1"},
      {"SHUTDWN 127.0.0.1:80", "ERR request not supported: SHUTDWN"},
      {"connect 127.0.0.1:80", "ERR request not supported: connect"},
  };
  for (const Case& c : cases) {
    TDataServerRequest request;
    std::string reply;
    const bool accepted = ParseDataServerRequest(c.line, request, reply);
    EXPECT_EQ(reply, c.reply) << c.line;
    // The return value must agree with the reply text: accepted exactly when no reply was written.
    EXPECT_EQ(accepted, std::string(c.reply).empty()) << c.line;
    if (!accepted) continue;
    EXPECT_EQ(request.IP, c.ip) << c.line;
    EXPECT_EQ(request.Port, c.port) << c.line;
    EXPECT_EQ(request.Data, c.data) << c.line;
    EXPECT_EQ(request.Token, c.token) << c.line;
  }
}

TEST(DataServerRequestTest, ModesAndTheirNames) {
  struct Case {
    const char* data;
    int mode;
    const char* name;
  };
  // Empty data means mode 7 "all Reports". Names are case-sensitive, and a missing value or a
  // missing "MODE=" yields no mode, written here as -1.
  const Case cases[] = {
      {"", 7, "all Reports"},          {"MODE=PHASELOG", 16, "PHASELOG"},
      {"MODE=FREQLOG", 17, "FREQLOG"}, {"MODE=PHASEDIFFLOG", 18, "PHASEDIFFLOG"},
      {"MODE=LTVLOG", 19, "LTVLOG"},   {"MODE=LTVDIFFLOG", 20, "LTVDIFFLOG"},
      {"MODE=PHASEPREDECESSORLOG", 21, "PHASEPREDECESSORLOG"},
      {"MODE=USERLOG1", 22, "USERLOG1"}, {"MODE=USERLOG2", 23, "USERLOG2"},
      {"MODE=freqlog", -1, ""},        {"MODE=", -1, ""}, {"FREQLOG", -1, ""},
  };
  for (const Case& c : cases) {
    const std::optional<uint8_t> mode = ClientModeOfData(c.data);
    EXPECT_EQ(mode ? *mode : -1, c.mode) << c.data;
    if (mode) {
      EXPECT_EQ(ClientModeName(*mode), c.name);
    }
  }
  // A mode with no name is shown as two hex digits, 255 giving "FF".
  EXPECT_EQ(ClientModeName(255), "FF");

  // The UTC-Time= field is split off from the mode; its text becomes TimeFormat and its presence
  // alone sets WithTimeStamp.
  const TConnectData split = SplitConnectData("MODE=PHASELOG UTC-Time=hh:nn:ss");
  EXPECT_EQ(split.Mode, "MODE=PHASELOG");
  EXPECT_EQ(split.TimeFormat, "hh:nn:ss");
  EXPECT_TRUE(split.WithTimeStamp);
  EXPECT_FALSE(SplitConnectData("MODE=PHASELOG").WithTimeStamp);
}

TEST(DataServerRequestTest, ArchiveStampsAndApplicationData) {
  // 2024 is a leap year, so 29 February parses and round-trips; 2023-02-29, hour 24, a dash, a
  // misplaced underscore, six or eight time digits, a letter O and the empty string all fail.
  const std::optional<TDateTime> stamp = ParseArchiveStamp("20240229_235959");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(DateTimeToCompactText(*stamp), "20240229_235959");
  for (const char* bad : {"20230229_000000", "20240101_240000", "20240101-000000", "2024010_1000000",
                          "20240101_00000", "20240101_0000000", "2024O101_000000", ""}) {
    EXPECT_FALSE(ParseArchiveStamp(bad)) << bad;
  }
  // The length 7 keeps the NUL inside the string. CR, LF, NUL and DEL each become a space, giving
  // "a  b c ", and the second call shows the cut to the limit, 300 bytes down to 255.
  EXPECT_EQ(SanitizeAppData(std::string("a\r\nb\0c\x7F", 7), 255), "a  b c ");
  EXPECT_EQ(SanitizeAppData(std::string(300, 'x'), 255).size(), 255u);
}

}  // namespace
}  // namespace orb
