#pragma once
// One mail-server account as the settings keep it under a prefix P:
// P+"Host", P+"Port", P+"User", P+"Pass" (the enciphered password),
// P+"Auth" and P+"Sender". The password stays enciphered until it is asked
// for. "eMail_Default_" holds the built-in account, "eMail_Config_" the
// user's own; "eMail_isDefault" chooses between them.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orb {

class TAppSettings;

inline constexpr std::string_view kDefaultLoginPrefix = "eMail_Default_";
inline constexpr std::string_view kConfigLoginPrefix = "eMail_Config_";
inline constexpr int kDefaultSmtpPort = 25;
// Used whenever an account names no sender.
inline constexpr std::string_view kDefaultEMailSender = "orb@localhost";
inline constexpr std::string_view kLoginSettingsError = "EMailServerLogin settings error";

class ELoginSettingsError : public std::runtime_error {
 public:
  ELoginSettingsError() : std::runtime_error(std::string(kLoginSettingsError)) {}
};

class TEMailServerLogin {
 public:
  // From the values of a dialog; the password is enciphered at once.
  TEMailServerLogin(std::string user, bool authNeeded, std::string sender,
                    const std::string& password, std::string host, int port = kDefaultSmtpPort);
  // Reads the keys under `Prefix`; throws ELoginSettingsError without a host.
  TEMailServerLogin(TAppSettings& settings, std::string_view prefix);

  void SaveSettings(TAppSettings& settings, std::string_view prefix) const;

  // The clear password; "" when none is stored or the stored text is not
  // cipher text.
  std::string GetPassword() const;
  // Whether a sender logs in with it: only with a user name or a password.
  bool UsesAuth() const { return FAuthNeeded && (!FUser.empty() || !FcryptPassword.empty()); }

  const std::string& Host() const { return FHost; }
  int Port() const { return FPort; }
  const std::string& User() const { return FUser; }
  bool AuthNeeded() const { return FAuthNeeded; }
  const std::string& CryptPassword() const { return FcryptPassword; }
  const std::string& EMailSender() const { return FeMailSender; }

  bool operator==(const TEMailServerLogin&) const = default;

 private:
  std::string FHost;
  int FPort = kDefaultSmtpPort;
  std::string FUser;
  bool FAuthNeeded = false;
  std::string FcryptPassword;
  std::string FeMailSender;
};

// The built-in account: no host and no credentials.
TEMailServerLogin BuiltInLogin();

// The account under `Prefix`, or nothing when its keys cannot be read.
std::optional<TEMailServerLogin> ReadLogin(TAppSettings& settings, std::string_view prefix);

// The account the program sends with: the built-in one while
// "eMail_isDefault" is set and it can be read, else the user's own. Without
// a readable own account "eMail_isDefault" is set back to true.
std::optional<TEMailServerLogin> ChooseLogin(TAppSettings& settings);

}  // namespace orb
