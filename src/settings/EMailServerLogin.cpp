/*
 * Moves one mail-server account between its fields and the settings keys under a prefix, keeping
 * the password enciphered everywhere except in GetPassword. ReadLogin turns a failed read into an
 * empty optional. ChooseLogin uses ReadLogin to try the built-in account first and the user's own
 * second, and sets eMail_isDefault back to true when the own account cannot be read.
 */
#include "settings/EMailServerLogin.h"

#include <utility>

#include "settings/App_Settings.h"
#include "settings/PasswordCipher.h"

namespace orb {

namespace {
std::string Key(std::string_view prefix, std::string_view name) {
  std::string key(prefix);
  key += name;
  return key;
}
}  // namespace

TEMailServerLogin::TEMailServerLogin(std::string user, bool authNeeded, std::string sender,
                                     const std::string& password, std::string host, int port)
    : FHost(std::move(host)),
      FPort(port),
      FUser(std::move(user)),
      FAuthNeeded(authNeeded),
      FcryptPassword(EncipherPassword(password)),
      FeMailSender(sender.empty() ? std::string(kDefaultEMailSender) : std::move(sender)) {}

TEMailServerLogin::TEMailServerLogin(TAppSettings& settings, std::string_view prefix) {
  FHost = settings.GetValue(Key(prefix, "Host"), "");
  // The host is read and checked first, so a login without a host throws before any other key is
  // read or appended.
  if (FHost.empty()) throw ELoginSettingsError();
  FPort = settings.GetBoundedValue(Key(prefix, "Port"), kDefaultSmtpPort, 1, 65535);
  FUser = settings.GetValue(Key(prefix, "User"), "");
  FcryptPassword = settings.GetValue(Key(prefix, "Pass"), "");
  // Auth defaults to true only when both a user and a stored password are present.
  FAuthNeeded = settings.GetValue(Key(prefix, "Auth"), !FUser.empty() && !FcryptPassword.empty());
  FeMailSender = settings.GetValue(Key(prefix, "Sender"), std::string(kDefaultEMailSender));
  // A sender line that is present but empty still yields the default sender.
  if (FeMailSender.empty()) FeMailSender = kDefaultEMailSender;
}

void TEMailServerLogin::SaveSettings(TAppSettings& settings, std::string_view prefix) const {
  // Empty strings delete their lines, so an account without a user, host, password or sender
  // leaves no such keys behind.
  settings.SetValue(Key(prefix, "User"), FUser);
  settings.SetValue(Key(prefix, "Host"), FHost);
  settings.SetValue(Key(prefix, "Port"), static_cast<int32_t>(FPort));
  settings.SetValue(Key(prefix, "Pass"), FcryptPassword);
  settings.SetValue(Key(prefix, "Auth"), FAuthNeeded);
  settings.SetValue(Key(prefix, "Sender"), FeMailSender);
}

std::string TEMailServerLogin::GetPassword() const {
  // Text that does not decipher yields an empty password instead of an error.
  return DecipherPassword(FcryptPassword).value_or(std::string());
}

TEMailServerLogin BuiltInLogin() { return TEMailServerLogin("", true, "", "", ""); }

std::optional<TEMailServerLogin> ReadLogin(TAppSettings& settings, std::string_view prefix) {
  try {
    return TEMailServerLogin(settings, prefix);
  } catch (const std::runtime_error&) {  // no host, or a port that is no port
    return std::nullopt;
  }
}

std::optional<TEMailServerLogin> ChooseLogin(TAppSettings& settings) {
  // Reading the flag appends eMail_isDefault=True when the key is missing.
  if (settings.GetValue("eMail_isDefault", true)) {
    if (auto login = ReadLogin(settings, kDefaultLoginPrefix)) return login;
  }
  auto own = ReadLogin(settings, kConfigLoginPrefix);
  if (!own) settings.SetValue("eMail_isDefault", true);
  return own;
}

}  // namespace orb
