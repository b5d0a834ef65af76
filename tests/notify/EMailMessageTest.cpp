/*
 * Tests building plain-text mail. GeneratePlainEmail splits the comma-separated recipient list,
 * dropping blank entries, and throws EEMailAddressError for any sender or recipient that could
 * inject a header or is not a single local@domain address. ComposeEMailText then renders the
 * message with CRLF lines: Date, Message-ID and the other headers, followed by a blank line and
 * the body. Line breaks inside the subject become spaces, and a non-ASCII subject becomes base64
 * encoded words split on UTF-8 character boundaries.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "notify/EMailMessage.h"

namespace orb {
namespace {

TEST(EMailMessageTest, AddressesAreCheckedAndRecipientListsSplit) {
  const TEMailMessage message =
      GeneratePlainEmail("orb@example.org", " a@example.org, ,b@example.org ", {"x"}, "s");
  EXPECT_EQ(message.Recipients, (std::vector<std::string>{"a@example.org", "b@example.org"}));

  struct TCase {
    const char* sender;
    const char* recipients;
  };
  // The rejected inputs: CR/LF in either field, angle brackets, no '@', an empty list, an empty
  // local part or domain, and two '@' signs.
  for (const TCase& c : {TCase{"orb@example.org\r\nBcc: x@evil", "a@example.org"},
                         TCase{"orb@example.org", "a@example.org\r\nBcc: x@evil"},
                         TCase{"orb@example.org", "a@example.org, <b@example.org>"},
                         TCase{"orb@example.org", "no-at-sign"}, TCase{"orb@example.org", " , "},
                         TCase{"@example.org", "a@example.org"}, TCase{"orb@", "a@example.org"},
                         TCase{"a@b@c", "a@example.org"}}) {
    EXPECT_THROW(GeneratePlainEmail(c.sender, c.recipients, {}, "s"), EEMailAddressError)
        << c.sender << " / " << c.recipients;
  }
}

TEST(EMailMessageTest, ComposedTextHasOneHeaderPerFieldAndCrlfLines) {
  const TEMailMessage message = GeneratePlainEmail(
      "orb@example.org", "a@example.org,b@example.org", {"first\nsecond", "third\r\n", ".dot"},
      "host A Frequency\r\nBcc: spy@evil.example");
  const auto date = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours{13} +
                    std::chrono::minutes{5} + std::chrono::seconds{7};
  // Each body line ends in one CRLF whatever break it carried, a line starting with '.' is written
  // unchanged, and each CRLF in the subject becomes a single space.
  EXPECT_EQ(ComposeEMailText(message, date, "1.orb@example.org"),
            "Date: Sun, 13 Dec 2026 13:05:07 +0000\r\n"
            "Message-ID: <1.orb@example.org>\r\n"
            "From: orb@example.org\r\n"
            "To: a@example.org, b@example.org\r\n"
            "Subject: host A Frequency  Bcc: spy@evil.example\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "\r\n"
            "first\r\nsecond\r\nthird\r\n.dot\r\n");
}

TEST(EMailMessageTest, NonAsciiSubjectsBecomeEncodedWordsThatKeepCharactersWhole) {
  // "Frequenzwarnung für Kanal 1" and a long one that needs several words.
  TEMailMessage message = GeneratePlainEmail("orb@example.org", "a@example.org", {}, "Frequenzwarnung f\xC3\xBCr Kanal 1");
  std::string text = ComposeEMailText(message, {}, "id");
  EXPECT_NE(text.find("Subject: =?UTF-8?B?RnJlcXVlbnp3YXJudW5nIGbDvHIgS2FuYWwgMQ==?=\r\n"), std::string::npos);

  std::string longSubject;
  for (int i = 0; i < 40; ++i) longSubject += "\xC3\xA4";  // 80 bytes of "ä"
  message.Subject = longSubject;
  text = ComposeEMailText(message, {}, "id");
  // 44 bytes (22 characters) then 36: a cut at 45 would split a character.
  EXPECT_NE(text.find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(text.find("?=\r\n =?UTF-8?B?"), std::string::npos);
  const size_t first = text.find("=?UTF-8?B?") + 10;
  const size_t end = text.find("?=", first);
  // 44 bytes make 15 base64 groups of 4, giving 60 characters. The last group holds 2 bytes and so
  // ends in one '='.
  EXPECT_EQ(end - first, 60u);
  EXPECT_EQ(text[end - 1], '=');  // 44 bytes end in a padded group, 45 would not
}

}  // namespace
}  // namespace orb
