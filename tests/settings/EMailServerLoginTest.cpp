/*
 * Checks the password cipher and the mail server login built on it. Known answers fix the hex text
 * for given passwords, and round trips cover lengths on both sides of 16 and 32 bytes. Malformed
 * hex reads as no password. The login cases cover when authentication is used, saving and reading
 * an account under a key prefix, reading a file of the older layout, and choosing which saved
 * account to use.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/App_Settings.h"
#include "settings/EMailServerLogin.h"
#include "settings/ORB_Settings.h"
#include "settings/PasswordCipher.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

TEST(PasswordCipherTest, KnownAnswersPinTheKeyAndTheChaining) {
  // Worked out with the openssl command line (aes-128-ecb, no padding).
  EXPECT_EQ(EncipherPassword(""), "");
  // Nine bytes give eighteen hex digits and seventeen bytes give thirty-four, so the cipher text
  // is as long as the clear text, written in upper-case hex.
  EXPECT_EQ(EncipherPassword("password1"), "1643C1E1C1BBA342E2");
  EXPECT_EQ(EncipherPassword("ABCDEFGHIJKLMNOPQ"), "734621279144EAF707C13BAA348F878C53");
}

TEST(PasswordCipherTest, EveryLengthRoundTripsAndKeepsItsLength) {
  for (const size_t length : {1, 9, 15, 16, 17, 31, 32, 33}) {
    std::string clear;
    // The bytes count down from 0xE4 in steps of 7, so they cover values on both sides of 0x80.
    for (size_t i = 0; i < length; ++i) clear.push_back(static_cast<char>(0xE4 - 7 * i));
    const std::string hex = EncipherPassword(clear);
    EXPECT_EQ(hex.size(), 2 * length);
    EXPECT_EQ(DecipherPassword(hex), clear) << length;
  }
  // Lower-case hex is read as well.
  EXPECT_EQ(DecipherPassword("1607a93723aa37d1e8"), "password1");
}

TEST(PasswordCipherTest, MalformedCipherTextReadsAsNoPassword) {
  // An odd digit count, a non-hex digit or a space each give nullopt rather than raising.
  for (const char* bad : {"1", "1651CD108D631E13C", "ZZ", "16 1"}) {
    EXPECT_EQ(DecipherPassword(bad), std::nullopt) << bad;
  }
}

TEST(EMailServerLoginTest, AuthOnlyWithAUserNameOrAPassword) {
  struct TCase {
    const char* user;
    const char* password;
    bool auth;
    bool expected;
  };
  // Authentication is used only when the flag is set and a user name or a password is present.
  for (const TCase& c : {TCase{"", "", true, false}, TCase{"u", "", true, true},
                         TCase{"", "p", true, true}, TCase{"u", "p", false, false}}) {
    const TEMailServerLogin login(c.user, c.auth, "", c.password, "mail.example");
    EXPECT_EQ(login.UsesAuth(), c.expected) << c.user << "/" << c.password;
  }
}

TEST(EMailServerLoginTest, SavedAccountReadsBackAndItsDefaultsHold) {
  TAppSettings settings;
  // The arguments are user, auth flag, sender, password, host and port. An empty sender reads back
  // as kDefaultEMailSender.
  const TEMailServerLogin saved("me@example.org", true, "", "s3cret pass", "127.0.0.1", 2525);
  saved.SaveSettings(settings, kConfigLoginPrefix);
  EXPECT_EQ(settings.GetValue("eMail_Config_Pass", ""), EncipherPassword("s3cret pass"));

  const TEMailServerLogin read(settings, kConfigLoginPrefix);
  EXPECT_EQ(read.Host(), "127.0.0.1");
  EXPECT_EQ(read.Port(), 2525);
  EXPECT_EQ(read.User(), "me@example.org");
  EXPECT_EQ(read.GetPassword(), "s3cret pass");
  EXPECT_EQ(read.EMailSender(), kDefaultEMailSender);

  // A file of the older layout: no port, no Auth key, Auth follows User and Pass.
  TAppSettings old;
  old.SetText("eMail_Config_Host=smtp.example\neMail_Config_User=a\neMail_Config_Pass=" +
              EncipherPassword("pw") + "\n");
  const TEMailServerLogin oldLogin(old, kConfigLoginPrefix);
  EXPECT_EQ(oldLogin.Port(), kDefaultSmtpPort);
  EXPECT_TRUE(oldLogin.AuthNeeded());
  EXPECT_EQ(oldLogin.GetPassword(), "pw");

  TAppSettings empty;
  // Settings without the prefix's keys raise ELoginSettingsError instead of giving an empty
  // account.
  EXPECT_THROW(TEMailServerLogin(empty, kConfigLoginPrefix), ELoginSettingsError);
  const TEMailServerLogin noPassword("", false, "", "", "h");
  EXPECT_EQ(noPassword.CryptPassword(), "");
}

TEST(EMailServerLoginTest, TheEmptyBuiltInAccountFallsBackToTheOwnOne) {
  test::TTempFolder folder;
  TORBSettings settings((folder / "ORB_App.ini").string(), folder.Path().string());
  // A fresh settings file yields no usable account, and the lookup leaves the default account's
  // host empty.
  EXPECT_EQ(ChooseLogin(settings), std::nullopt);
  EXPECT_EQ(settings.GetValue("eMail_Default_Host", ""), "");

  TEMailServerLogin("u", true, "orb@example.org", "p", "127.0.0.2").SaveSettings(settings, kConfigLoginPrefix);
  // Once an account is saved under the config prefix, it is the one chosen, with its own sender.
  const auto chosen = ChooseLogin(settings);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Host(), "127.0.0.2");
  EXPECT_EQ(chosen->EMailSender(), "orb@example.org");
}

}  // namespace
}  // namespace orb
