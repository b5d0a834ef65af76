#include "settings/EMailServerLogin.h"

#include <utility>

#include "settings/App_Settings.h"
#include "settings/PasswordCipher.h"

namespace orb {

namespace {
std::string Key(std::string_view Prefix, std::string_view Name) {
  std::string key(Prefix);
  key += Name;
  return key;
}
}  // namespace

TEMailServerLogin::TEMailServerLogin(std::string User, bool AuthNeeded, std::string Sender,
                                     const std::string& Password, std::string Host, int Port)
    : FHost(std::move(Host)),
      FPort(Port),
      FUser(std::move(User)),
      FAuthNeeded(AuthNeeded),
      FcryptPassword(EncipherPassword(Password)),
      FeMailSender(Sender.empty() ? std::string(kDefaultEMailSender) : std::move(Sender)) {}

TEMailServerLogin::TEMailServerLogin(TAppSettings& Settings, std::string_view Prefix) {
  FHost = Settings.GetValue(Key(Prefix, "Host"), "");
  if (FHost.empty()) throw ELoginSettingsError();
  FPort = Settings.GetBoundedValue(Key(Prefix, "Port"), kDefaultSmtpPort, 1, 65535);
  FUser = Settings.GetValue(Key(Prefix, "User"), "");
  FcryptPassword = Settings.GetValue(Key(Prefix, "Pass"), "");
  FAuthNeeded = Settings.GetValue(Key(Prefix, "Auth"), !FUser.empty() && !FcryptPassword.empty());
  FeMailSender = Settings.GetValue(Key(Prefix, "Sender"), std::string(kDefaultEMailSender));
  if (FeMailSender.empty()) FeMailSender = kDefaultEMailSender;
}

void TEMailServerLogin::SaveSettings(TAppSettings& Settings, std::string_view Prefix) const {
  Settings.SetValue(Key(Prefix, "User"), FUser);
  Settings.SetValue(Key(Prefix, "Host"), FHost);
  Settings.SetValue(Key(Prefix, "Port"), static_cast<int32_t>(FPort));
  Settings.SetValue(Key(Prefix, "Pass"), FcryptPassword);
  Settings.SetValue(Key(Prefix, "Auth"), FAuthNeeded);
  Settings.SetValue(Key(Prefix, "Sender"), FeMailSender);
}

std::string TEMailServerLogin::GetPassword() const {
  return DecipherPassword(FcryptPassword).value_or(std::string());
}

TEMailServerLogin BuiltInLogin() { return TEMailServerLogin("", true, "", "", ""); }

std::optional<TEMailServerLogin> ReadLogin(TAppSettings& Settings, std::string_view Prefix) {
  try {
    return TEMailServerLogin(Settings, Prefix);
  } catch (const std::runtime_error&) {  // no host, or a port that is no port
    return std::nullopt;
  }
}

std::optional<TEMailServerLogin> ChooseLogin(TAppSettings& Settings) {
  if (Settings.GetValue("eMail_isDefault", true)) {
    if (auto login = ReadLogin(Settings, kDefaultLoginPrefix)) return login;
  }
  auto own = ReadLogin(Settings, kConfigLoginPrefix);
  if (!own) Settings.SetValue("eMail_isDefault", true);
  return own;
}

}  // namespace orb
